#!/usr/bin/env bash
# The main job after a build: write the data files beside the programs, then have torq4
# compress a sample file and restore it. The restored file must equal the original byte for
# byte; any difference or failure ends the job with a non-zero status.
set -euo pipefail
fail() { echo "MAIN JOB FAILED: $1" >&2; exit 1; }
bin="$(cd "$1" && pwd)" || fail "no program folder $1"
root="$(cd "$(dirname "$0")/.." && pwd)"
"$bin/torqinit" || fail "torqinit"
if [ ! -x "$bin/torq4" ]; then
  echo "main job: torq4 is not built in this tree" >&2
  exit 0
fi
temp="${TMPDIR:-/tmp}"
# Made full here: the clean-up below runs after the cd into the folder.
case "$temp" in /*) ;; *) temp="$PWD/$temp" ;; esac
work="$(mktemp -d "$temp/torq-main-job-XXXXXX")" ||
  fail "cannot make a temporary folder in $temp (set TMPDIR to a folder you may write)"
trap 'rm -rf "$work"' EXIT
# The files are named from the job's own folder: a parameter cannot carry a full name through a
# folder whose path holds "," "(" or ")", as a TMPDIR may.
cd "$work"
# The sample: the project's own text files, lines ending in LF.
cat "$root/README.md" "$root/CMakeLists.txt" "$root"/torqup/*.h > sample.txt
printf '\n' >> sample.txt
status=0
"$bin/torq4" compress torqin=sample.txt torqfile=sample.tq show=none || status=$?
[ "$status" -eq 0 ] || fail "torq4 compress ended with status $status"
"$bin/torq4" decompress torqfile=sample.tq torqout=restored.txt show=none || status=$?
[ "$status" -eq 0 ] || fail "torq4 decompress ended with status $status"
cmp sample.txt restored.txt || fail "the restored file differs from the original"
echo "main job: $(wc -c < sample.txt) bytes compressed with the factory method (ADC) into $(wc -c < sample.tq) bytes and restored equal"
