#!/usr/bin/env bash
# The audio part of the demo, from an existing build directory (argument 1,
# default: build): classifies the demo clip models/demo/clip.wav (synthetic
# speech over noise, hum and a siren) with the demo models, prints the table
# and the speech segments, and draws the picture.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool=$build/tools/classify/tarnel-classify
picture=$build/demo-classify.png

echo "== classifying models/demo/clip.wav (speech at 0.80-2.85 s over noise, 4.30-6.19 s over hum,"
echo "   7.40-8.96 s over a siren, then the siren alone)"
# A history of 2 blocks instead of the provider's 10, so that the leading
# class follows the clip's changes of background within a few seconds.
"$tool" --history 2 --png "$picture" models/demo/clip.wav
echo
echo "The picture is $(cd "$(dirname "$picture")" && pwd)/$(basename "$picture")"
