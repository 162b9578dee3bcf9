#!/bin/sh
# Makes the MSI from the .wxs and the four files it names:
#   make_msi.sh OUT.msi WXS EPOCH TITLE FILE...
# wixl 0.101 writes a random revision UUID and the wall clock's times into
# the summary, and has no Environment element: under faketime at EPOCH (UTC)
# wixl builds the database, msibuild adds the Environment table (the install
# folder appended to the system's PATH, taken off again on uninstall) with
# its two actions, and writes the summary with a fixed revision, so that two
# builds give the same bytes.
set -eu
out=$1 wxs=$2 epoch=$3 title=$4
shift 4
stage="$out.stage"
rm -rf "$stage"
mkdir -p "$stage"
for file in "$@"; do cp "$file" "$stage/"; done
cp "$wxs" "$stage/product.wxs"
# The cabinet takes each file's time.
touch -d "@$epoch" "$stage"/*
moment=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
fixed() { TZ=UTC faketime -f "$moment" "$@"; }
cd "$stage"
fixed wixl -o product.msi product.wxs
tab=$(printf '\t')
crlf() { printf '%s\r\n' "$@"; }
crlf "Environment${tab}Name${tab}Value${tab}Component_" "s72${tab}l255${tab}L255${tab}s72" \
  "Environment${tab}Environment" "PathToLoader${tab}=-*PATH${tab}[~];[INSTALLDIR]${tab}Loader" \
  >Environment.idt
msiinfo export product.msi InstallExecuteSequence >InstallExecuteSequence.idt
printf 'RemoveEnvironmentStrings\t\t3300\r\nWriteEnvironmentStrings\t\t5200\r\n' >>InstallExecuteSequence.idt
fixed msibuild product.msi -i Environment.idt -i InstallExecuteSequence.idt
# The revision (package code) from the .wxs.
revision=$(sed -n 's/.*<Package Id="\({[^}]*}\)".*/\1/p' product.wxs)
fixed msibuild product.msi -s "$title" "$(sed -n 's/.*Manufacturer="\([^"]*\)".*/\1/p' product.wxs | head -n 1)" \
  'Intel;1031' "$revision"
cd - >/dev/null
mv "$stage/product.msi" "$out"
rm -rf "$stage"
