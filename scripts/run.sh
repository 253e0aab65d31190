#!/usr/bin/env bash
# Sets up the machine, builds Tracebench and starts the GUI with the bundled
# simulated installation. Its data and settings live under build/demo/, so a
# user's own system file and settings are never touched; the bundled file is
# copied there first, so nothing the GUI saves can change the shipped one;
# discovery stays on loopback.
#
# The simulated devices register their programs with the port mapper on
# 127.0.0.1. When none answers, one is started for the GUI's lifetime (this
# needs root); a port mapper that already runs is used as it is.
#
# Arguments are passed on to the GUI. TB_RUN_PREBUILT=1 skips the setup and
# the build (the binary in the build folder is used as it is).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TB_BUILD_DIR:-$ROOT/build}"
export TRACEBENCH_NETWORKS=127.0.0.1/8
if [ "${TB_RUN_PREBUILT:-0}" != 1 ]; then
  bash "$ROOT/scripts/setup.sh"
  bash "$ROOT/scripts/build.sh"
fi

DEMO="$BUILD/demo"
export XDG_DATA_HOME="$DEMO/data"
export XDG_CONFIG_HOME="$DEMO/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
SYSTEM="$DEMO/simulated-system.xml"
cp "$ROOT/demo/simulated-system.xml" "$SYSTEM"

RPCBIND_PID=""
GUI_PID=""
stop_rpcbind() {
  if [ -n "$RPCBIND_PID" ]; then
    kill "$RPCBIND_PID" 2>/dev/null || true
    wait "$RPCBIND_PID" 2>/dev/null || true
    RPCBIND_PID=""
  fi
}
trap stop_rpcbind EXIT
# A termination request goes to the GUI, which closes as the user would;
# the port mapper is stopped once it has ended.
forward() {
  if [ -n "$GUI_PID" ]; then
    kill -TERM "$GUI_PID" 2>/dev/null || true
  fi
}
trap forward TERM INT HUP

portmapper_answers() {
  command -v rpcinfo >/dev/null 2>&1 && rpcinfo -p 127.0.0.1 >/dev/null 2>&1
}

if ! portmapper_answers; then
  if ! command -v rpcbind >/dev/null 2>&1; then
    echo "run: no port mapper answers on 127.0.0.1 and rpcbind is not installed." >&2
    echo "run: install it (apt-get install rpcbind) and start it: mkdir -p /run/rpcbind && rpcbind -f &" >&2
  elif [ "$(id -u)" -ne 0 ]; then
    echo "run: no port mapper answers on 127.0.0.1, and starting one needs root." >&2
    echo "run: start it yourself, then run this again: sudo sh -c 'mkdir -p /run/rpcbind && rpcbind -f &'" >&2
    echo "run: (or: sudo systemctl start rpcbind). Without it the simulated devices cannot start." >&2
  else
    mkdir -p /run/rpcbind
    rpcbind -f &
    RPCBIND_PID=$!
    for _ in $(seq 1 50); do
      portmapper_answers && break
      sleep 0.1
    done
    if portmapper_answers; then
      echo "run: started a port mapper for this session (pid $RPCBIND_PID)"
    else
      echo "run: the port mapper did not start; the simulated devices cannot start." >&2
      stop_rpcbind
    fi
  fi
fi

"$BUILD/tracebench/tracebench" --system "$SYSTEM" "$@" &
GUI_PID=$!
status=0
# wait returns early when a trapped signal arrives: wait again until the GUI
# has really ended.
while :; do
  if wait "$GUI_PID"; then status=0; else status=$?; fi
  kill -0 "$GUI_PID" 2>/dev/null || break
done
GUI_PID=""
stop_rpcbind
exit "$status"
