#!/usr/bin/env bash
# check_layers.sh SRC: the layers include only downwards (cli -> plan, convert -> core; plan and
# convert never each other), every header opens with a line on what it is for, no source file
# passes 400 lines.
set -u
src=$1
status=0
allowed() {   # layer -> the layers it may include besides itself
  case $1 in
    cli) echo "plan convert core" ;;
    plan|convert) echo "core" ;;
    core) echo "" ;;
  esac
}
for layer in cli plan convert core; do
  for file in "$src/$layer"/*; do
    while IFS= read -r included; do
      target=${included%%/*}
      [ "$target" = "$layer" ] && continue
      if ! grep -qw "$target" <<< "$(allowed "$layer")"; then
        echo "$file includes $included: $layer may include only $(allowed "$layer") ${layer}"
        status=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
done
for header in "$src"/*/*.h; do
  head -1 "$header" | grep -q '^// ' || { echo "$header does not open with a line on what it is for"; status=1; }
done
for file in "$src"/*/*.cpp "$src"/*/*.h; do
  lines=$(wc -l < "$file")
  [ "$lines" -le 400 ] || { echo "$file has $lines lines (at most 400)"; status=1; }
done
[ -z "$(ls "$src" | grep -v -x -E 'cli|plan|convert|core')" ] || { echo "folders other than the layers in $src"; status=1; }
[ $status -eq 0 ] && echo "layers respected"
exit $status
