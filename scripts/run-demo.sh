#!/usr/bin/env bash
# Runs the demo from an existing build directory (argument 1, default: build):
#  1. a small Java context service loads libtarnel, activates the sample plug-in
#     libKelvane and, beside it, the audio source plug-in libAudioSource on the
#     demo clip (played at its own pace), prints the items both publish as they
#     arrive, and deactivates them;
#  2. the audio classifier runs over the demo clip, prints its table and speech
#     segments, and draws a picture.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java

# The audio source is left out of a build without its dependencies.
audio=()
if [ -f "$build/sources/audio/libAudioSource.so" ]; then
  audio=("$build/sources/audio/libAudioSource.so" models/demo/clip.wav)
fi
echo "== the host: a Java context service activates the sample plug-in${audio:+ and the audio source}"
# Warnings and errors of the libraries only (the log's default); TARNEL_LOG_PRIORITY=D
# shows every line.
"$java" -Xcheck:jni -cp "$build/java/tarnel.jar" com.zelvo.context.demo.SampleContextService \
  "$build/host/libtarnel.so" "$build/sources/sample/libKelvane.so" "${audio[@]}"
echo
bash scripts/run-audio-demo.sh "$build"
