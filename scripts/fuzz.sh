#!/usr/bin/env bash
# Builds the sanitizer build (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, every report fatal) into build-san/: hwlink, its
# test programs, plotkit, the program's library, the page framework's and the
# board page kit's tests, which test.sh runs afterwards, and the libFuzzer
# targets.
# Then runs each fuzz target on a scratch copy of its seed corpus, bounded in
# count (TB_FUZZ_RUNS, default 200000) and time (TB_FUZZ_SECONDS, default
# 15). The seed is fixed (TB_FUZZ_SEED, default 1) so that a run here repeats
# what was run before a submission; set another seed to explore.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TB_SAN_BUILD_DIR:-$ROOT/build-san}"
SECONDS_EACH="${TB_FUZZ_SECONDS:-15}"
RUNS_EACH="${TB_FUZZ_RUNS:-200000}"
SEED="${TB_FUZZ_SEED:-1}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DTB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$BUILD" -j "${TB_JOBS:-$(nproc)}"
source "$BUILD/sanitizer-options.sh"
shopt -s nullglob
targets=("$BUILD"/fuzz/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets yet"
  exit 0
fi
for t in "${targets[@]}"; do
  name="$(basename "$t" _fuzz)"
  work="$(mktemp -d)"
  if [ -d "$ROOT/fuzz/corpus/$name" ]; then cp -r "$ROOT/fuzz/corpus/$name/." "$work/"; fi
  echo "fuzz: $name, seed $SEED, up to $RUNS_EACH runs or ${SECONDS_EACH}s"
  "$t" -seed="$SEED" -runs="$RUNS_EACH" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -print_final_stats=0 "$work" >"$work.log" 2>&1 || {
    echo "fuzz: $name failed"; tail -50 "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
done
echo "fuzz: all targets ran clean"
