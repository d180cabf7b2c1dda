# Checks that setup.sh and test.sh make before they build, so that what the build tools would
# report obscurely (or not at all) is said plainly: which path or folder, whose, and what to do.
# Sourced by those scripts from the checkout's root; `me` names the calling script.

# The build tools cannot work in every path: CMake reads a "\" as an escape and stops at a '"'
# with unrelated errors ("Could NOT find ZLIB"), and ninja 1.11 splits its dependency lists at a
# "'", so every run rebuilds everything.
check_path() {  # what path
  case "$2" in
    *'"'* | *'\'*)
      echo "$me: the $1's path holds a double quote or a backslash: $2" >&2
      echo "$me: CMake cannot build there. Move or rename the folder so that its path holds neither." >&2
      exit 1 ;;
    *"'"*)
      echo "$me: warning: the $1's path holds an apostrophe: $2" >&2
      echo "$me: ninja then rebuilds everything on every run (minutes each time); a path without one builds once." >&2 ;;
  esac
}

# A build folder that this user cannot write stops ninja before any step ("Error writing to build
# log: Permission denied"); it is mostly one that `sudo ./setup.sh` made, and so root's, or one
# on a read-only mount.
check_build_folder() {  # dir
  local dir="$1" blocked
  if [ -e "$dir" ]; then
    # build/scratch holds the tests' folders, which other users' runs may own: not the build's.
    blocked=$(find "$dir" -path "$dir/scratch" -prune -o ! -writable -print -quit 2>/dev/null || true)
  else
    blocked=$(dirname "$dir")
    while [ ! -e "$blocked" ]; do blocked=$(dirname "$blocked"); done
    [ -w "$blocked" ] && blocked=""
  fi
  [ -z "$blocked" ] && return 0
  # On a read-only mount no owner can write, root included: a chown cannot help there.
  local options
  options=$(findmnt -n -o OPTIONS --target "$blocked" 2>/dev/null || true)
  case "$options," in
    ro,*)
      echo "$me: cannot write $blocked: it is on a read-only file system." >&2
      echo "$me: build in a folder on a writable one instead, e.g. TORQ_BUILD_DIR=/tmp/torq-build ./test.sh" >&2
      if [ "$me" = setup.sh ]; then
        echo "$me: (setup.sh builds only in the checkout's build/: run it in a copy on a writable disk)." >&2
      fi
      exit 1 ;;
  esac
  local owner user
  owner=$(stat -c %U "$blocked" 2>/dev/null || echo "another user")
  user=$(id -un 2>/dev/null || id -u)
  echo "$me: cannot write $blocked: it belongs to $owner, and you are $user." >&2
  if [ -e "$dir" ]; then
    echo "$me: give the build folder back to yourself (sudo chown -R $user: \"$dir\"), remove it" >&2
    echo "$me: (sudo rm -rf \"$dir\"), or build in another one (TORQ_BUILD_DIR=build-$user ./test.sh)." >&2
    echo "$me: ./setup.sh needs no sudo in front: it asks for it only to install missing packages." >&2
  else
    echo "$me: run it in a checkout of your own (git clone, or a copy you own)." >&2
  fi
  exit 1
}

# What each test that skipped said of why (CTest shows only that it skipped): the right or the
# package it lacked.
show_skips() {  # build folder
  local log="$1/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || return 0
  awk '/^\[ RUN      \]/ { test = $4 } /: Skipped$/ { if ((getline why) > 0) print "skipped " test ": " why }' "$log"
}
