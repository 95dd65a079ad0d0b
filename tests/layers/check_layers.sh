#!/usr/bin/env bash
# check_layers.sh SRC: the rooms include only downwards by rank (cli 5 -> parent 4 -> documents, plan,
# convert 3 -> quicklook 2 -> core 1; never sideways between rooms of one rank), no circle of files (a
# file is its .h with its .cpp), every header opens with a line on what it is for, no source file
# passes 400 lines.
set -u
src=$1
status=0
rank() {
  case $1 in
    cli) echo 5 ;;
    parent) echo 4 ;;
    documents|plan|convert) echo 3 ;;
    quicklook) echo 2 ;;
    core) echo 1 ;;
    *) echo 0 ;;
  esac
}
rooms="cli parent documents plan convert quicklook core"
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for room in $rooms; do
  for file in "$src/$room"/*; do
    unit="$room/$(basename "${file%.*}")"
    while IFS= read -r included; do
      target=${included%%/*}
      echo "$unit ${included%.h}" >> "$edges"
      [ "$target" = "$room" ] && continue
      if [ "$(rank "$target")" -ge "$(rank "$room")" ]; then
        echo "$file includes $included: $room (rank $(rank "$room")) may include only rooms of lower rank"
        status=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
done
# A circle among the files shows as an edge that a topological sort cannot place.
cycle=$(grep -v -E '^(\S+) \1$' "$edges" | sort -u | tsort 2>&1 >/dev/null)
if [ -n "$cycle" ]; then
  echo "files that include each other, directly or through others:"
  echo "$cycle"
  status=1
fi
for header in "$src"/*/*.h; do
  head -1 "$header" | grep -q '^// ' || { echo "$header does not open with a line on what it is for"; status=1; }
done
for file in "$src"/*/*.cpp "$src"/*/*.h; do
  lines=$(wc -l < "$file")
  [ "$lines" -le 400 ] || { echo "$file has $lines lines (at most 400)"; status=1; }
done
for folder in $(ls "$src"); do
  [ "$(rank "$folder")" -gt 0 ] || { echo "$src/$folder is not one of the rooms ($rooms)"; status=1; }
done
[ $status -eq 0 ] && echo "rooms respected"
exit $status
