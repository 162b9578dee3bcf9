#!/usr/bin/env bash
# The release check: builds what is shipped (the .deb packages and the
# operator's zip, nothing of the tests) twice and checks both as a table:
# the packages' dependencies, lintian, hardening-check, the exes' header,
# imports and resources, the zip's file list and entries, and that both
# builds gave the same bytes. Build A is made from this tree into
# build-release-a/; build B from the source archive (scripts/
# make-source-archive.sh) unpacked into a temporary folder whose path has a
# space, as another user (uid 65534, when run by root), with another umask,
# time zone, locale and job count; its shipped files are kept in
# build-release-b/. Both keep to the job cap (scripts/jobs.sh): B runs one
# job fewer than A (the same one job where the cap is one). Installs what it
# needs (Debian 12). Exits non-zero when any check fails.
#
#   scripts/check-release.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=jobs.sh
. "$ROOT/scripts/jobs.sh"

# The shipped targets only: the tests and benchmarks are off.
build_release() {
  local source=$1 out=$2
  rm -rf "$out/native" "$out/win32"
  cmake -S "$source" -B "$out/native" -DVELMORA8_TESTS=OFF -DVELMORA8_BENCH=OFF \
    -DVELMORA8_WERROR=ON >/dev/null
  cmake --build "$out/native" -j "$JOBS" >/dev/null
  (cd "$out/native" && cpack -G DEB >/dev/null)
  cmake -S "$source" -B "$out/win32" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVELMORA8_TESTS=OFF -DVELMORA8_BENCH=OFF -DVELMORA8_WERROR=ON \
    >/dev/null
  cmake --build "$out/win32" -j "$JOBS" >/dev/null
}

# The second build, run by this script from the unpacked source archive:
#   check-release.sh --build-only SOURCE OUT
if [ "${1:-}" = --build-only ]; then
  build_release "$2" "$3"
  exit
fi

A="$ROOT/build-release-a"
B="$ROOT/build-release-b"

# shellcheck disable=SC2046
"$ROOT/scripts/ensure-packages.sh" $(cat "$ROOT/scripts/build-packages.txt") \
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
# devscripts brings hardening-check; its recommends are a few hundred MB the
# check does not use.
"$ROOT/scripts/ensure-packages.sh" --no-recommends lintian devscripts appstream \
  node-spdx-license-ids node-spdx-exceptions python3-yaml wixl msitools faketime osslsigncode
# Wine, for the MSI's install and uninstall.
"$ROOT/scripts/ensure-packages.sh" wine wine32:i386

# Build A here as the caller, with a umask, zone and locale of its own; build
# B from the source archive (no git, SOURCE_DATE_EPOCH from its VERSION-DATE)
# in a folder whose path has a space, as user 65534 when run by root, with
# another umask, zone, locale and job count. Each differs from A's (the job
# count where the cap leaves more than one), and the bytes must not.
# One time for both: A gets it as SOURCE_DATE_EPOCH, B from the archive's
# VERSION-DATE.
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch=$SOURCE_DATE_EPOCH
elif [ -f "$ROOT/VERSION-DATE" ]; then
  epoch=$(head -n 1 "$ROOT/VERSION-DATE")
elif command -v git >/dev/null && [ -e "$ROOT/.git" ]; then
  epoch=$(git -C "$ROOT" -c safe.directory="$ROOT" log -1 --format=%ct)
else
  echo "No source time: set SOURCE_DATE_EPOCH (no VERSION-DATE, no git history)" >&2
  exit 1
fi
echo "== build A: $A"
(umask 0022 && export SOURCE_DATE_EPOCH=$epoch TZ=Europe/Berlin LC_ALL=C.UTF-8 &&
  build_release "$ROOT" "$A")

