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
  espeak-ng sox
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
