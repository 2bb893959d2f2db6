#!/usr/bin/env bash
# Runs the demo from an existing build directory (argument 1, default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
"$build/tools/sample_driver/sample_driver" "$build/sources/sample/libKelvane.so"