b_top=$(mktemp -d "${TMPDIR:-/tmp}/zandrivolt-release-b.XXXXXX")
trap 'rm -rf "$b_top"' EXIT
chmod 0755 "$b_top"
b_source_archive=$(SOURCE_DATE_EPOCH=$epoch "$ROOT/scripts/make-source-archive.sh" --allow-changes "$b_top")
builder=()
builder_name=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$b_top"
  builder=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  builder_name="uid 65534"
  if ! "${builder[@]}" test -w "$b_top"; then
    echo "uid 65534 cannot write to $b_top: set TMPDIR to a folder it may enter" >&2
    exit 1
  fi
fi
b_work="$b_top/build b"
b_jobs=$((JOBS > 1 ? JOBS - 1 : 1))
echo "== build B: from $(basename "$b_source_archive"), as $builder_name, in '$b_work'"
"${builder[@]}" env -i PATH="$PATH" HOME="$b_top" TZ=Pacific/Kiritimati LC_ALL=POSIX \
  LANGUAGE=de_DE:de VELMORA8_JOBS=$b_jobs bash -c '
    set -euo pipefail
    umask 0002
    mkdir -p "$1"
    tar -xJf "$2" -C "$1"
    source=$(echo "$1"/zandrivolt-*/)
    [ ! -e "$source/.git" ]
    "$source/scripts/check-release.sh" --build-only "${source%/}" "$1/out"' \
  bash "$b_work" "$b_source_archive"
