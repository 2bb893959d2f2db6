#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and the tools need,
# skipping those already present. Run as root (or with sudo available).
set -euo pipefail

packages=(
  g++ make cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libhwy-dev
  openjdk-17-jdk-headless
  clang libclang-rt-14-dev
  libaubio-dev libwebrtc-audio-processing-dev
  libsndfile1-dev libsoxr-dev libcairo2-dev fonts-dejavu-core
  libcli11-dev nlohmann-json3-dev
  # Live capture of the audio source plug-in.
  libasound2-dev
  # The Python package over the streaming API and its tests (Debian's Python).
  python3-dev python3-pybind11 python3-numpy python3-pytest
  espeak-ng sox
  # The manual pages of the tools, made from their --help.
  help2man
  ccache
  # The ARM cross builds: compilers, qemu-user to run their tests, and the
  # target's libraries from the arm64 and armhf architectures enabled below.
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user
  libgtest-dev:arm64 libgmock-dev:arm64 libgtest-dev:armhf libgmock-dev:armhf
  libhwy-dev:arm64 libhwy-dev:armhf
  libc6:arm64 libstdc++6:arm64 libc6:armhf libstdc++6:armhf
  # The targets' WebRTC detector, which bench/arm/count_instructions.sh counts
  # beside the engine (the library alone: the driver opens it at run time).
  libwebrtc-audio-processing1:arm64 libwebrtc-audio-processing1:armhf
  # The 32-bit x86 build (Android's x86 ABI), run natively: compiler and the
  # target's libraries from the i386 architecture.
  g++-i686-linux-gnu
  libgtest-dev:i386 libgmock-dev:i386 libhwy-dev:i386 libc6:i386 libstdc++6:i386
  # clang with libc++, the C++ library of the Android NDK.
  libc++-14-dev libc++abi-14-dev
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# The target libraries of the cross builds come from these architectures.
for arch in arm64 armhf i386; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
  fi
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
