#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the fuzz
# targets for a short bounded time, then the whole CTest suite, then the
# hwlink suite, the page framework's and the board page kit's tests again in
# the sanitizer build (ASan and UBSan, every report fatal), under the same
# port mapper and X server.
# Tests reach only loopback: TRACEBENCH_NETWORKS confines discovery to it.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TB_BUILD_DIR:-$ROOT/build}"
SAN_BUILD="${TB_SAN_BUILD_DIR:-$ROOT/build-san}"
export TB_SAN_BUILD_DIR="$SAN_BUILD"
export TRACEBENCH_NETWORKS=127.0.0.1/8
export QT_QPA_PLATFORM=offscreen
export QT_QUICK_BACKEND=software

bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
bash "$ROOT/scripts/fuzz.sh"

# A locale with a decimal comma, so the tests that read numbers under the
# user's locale really run (they skip without one).
if command -v localedef >/dev/null 2>&1; then
  mkdir -p "$BUILD/locale"
  if localedef -i de_DE -f UTF-8 "$BUILD/locale/de_DE.UTF-8" >/dev/null 2>&1; then
    export LOCPATH="$BUILD/locale"
  fi
fi

# The RPC tests need the port mapper; reuse one that answers, else start our own.
RPCBIND_PID=""
stop_rpcbind() {
  if [ -n "$RPCBIND_PID" ]; then
    kill "$RPCBIND_PID" 2>/dev/null || true
    wait "$RPCBIND_PID" 2>/dev/null || true
  fi
}
# The OpenGL tests draw on a private X server: a free display is taken
# (-displayfd) and the server is stopped at the end.
XVFB_PID=""
WM_PID=""
stop_servers() {
  stop_rpcbind
  if [ -n "$WM_PID" ]; then
    kill "$WM_PID" 2>/dev/null || true
    wait "$WM_PID" 2>/dev/null || true
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
}
trap stop_servers EXIT
if ! rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -p /run/rpcbind
    # -r: it forwards remote calls, which the announce broadcast of the
    # discovery tests goes through.
    rpcbind -f -r &
    RPCBIND_PID=$!
    for _ in $(seq 1 50); do
      rpcinfo -p 127.0.0.1 >/dev/null 2>&1 && break
      sleep 0.1
    done
  fi
fi
if rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
  export TRACEBENCH_PORTMAPPER=1
else
  echo "test: no port mapper on 127.0.0.1; the tests that need one will fail" >&2
fi

# -noreset: without it the server resets whenever its last client goes,
# and a test that connects during the reset hangs or finds no display.
if command -v Xvfb >/dev/null 2>&1; then
  mkdir -p "$BUILD"
  XVFB_NUMBER="$BUILD/xvfb.display"
  rm -f "$XVFB_NUMBER"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$XVFB_NUMBER" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 1 50); do
    [ -s "$XVFB_NUMBER" ] && break
    sleep 0.1
  done
  if [ -s "$XVFB_NUMBER" ]; then
    export DISPLAY=":$(head -n 1 "$XVFB_NUMBER")"
    export TRACEBENCH_DISPLAY=1
    # With a window manager the screenshots show windows and message boxes
    # stacked and placed as a user sees them; nothing needs one.
    if command -v openbox >/dev/null 2>&1; then
      openbox >/dev/null 2>&1 &
      WM_PID=$!
    fi
  else
    echo "test: Xvfb did not start; the OpenGL tests will be skipped" >&2
  fi
fi

# Both suites run even when the first fails; either failing fails the run.
status=0
(cd "$BUILD" && ctest --output-on-failure -j "${TB_JOBS:-$(nproc)}" --timeout 300) || status=1
echo "test: the hwlink suite, the page framework's and the board page kit's tests under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd "$SAN_BUILD" && ctest --output-on-failure -j "${TB_JOBS:-$(nproc)}" --timeout 300) || status=1
exit "$status"
