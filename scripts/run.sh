#!/usr/bin/env bash
# Sets up the machine, builds Tracebench and starts the GUI on the bundled
# simulated system. Discovery stays on loopback.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TB_BUILD_DIR:-$ROOT/build}"
export TRACEBENCH_NETWORKS=127.0.0.1/8
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
exec "$BUILD/tracebench/tracebench" "$@"
