#!/usr/bin/env bash
# Installs what the build needs, builds the Release tree in build/ and runs the programs.
# Run it as yourself: it asks for sudo only to install missing packages.
# `sh setup.sh` runs it in a shell without bash's options (dash on Debian): hand it to bash.
if [ -z "${BASH_VERSION:-}" ]; then exec bash "$0" "$@"; fi
set -euo pipefail
cd "$(dirname "$0")"
me=setup.sh
. scripts/checks.sh
check_path checkout "$PWD"
check_build_folder "$PWD/build"
jobs="${TORQ_JOBS:-$(nproc)}"  # a lower figure leaves cores to other work on the machine
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  echo "$me: build/ now belongs to root; before ./test.sh as $SUDO_USER: sudo chown -R $SUDO_USER: build" >&2
fi
bash scripts/main-job.sh build/bin
