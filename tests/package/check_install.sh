#!/usr/bin/env bash
# check_install.sh BUILD_DIR: cmake --install into a scratch prefix, the man page renders, and the
# Debian package declares its runtime dependencies, holds the binary and the page, and runs.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
test -x "$scratch/prefix/bin/hdfraw"
page=$scratch/prefix/share/man/man1/hdfraw.1
MANWIDTH=80 man -P cat -l "$page" > "$scratch/page.txt" 2>/dev/null
for section in SYNOPSIS "OUTPUT FILES" REPORT "EXIT STATUS" LIMITS; do
  grep -q "^$section" "$scratch/page.txt" || { echo "man page lacks $section"; exit 1; }
done
completion=$scratch/prefix/share/bash-completion/completions/hdfraw
test -f "$completion" || { echo "no bash completion installed"; exit 1; }
# The completion offers the options and, for the input, HDF files and directories only.
mkdir -p "$scratch/files/sub" && touch "$scratch/files/a.hdf" "$scratch/files/b.HDF" "$scratch/files/c.he4" "$scratch/files/d.txt"
offered=$(cd "$scratch/files" && bash -c 'source "$1"; COMP_WORDS=(hdfraw --ou); COMP_CWORD=1; _hdfraw; echo "${COMPREPLY[*]}";
                                         COMP_WORDS=(hdfraw ""); COMP_CWORD=1; _hdfraw; printf "%s\n" "${COMPREPLY[@]}" | sort | xargs' _ "$completion")
[ "$offered" = "--output-dir=
a.hdf b.HDF c.he4 sub" ] || { echo "completion offered: $offered"; exit 1; }
status=0
"$scratch/prefix/bin/hdfraw" -h > /dev/null || status=$?
[ "$status" -eq 255 ] || { echo "installed hdfraw -h gave status $status"; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/hdfraw_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for package in libhdf4-0-alt libhdfeos0 libgctp-2.0.0 libc6; do
  [[ ",$depends," == *"$package"* ]] || { echo "package does not depend on $package: $depends"; exit 1; }
done
files=$(dpkg-deb -c "$deb")
for file in ./usr/bin/hdfraw ./usr/share/man/man1/hdfraw.1 ./usr/share/bash-completion/completions/hdfraw; do
  grep -q " $file\$" <<< "$files" || { echo "package lacks $file"; exit 1; }
done
dpkg-deb -x "$deb" "$scratch/root"
help=$("$scratch/root/usr/bin/hdfraw" -h) || true
grep -q "Person to contact:" <<< "$help" || { echo "packaged hdfraw does not run"; exit 1; }
# On Debian the dependencies resolve (as root, dpkg can say so without installing).
if [ "$(id -u)" -eq 0 ]; then
  dpkg --dry-run -i "$deb" > /dev/null
fi
echo "install and package checked"
