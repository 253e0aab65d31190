#!/usr/bin/env bash
# Sets up the machine, builds Tracebench and starts the GUI. Its data and
# settings live under build/demo/, so a user's own system file and settings
# are never touched; discovery stays on loopback.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TB_BUILD_DIR:-$ROOT/build}"
export TRACEBENCH_NETWORKS=127.0.0.1/8
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
export XDG_DATA_HOME="$BUILD/demo/data"
export XDG_CONFIG_HOME="$BUILD/demo/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
exec "$BUILD/tracebench/tracebench" "$@"
