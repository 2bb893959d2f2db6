#!/usr/bin/env bash
# Runs the demo from an existing build directory (argument 1, default: build):
# a small Java context service loads libtarnel, activates the sample plug-in
# libKelvane, prints the items it publishes, and deactivates it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
exec "$java" -Xcheck:jni -cp "$build/java/tarnel.jar" com.zelvo.context.demo.SampleContextService \
  "$build/host/libtarnel.so" "$build/sources/sample/libKelvane.so"
