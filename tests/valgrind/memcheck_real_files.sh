#!/usr/bin/env bash
# memcheck_real_files.sh HDFRAW DATA_DIR: converts every real file under valgrind memcheck (parent and
# child process) and fails on any error outside the suppressed HDF-EOS overlap.
set -euo pipefail
hdfraw=$1 data=$2
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$data" ] || { echo "no shared data: skipped"; exit 0; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for file in "$data"/*; do
  case $file in *.md) continue ;; esac
  rm -rf "$scratch/out" && mkdir "$scratch/out"
  if ! (cd "$scratch/out" && valgrind -q --error-exitcode=99 --trace-children=yes \
          --suppressions="$here/hdfeos.supp" "$hdfraw" "$file" > /dev/null 2> "$scratch/errors"); then
    if grep -q '==[0-9]*==' "$scratch/errors"; then
      echo "memcheck errors on $(basename "$file"):"
      head -30 "$scratch/errors"
      failed=1
    fi
  fi
done
[ "$failed" -eq 0 ] && echo "memcheck clean on every real file"
exit "$failed"
