#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs what was installed from another folder, none
# of it on PATH: the programs find their data files, torqcmd its torq4, the library (through its
# header) the torq4 beside it, with nothing more run after the install.
# Arguments: the build folder, the C compiler, the library folder below the prefix, and the
# compiler flags a program that links the library needs (the sanitizers).
set -euo pipefail
# No one else may write the install, whatever the user's umask: from a folder others may write,
# torqcmd and the library start no torq4.
umask g-w,o-w
build="$1" cc="$2" libdir="$3" cflags="${4:-}"
# Beside the build, where programs run: a temporary folder may be mounted noexec.
work=$(mktemp -d "$build/torq_install_XXXXXX")
trap 'rm -rf "$work"' EXIT
# The compiler's temporary files go there too: TMPDIR may be a folder the tests pass over.
export TMPDIR="$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir "$work/elsewhere"
cd "$work/elsewhere"
for i in $(seq 2000); do echo "line $i of the sample"; done >in.txt
export PATH=/usr/bin:/bin
# The lines checked below are the English ones, whatever language the caller set.
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=C
run() { timeout -k 5 60 "$@"; }  # a run that hangs fails the test instead

run "$prefix/bin/torq4" compress torqin=in.txt torqfile=in.tq show=none
run "$prefix/bin/torq4" decompress torqfile=in.tq torqout=back.txt show=none
cmp in.txt back.txt

# An owner this user namespace cannot name (the kernel shows every such owner as the overflow id)
# counts as a stranger: torqcmd and the library rightly start nothing beneath one. The test then
# ends here as skipped (77), or fails where TORQ_TESTS_REQUIRE names "named-owners".
overflow=$(cat /proc/sys/kernel/overflowuid 2>/dev/null || echo 65534)
if ! awk -v id="$overflow" '$1 <= id && id - $1 < $3 { found = 1 } END { exit !found }' /proc/self/uid_map; then
  at="$prefix/bin"
  while :; do
    if [ "$(stat -c %u "$at")" = "$overflow" ]; then
      echo "the owner of $at cannot be named in this user namespace: torqcmd and the library start nothing beneath it"
      case ",${TORQ_TESTS_REQUIRE:-}," in *,named-owners,*) exit 1 ;; esac
      exit 77
    fi
    [ "$at" = / ] && break
    at=$(dirname "$at")
  done
fi

out=$(run "$prefix/bin/torqcmd" /nopause decompress torqfile=in.tq torqout=back2.txt show=none)
[ "$out" = "*SUCCESS*" ] || { echo "torqcmd printed: $out"; exit 1; }
cmp in.txt back2.txt

cat >use.c <<'EOF'
#include <torqupex.h>
int main(void) { return torqupc("decompress,torqfile=in.tq,torqout=back3.txt,show=none") != 0; }
EOF
# shellcheck disable=SC2086  # the flags are separate words
"$cc" $cflags -I"$prefix/include" use.c -L"$prefix/$libdir" -ltorqupex -Xlinker -rpath -Xlinker "$prefix/$libdir" -o use
run ./use
cmp in.txt back3.txt
echo "the installed programs compress and restore from another folder"
