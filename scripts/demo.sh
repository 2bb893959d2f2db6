#!/usr/bin/env bash
# The demo: install what is missing, build, and run it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
exec bash scripts/run-demo.sh build
