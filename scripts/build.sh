#!/usr/bin/env bash
# Configures and builds Tracebench into ./build (Ninja, ccache when present).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TB_BUILD_DIR:-$ROOT/build}"
JOBS="${TB_JOBS:-$(nproc)}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS"
