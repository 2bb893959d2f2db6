#!/usr/bin/env bash
# Installs a finished Release build (the README's) into a scratch prefix and builds on it as a user
# would: the C example with plain cc and pkg-config, a CMake program through
# find_package(Tarnel), the installed tool and the Java example. Then checks
# that the classifier alone configures and builds with no JDK and no GoogleTest
# to be found, and that what it installs is consumable too.
#   bash tests/install/check_install.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
scratch=$build/install-check
prefix=$scratch/prefix
rm -rf "$scratch"
mkdir -p "$scratch"

fail() { echo "install check: $*" >&2; exit 1; }

# What a user installs: the README's "Installing" configures a Release build.
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" \
  || fail "$build is not a Release build, as the README's installing instructions make"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
pc=$(find "$prefix" -name tarnel-classifier.pc)
[ -n "$pc" ] || fail "no tarnel-classifier.pc installed"
libdir=${pc#"$prefix/"}
libdir=${libdir%/pkgconfig/tarnel-classifier.pc}
models=$prefix/share/tarnel/models/demo/

# Versioned sonames on the libraries; the plug-in is a module loaded by path.
for lib in Classifier tarnel vossel ruvo tarnel-log; do
  soname=$(readelf -d "$prefix/$libdir/lib$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so has soname '$soname', not lib$lib.so.1"
done
[ -f "$prefix/$libdir/tarnel/plugins/libKelvane.so" ] || fail "libKelvane.so not in $libdir/tarnel/plugins"
# Nothing under a name that belongs to the platform: the log stand-in is ours.
[ -z "$(find "$prefix" -name 'liblog.so*')" ] || fail "a liblog.so is installed"
[ ! -e "$prefix/include/tarnel/android" ] || fail "android/log.h is installed straight under include/tarnel"
[ -f "$prefix/include/tarnel/log/android/log.h" ] || fail "the log header is not in include/tarnel/log/android"

# --version and the manual pages, made from --help.
for tool in tarnel-classify tarnel-train tarnel-evaluate; do
  version=$("$prefix/bin/$tool" --version)
  [ "$version" = "$tool (tarnel) $(pkg-config --modversion "$prefix/$libdir/pkgconfig/tarnel-classifier.pc")" ] \
    || fail "$tool --version says '$version'"
  page=$prefix/share/man/man1/$tool.1
  [ -s "$page" ] || fail "no manual page $page"
  # roff writes each hyphen of an option as \-.
  grep -qF -- '\-\-version' "$page" || fail "$page does not list the options"
  if command -v man >/dev/null; then man -l "$page" >/dev/null 2>&1 || fail "$page does not format"; fi
  # The installed program's defaults, not those of the build tree.
  # grep reads the whole page (no -q): an early exit would end sed with SIGPIPE,
  # which pipefail reports as the pipeline's status, at random on a busy machine.
  ! sed 's/\\-/-/g' "$page" | grep -F "$root/models/" >/dev/null || fail "$page names the source tree's models"
done
sed 's/\\-/-/g' "$prefix/share/man/man1/tarnel-classify.1" | grep -F "$models" >/dev/null \
  || fail "the manual page of tarnel-classify does not name the installed demo models"

# The demo clip as 8 kHz 16-bit mono samples without the 44-byte header.
tail -c +45 "$models/clip.wav" >"$scratch/clip.raw"

echo "-- C consumer (pkg-config, cc)"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags tarnel-classifier) \
   "$root/examples/classify_frames.c" -o "$scratch/classify_frames" \
   $(pkg-config --libs tarnel-classifier) -Wl,-rpath,"$prefix/$libdir"
"$scratch/classify_frames" "$models" <"$scratch/clip.raw" >"$scratch/c.out"
grep -q "^block 10:" "$scratch/c.out" || fail "the C consumer did not report ten blocks"
[ "$(cd "$(pkg-config --variable=modelsdir tarnel-classifier)" && pwd)/" = "$models" ] \
  || fail "modelsdir of tarnel-classifier.pc is not the installed demo models"

echo "-- CMake consumer (find_package)"
cmake -S "$root/tests/install/cmake_consumer" -B "$scratch/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_TYPE=Release >"$scratch/cmake.log"
cmake --build "$scratch/cmake" >>"$scratch/cmake.log"
"$scratch/cmake/consumer"

echo "-- installed tool and Java example"
"$prefix/bin/tarnel-classify" --help >"$scratch/help.txt" 2>&1
grep -qF "$models" "$scratch/help.txt" || fail "tarnel-classify does not default to the installed demo models"
"$prefix/bin/tarnel-classify" "$models/clip.wav" >"$scratch/tool.out"
jars=$prefix/share/java
if [ -f "$jars/tarnel-examples.jar" ]; then
  java=${JAVA_HOME:+$JAVA_HOME/bin/}java
  "$java" -Xcheck:jni -cp "$jars/tarnel.jar:$jars/tarnel-examples.jar" \
    com.zelvo.context.examples.AudioProviderLoop "$prefix/$libdir/libClassifier.so" "$models" \
    "$models/clip.wav" >"$scratch/java.out" 2>&1 || { cat "$scratch/java.out"; fail "the Java example failed"; }
  ! grep -q "WARNING" "$scratch/java.out" || { cat "$scratch/java.out"; fail "JNI warnings"; }
fi

echo "-- the classifier alone, without a JDK or GoogleTest"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# find_package of the JDK's parts and of GoogleTest is switched off, so the
# configure fails if anything still asks for them.
env -u JAVA_HOME cmake --no-warn-unused-cli -S "$root" -B "$build-classifier-only" -DCMAKE_BUILD_TYPE=Release \
    -DTARNEL_HOST=OFF -DTARNEL_TESTS=OFF -DTARNEL_BENCH=OFF -DTARNEL_TOOLS=OFF -DTARNEL_CLASSIFIER_JNI=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_JNI=ON -DCMAKE_DISABLE_FIND_PACKAGE_Java=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    "${launcher[@]}" \
    >"$scratch/alone.log"
env -u JAVA_HOME cmake --build "$build-classifier-only" -j"$(nproc)" >>"$scratch/alone.log"
cmake --install "$build-classifier-only" --prefix "$scratch/alone" >>"$scratch/alone.log"
[ ! -e "$scratch/alone/share/java" ] || fail "the classifier alone installed jars"
alone_pc=$(find "$scratch/alone" -name tarnel-classifier.pc)
[ -n "$alone_pc" ] || fail "the classifier alone installed no tarnel-classifier.pc"
export PKG_CONFIG_PATH=$(dirname "$alone_pc")
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags tarnel-classifier) \
   "$root/examples/classify_frames.c" -o "$scratch/classify_frames_alone" \
   $(pkg-config --libs tarnel-classifier) -Wl,-rpath,"$(pkg-config --variable=libdir tarnel-classifier)"
"$scratch/classify_frames_alone" "$models" <"$scratch/clip.raw" | cmp -s - "$scratch/c.out" \
  || fail "the classifier alone classifies the clip differently"
echo "install check passed"