VERSION=$(sed -n 's/^project(Velmora8Loader VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
ARCH=$(dpkg --print-architecture)
# 1.01 is major 1, minor 1.
FILE_VERSION="${VERSION%%.*}.$((10#${VERSION#*.})).0.0"
shipped=(
  "native/zandrivolt_${VERSION}_${ARCH}.deb"
  "native/zandrivolt-demo_${VERSION}_${ARCH}.deb"
  "win32/ZANDRIVOLT-${VERSION}-win32.zip"
  "win32/ZANDRIVOLT-${VERSION}.msi"
  "win32/ZANDRIVOLT.exe"
  "win32/loader/velmora8-load.exe"
  "native/forms/qt/ZANDRIVOLT"
  "native/loader/velmora8-load"
  "native/tools/velmora8-board"
)
# What B shipped stays for a look after the check; the rest of it goes.
rm -rf "$B"
for file in "${shipped[@]}"; do
  mkdir -p "$(dirname "$B/$file")"
  cp "$b_work/out/$file" "$B/$file"
done
MAIN_DEB="$A/${shipped[0]}"
DEMO_DEB="$A/${shipped[1]}"
ZIP="$A/${shipped[2]}"
MSI="$A/${shipped[3]}"
UNPACKED="$A/unpacked"
rm -rf "$UNPACKED"
dpkg-deb -x "$MAIN_DEB" "$UNPACKED"
dpkg-deb -x "$DEMO_DEB" "$UNPACKED"

# Each check prints nothing when it holds, else what it found.
depends_name_libraries() {
  local depends missing=""
  depends=$(dpkg-deb -f "$MAIN_DEB" Depends)
  for package in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins libssl3 libudev1; do
    grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || missing="$missing $package"
  done
  [ -z "$missing" ] || echo "Depends lacks$missing: $depends"
}
demo_is_optional() {
  if dpkg-deb -f "$MAIN_DEB" Depends | grep -q zandrivolt-demo; then
    echo "zandrivolt depends on zandrivolt-demo"
  fi
  dpkg-deb -f "$DEMO_DEB" Depends | grep -q "zandrivolt (= $VERSION)" ||
    echo "zandrivolt-demo does not depend on zandrivolt (= $VERSION)"
}
lintian_clean() {
  local tags status=0
  tags=$(lintian --fail-on error,warning "$MAIN_DEB" "$DEMO_DEB" 2>&1) || status=$?
  grep -v 'root privileges' <<<"$tags" || true
  [ "$status" -eq 0 ] || echo "lintian exit status $status"
}
# Control flow protection (CET) cannot be had: Debian 12's start files
# (crt1.o) carry no CET property, so the linker drops it from every program.
hardening() {
  hardening-check --quiet --nocfprotection "$@" || echo "hardening-check failed"
}
hardening_loader_and_board() {
  hardening "$UNPACKED/usr/bin/velmora8-load" "$UNPACKED/usr/bin/velmora8-board"
}
# The window program is compiled with FORTIFY like the rest, but every call
# FORTIFY could check has sizes the compiler proved, so no checked variant
# is left in it and hardening-check reads that as no FORTIFY.
hardening_window_program() {
  grep -q -- '-D_FORTIFY_SOURCE=2' "$A/native/forms/qt/CMakeFiles/velmora8_forms.dir/flags.make" ||
    echo "the windows are compiled without -D_FORTIFY_SOURCE=2"
  hardening --nofortify "$UNPACKED/usr/bin/ZANDRIVOLT"
}
# Windows ships every DLL imported; the PE header has no time stamp.
exe_header_and_imports() {
  local exe=$1 header dll
  header=$(i686-w64-mingw32-objdump -p "$exe")
  grep -q DYNAMIC_BASE <<<"$header" || echo "$(basename "$exe") lacks DYNAMIC_BASE"
  grep -q NX_COMPAT <<<"$header" || echo "$(basename "$exe") lacks NX_COMPAT"
  grep -Eq '^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970' <<<"$header" ||
    echo "$(basename "$exe") has a time stamp: $(grep '^Time/Date' <<<"$header")"
  for dll in $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$header"); do
    case "${dll,,}" in
      kernel32.dll|user32.dll|gdi32.dll|comctl32.dll|msvcrt.dll|winmm.dll|advapi32.dll|bcrypt.dll|setupapi.dll) ;;
      *) echo "$(basename "$exe") imports $dll, which Windows does not ship" ;;
    esac
  done
}
# Made for Windows 7 to 11 (the manifest's four supportedOS ids), and the
# FileVersion text the same numbers as the version resource's.
exe_manifest_and_version() {
  local exe=$1 id
  for id in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
    1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    grep -q "supportedOS Id=\"{$id}\"" "$exe" || echo "$(basename "$exe") lacks supportedOS $id"
  done
  strings -el "$exe" | grep -A1 -x FileVersion | tail -n 1 | grep -qx "$FILE_VERSION" ||
    echo "$(basename "$exe"): FileVersion is not $FILE_VERSION"
}
window_exe() {
  exe_header_and_imports "$A/win32/ZANDRIVOLT.exe"
  exe_manifest_and_version "$A/win32/ZANDRIVOLT.exe"
}
loader_exe() {
  local exe="$A/win32/loader/velmora8-load.exe"
  exe_header_and_imports "$exe"
  exe_manifest_and_version "$exe"
  i686-w64-mingw32-nm "$exe" 2>&1 | grep -q 'no symbols' || echo "velmora8-load.exe is not stripped"
  strings -el "$exe" | grep -qx 'OriginalFilename' || echo "velmora8-load.exe has no version resource"
  grep -q 'level="asInvoker"' "$exe" || echo "velmora8-load.exe has no as-invoker manifest"
}
zip_file_list() {
  local list expected
  list=$(cmake -E tar tf "$ZIP" | sort | tr '\n' ' ')
  expected="LIESMICH.txt LIZENZ.txt ZANDRIVOLT.exe velmora8-load.exe "
  [ "$list" = "$expected" ] || echo "the zip holds: $list(expected: $expected)"
}
# Every entry dated the sources' time as UTC (not the builder's zone), with
# no extra field (which would carry the builder's uid and gid).
zip_entries() {
  python3 - "$ZIP" "$epoch" <<'PYTHON'
import sys, time, zipfile
archive, epoch = sys.argv[1], int(sys.argv[2])
expected = time.gmtime(epoch - epoch % 2)[:6]
for entry in zipfile.ZipFile(archive).infolist():
    if entry.date_time != expected:
        print(f"{entry.filename} is dated {entry.date_time}, not {expected} (UTC)")
    if entry.extra:
        print(f"{entry.filename} has an extra field of {len(entry.extra)} bytes")
PYTHON
}
# The .debs' own members (debian-binary, control and data) have mode 0644.
deb_member_modes() {
  local deb
  for deb in "$MAIN_DEB" "$DEMO_DEB"; do
    ar tv "$deb" | grep -v '^rw-r--r-- 0/0 ' | sed "s|^|$(basename "$deb"): |" || true
  done
}
# The AppStream file validates and names this version; the desktop entry
# has keywords.
appstream_and_desktop() {
  local metainfo="$UNPACKED/usr/share/metainfo/com.example.zandrivolt.metainfo.xml" out
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || echo "$out"
  grep -q "<release version=\"$VERSION\"" "$metainfo" ||
    echo "the metainfo's releases lack $VERSION"
  grep -q '^Keywords=.' "$UNPACKED/usr/share/applications/zandrivolt.desktop" ||
    echo "the desktop entry has no Keywords"
}
# Every archive and start file a Windows program is linked from (its link
# map) has its licence in the notices: the mingw-w64 runtime, with gdtoa's
# and mingw_pformat's own notices when their members are in, winpthreads,
# GCC's runtime; what the build made itself is the tool's own.
link_map_notices() {
  local copyright="$A/win32/packaging/copyright" map linked input notices notice
  for map in "$A/win32/forms/win32/ZANDRIVOLT.map" "$A/win32/loader/velmora8-load.map"; do
    if [ ! -s "$map" ]; then
      echo "no link map $map"
      continue
    fi
    linked=$(sed -n '/^Archive member included/,/^Discarded input sections/p' "$map")
    for input in $(grep -o '[^/ (]*\.a(' <<<"$linked" | tr -d '(' | sort -u) \
      $(sed -n 's|^LOAD .*/\([^/]*\.o\)$|\1|p' "$map" | sort -u); do
      case $input in
        # lib<dll>_delayed.a: the delay-load import libraries the build makes
        # with dlltool from the system DLLs' exports.
        libvelmora8_*.a | objects.a | lib*_delayed.a) notices="Expat" ;;
        libstdc++.a | libgcc.a | libgcc_eh.a | libssp.a | libssp_nonshared.a | crtbegin.o | crtend.o)
          notices="GPL-3+_with_GCC-Runtime-Library-Exception-3.1" ;;
        libpthread.a | libwinpthread.a) notices="Expat BSD-3-clause-Lockless" ;;
        libmingwex.a)
          notices="ZPL-2.1"
          if grep -Eq 'libmingwex\.a\([^)]*(gdtoa|strtodg|dmisc|gmisc|misc|mingw_pformat)' <<<"$linked"; then
            notices="$notices Lucent David-Gay"
          fi ;;
        libmingw32.a | libmsvcrt.a | libmoldname.a | libmingwthrd.a | libuuid.a | libdelayimp.a | crt2.o | dllcrt2.o)
          notices="ZPL-2.1 public-domain" ;;
        lib*32.a | libbcrypt.a | libsetupapi.a | libwinmm.a | libcomctl32.a | libcomdlg32.a | libshell32.a)
          notices="ZPL-2.1" ;;  # mingw-w64's import libraries of the system DLLs
        *) echo "$(basename "$map"): $input is linked in, and no notice is known for it"; continue ;;
      esac
      for notice in $notices; do
        notice=${notice//_/ }  # one word a notice in the list above
        grep -qxF "License: $notice" "$copyright" ||
          echo "$(basename "$map"): $input needs the notice $notice, which the copyright file lacks"
      done
    done
  done
}
# The MSI's tables, as msiinfo reads them: the four files into Program
# Files\ZANDRIVOLT, the start-menu entry, the folder on the system's PATH
# (taken off on uninstall), per machine, this version.
msi_tables() {
  local table
  table() { msiinfo export "$MSI" "$1" | tr -d '\r'; }
  for file in ZANDRIVOLT.exe velmora8-load.exe LIESMICH.txt LIZENZ.txt; do
    table File | cut -f3 | grep -qx "$file" || echo "the File table lacks $file"
  done
  table Directory | grep -q $'^INSTALLDIR\tProgramFilesFolder\tZANDRIVOLT$' ||
    echo "INSTALLDIR is not Program Files\\ZANDRIVOLT"
  table Shortcut | grep -q $'^StartZANDRIVOLT\tProgramMenuFolder\tZANDRIVOLT\t.*\[INSTALLDIR\]ZANDRIVOLT.exe' ||
    echo "no start-menu entry for ZANDRIVOLT.exe"
  table Environment | grep -q $'\t=-\*PATH\t\[~\];\[INSTALLDIR\]\t' ||
    echo "the install folder is not appended to the system's PATH"
  for action in WriteEnvironmentStrings RemoveEnvironmentStrings RemoveFiles RemoveShortcuts; do
    table InstallExecuteSequence | grep -q "^$action"$'\t' || echo "InstallExecuteSequence lacks $action"
  done
  table Property | grep -qx $'ALLUSERS\t1' || echo "not a per-machine install"
  table Property | grep -qx $'ProductVersion\t'"${FILE_VERSION%.0}" ||
    echo "ProductVersion is not ${FILE_VERSION%.0}"
}
# msiexec under Wine in a fresh prefix: installs the files, the start-menu
# entry and the PATH entry, velmora8-load runs by its bare name from another
# folder, and the uninstall takes all of them away again. (Wine puts the
# entry in the user's start menu although the install is per machine, and
# leaves a ';' at PATH's end on uninstall; Windows does neither.)
msi_under_wine() {
  local prefix folder environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
  prefix=$(mktemp -d)
  (
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    folder="$prefix/drive_c/Program Files/ZANDRIVOLT"
    menu() { find "$prefix/drive_c" -name ZANDRIVOLT.lnk | head -n 1; }
    path_value() { wine reg query "$environment" /v PATH 2>/dev/null | tr -d '\r'; }
    setsid wine wineboot -i >/dev/null 2>&1
    wine msiexec /i "$(winepath -w "$MSI")" /qn || echo "msiexec /i failed"
    for file in ZANDRIVOLT.exe loader/velmora8-load.exe packaging/LIESMICH.txt packaging/LIZENZ.txt; do
      cmp -s "$folder/$(basename "$file")" "$A/win32/$file" ||
        echo "installed: $(basename "$file") is missing or not the build's"
    done
    [ -n "$(menu)" ] || echo "installed: no start-menu entry"
    path_value | grep -qF 'C:\Program Files\ZANDRIVOLT' || echo "installed: the folder is not on PATH"
    wineserver -k 2>/dev/null || true
    wine cmd /c "cd /d C:\ && velmora8-load --version" 2>/dev/null | tr -d '\r' | grep -qx "velmora8-load $VERSION" ||
      echo "installed: velmora8-load does not run by its name from C:\\"
    wine msiexec /x "$(winepath -w "$MSI")" /qn || echo "msiexec /x failed"
    [ ! -e "$folder" ] || echo "uninstalled: $folder is still there"
    [ -z "$(menu)" ] || echo "uninstalled: the start-menu entry is still there"
    ! path_value | grep -qF 'ZANDRIVOLT' || echo "uninstalled: PATH still names the folder"
    wineserver -k 2>/dev/null || true
  )
  rm -rf "$prefix"
}
# An MSI's tables and streams, for comparing two MSIs by what they hold.
msi_content() {
  local table stream
  for table in $(msiinfo tables "$1" | LC_ALL=C sort); do
    echo "== table $table"
    msiinfo export "$1" "$table"
  done
  for stream in $(msiinfo streams "$1" | LC_ALL=C sort); do
    echo "== stream $stream $(msiinfo extract "$1" "$stream" | sha256sum)"
  done
}
# scripts/sign-release.sh with a throwaway self-made certificate on copies
# of both exes and the MSI: osslsigncode verify accepts each, the signed
# loader runs under Wine, and with the signatures removed the exes are A's
# bytes and the MSI holds A's tables and streams (so that the comparison of
# A and B holds for signed releases too).
signing() {
  local work file
  work=$(mktemp -d)
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=ZANDRIVOLT throwaway signing" \
    -addext extendedKeyUsage=codeSigning -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  cp "$A/win32/ZANDRIVOLT.exe" "$A/win32/loader/velmora8-load.exe" "$MSI" "$work/"
  "$ROOT/scripts/sign-release.sh" --cert "$work/cert.pem" --key "$work/key.pem" \
    "$work/ZANDRIVOLT.exe" "$work/velmora8-load.exe" "$work/$(basename "$MSI")" >/dev/null
  for file in ZANDRIVOLT.exe velmora8-load.exe "$(basename "$MSI")"; do
    osslsigncode verify -CAfile "$work/cert.pem" -in "$work/$file" 2>&1 | grep -qx 'Succeeded' ||
      echo "$file: osslsigncode verify does not succeed"
    osslsigncode remove-signature -in "$work/$file" -out "$work/unsigned-$file" >/dev/null 2>&1 ||
      echo "$file: the signature cannot be removed"
  done
  cmp -s "$work/unsigned-ZANDRIVOLT.exe" "$A/win32/ZANDRIVOLT.exe" ||
    echo "ZANDRIVOLT.exe without its signature is not the build's"
  cmp -s "$work/unsigned-velmora8-load.exe" "$A/win32/loader/velmora8-load.exe" ||
    echo "velmora8-load.exe without its signature is not the build's"
  msi_content "$work/unsigned-$(basename "$MSI")" >"$work/unsigned.content"
  msi_content "$MSI" >"$work/build.content"
  cmp -s "$work/unsigned.content" "$work/build.content" ||
    echo "the MSI without its signature does not hold the build's tables and streams"
  (
    export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    setsid wine wineboot -i >/dev/null 2>&1
    wine "$work/velmora8-load.exe" --version 2>/dev/null | tr -d '\r' | grep -qx "velmora8-load $VERSION" ||
      echo "the signed velmora8-load.exe does not run under Wine"
    wineserver -k 2>/dev/null || true
  )
  rm -rf "$work"
}
# What a release ships, in $A/release: the packages, the zip, the source
# archive, an SPDX SBOM of each (checked against SPDX 2.3's rules and
# Debian's SPDX lists), and SHA256SUMS of them all.
release_files() {
  local release="$A/release" file out
  rm -rf "$release"
  mkdir -p "$release"
  cp "$MAIN_DEB" "$DEMO_DEB" "$ZIP" "$MSI" "$release/"
  SOURCE_DATE_EPOCH=$epoch "$ROOT/scripts/make-source-archive.sh" --allow-changes "$release" >/dev/null
  python3 "$ROOT/packaging/sbom.py" "$MAIN_DEB" linux "$VERSION" "$epoch" \
    "$release/$(basename "$MAIN_DEB").spdx.json"
  python3 "$ROOT/packaging/sbom.py" "$DEMO_DEB" demo "$VERSION" "$epoch" \
    "$release/$(basename "$DEMO_DEB").spdx.json"
  python3 "$ROOT/packaging/sbom.py" "$ZIP" windows "$VERSION" "$epoch" \
    "$release/$(basename "$ZIP").spdx.json"
  python3 "$ROOT/packaging/sbom.py" "$MSI" windows "$VERSION" "$epoch" \
    "$release/$(basename "$MSI").spdx.json"
  python3 "$ROOT/packaging/sbom.py" "$release/zandrivolt-$VERSION.tar.xz" source "$VERSION" "$epoch" \
    "$release/zandrivolt-$VERSION.tar.xz.spdx.json"
  # The winget manifests of this release, checked against their schema's
  # rules and the files.
  local product
  product=$(msiinfo export "$MSI" Property | tr -d '\r' | sed -n 's/^ProductCode\t{\(.*\)}$/\1/p')
  mkdir -p "$release/winget"
  for file in "$ROOT"/packaging/winget/*.yaml.in; do
    sed -e "s/@VERSION@/$VERSION/g" -e "s/@MSI_VERSION@/${FILE_VERSION%.0}/g" \
      -e "s/@RELEASE_DATE@/$(date -u -d "@$epoch" +%F)/g" \
      -e "s/@MSI_SHA256@/$(sha256sum <"$MSI" | cut -d' ' -f1)/g" \
      -e "s/@ZIP_SHA256@/$(sha256sum <"$ZIP" | cut -d' ' -f1)/g" -e "s/@PRODUCT_CODE@/$product/g" \
      -e "s/@UPGRADE_CODE@/$(msiinfo export "$MSI" Property | tr -d '\r' | sed -n 's/^UpgradeCode\t{\(.*\)}$/\1/p')/g" \
      "$file" >"$release/winget/$(basename "${file%.in}")"
  done
  python3 "$ROOT/packaging/winget/check_manifests.py" "$release/winget" "$MSI" "$ZIP"
  (cd "$release" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
    xargs sha256sum >SHA256SUMS)
  out=$(cd "$release" && sha256sum --quiet -c SHA256SUMS 2>&1) || echo "$out"
  local pairs=()
  for file in "$release"/*.spdx.json; do pairs+=("$file=${file%.spdx.json}"); done
  python3 "$ROOT/packaging/check_sbom.py" /usr/share/nodejs/spdx-license-ids/index.json \
    /usr/share/nodejs/spdx-exceptions/index.json "${pairs[@]}"
}
same_bytes() {
  local file a b
  for file in "${shipped[@]}"; do
    a=$(sha256sum <"$A/$file" | cut -d' ' -f1)
    b=$(sha256sum <"$B/$file" | cut -d' ' -f1)
    if [ "$a" = "$b" ]; then
      echo "  $a  $file" >&3
    else
      echo "$file differs: A $a, B $b"
    fi
  done
}

checks=(
  "the .deb's Depends name Qt, libssl and libudev:depends_name_libraries"
  "zandrivolt-demo is optional and needs zandrivolt:demo_is_optional"
  "lintian on both packages: no error, no warning:lintian_clean"
  "hardening-check velmora8-load, velmora8-board:hardening_loader_and_board"
  "hardening-check ZANDRIVOLT (FORTIFY from its flags):hardening_window_program"
  "ZANDRIVOLT.exe: DYNAMICBASE, NXCOMPAT, no time stamp, imports, OS:window_exe"
  "velmora8-load.exe: the same, stripped, version, manifest:loader_exe"
  "the zip's file list:zip_file_list"
  "the MSI's tables (msiinfo): files, start menu, PATH:msi_tables"
  "the MSI under Wine: install, PATH, uninstall leaves nothing:msi_under_wine"
  "signed (throwaway certificate): verify, runs, unsigned = A:signing"
  "AppStream metainfo validates; desktop entry Keywords:appstream_and_desktop"
  "each archive in the exes' link maps has its notice:link_map_notices"
  "release/: SHA256SUMS, SPDX 2.3 SBOMs, winget manifests:release_files"
  "the zip's entries: dated in UTC, no uid/gid field:zip_entries"
  "the .debs' members: mode 0644, owner 0/0:deb_member_modes"
  "A and B (another user, umask, zone, locale, path, jobs) agree:same_bytes"
)
failed=0
report=$(mktemp)
hashes=$(mktemp)
trap 'rm -f "$report" "$hashes"' EXIT
printf '\n%-64s %s\n' "check" "result"
for entry in "${checks[@]}"; do
  name=${entry%:*}
  check=${entry##*:}
  "$check" >"$report" 2>&1 3>>"$hashes" || echo "the check itself failed" >>"$report"
  if [ -s "$report" ]; then
    printf '%-64s %s\n' "$name" FAIL
    sed 's/^/    /' "$report"
    failed=1
  else
    printf '%-64s %s\n' "$name" ok
  fi
done
echo
echo "SHA-256 of the shipped files, the same in both builds:"
cat "$hashes"
ls -l "$MAIN_DEB" "$DEMO_DEB" "$ZIP" "$MSI" "$A/win32/ZANDRIVOLT.exe" "$A/win32/loader/velmora8-load.exe"
exit "$failed"
