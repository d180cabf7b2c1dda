#!/usr/bin/env bash
# Builds (installing what is missing) if needed and runs the whole test suite.
# `sh test.sh` runs it in a shell without bash's options (dash on Debian): hand it to bash.
if [ -z "${BASH_VERSION:-}" ]; then exec bash "$0" "$@"; fi
set -euo pipefail
cd "$(dirname "$0")"
me=test.sh
. scripts/checks.sh
dir="${TORQ_BUILD_DIR:-build}"
check_path checkout "$PWD"
case "$dir" in /*) full="$dir" ;; *) full="$PWD/$dir" ;; esac
check_path "build folder" "$full"
check_build_folder "$full"
jobs="${TORQ_JOBS:-$(nproc)}"  # a lower figure leaves cores to other work on the machine
scripts/deps.sh
[ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$dir" -j"$jobs"
ctest --test-dir "$dir" --output-on-failure -j"$jobs"
show_skips "$dir"
