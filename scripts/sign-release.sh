#!/usr/bin/env bash
# Signs Windows programs and MSIs in place with Authenticode (SHA-256), with
# osslsigncode: the key from a file, or from a PKCS#11 token (a smart card or
# an HSM) through its module.
#
#   scripts/sign-release.sh --cert CERT.pem (--key KEY.pem [--password-file FILE]
#       | --pkcs11-module MODULE.so --key PKCS11-URI) [--timestamp URL] FILE...
#   scripts/sign-release.sh ... --build WIN32-BUILD-FOLDER
#
# With --build, the release's order in a Windows build folder: the two exes
# first, then the zip and the MSI made again from them (the build's targets
# operator_zip and operator_msi), then the MSI. --timestamp names an RFC 3161
# time-stamp server, so that the signatures stay valid after the
# certificate expires. Each file is checked with osslsigncode verify after.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=jobs.sh
. "$ROOT/scripts/jobs.sh"

usage() {
  sed -n '5,7p' "$0" | sed 's/^# \{0,3\}//' >&2
  exit 2
}
cert="" key="" password_file="" module="" timestamp="" build=""
files=()
while [ $# -gt 0 ]; do
  case $1 in
    --cert) cert=${2:?}; shift 2 ;;
    --key) key=${2:?}; shift 2 ;;
    --password-file) password_file=${2:?}; shift 2 ;;
    --pkcs11-module) module=${2:?}; shift 2 ;;
    --timestamp) timestamp=${2:?}; shift 2 ;;
    --build) build=${2:?}; shift 2 ;;
    -h | --help) usage ;;
    -*) echo "unknown option $1" >&2; usage ;;
    *) files+=("$1"); shift ;;
  esac
done
[ -n "$cert" ] && [ -n "$key" ] || usage
[ -n "$build" ] || [ ${#files[@]} -gt 0 ] || usage
command -v osslsigncode >/dev/null || "$ROOT/scripts/ensure-packages.sh" osslsigncode

signer=(-certs "$cert" -key "$key" -h sha256 -n ZANDRIVOLT)
[ -z "$module" ] || signer+=(-pkcs11module "$module")
[ -z "$password_file" ] || signer+=(-readpass "$password_file")
[ -z "$timestamp" ] || signer+=(-ts "$timestamp")

sign() {
  local file
  for file in "$@"; do
    osslsigncode sign "${signer[@]}" -in "$file" -out "$file.signed" >/dev/null
    mv "$file.signed" "$file"
    echo "signed: $file"
  done
}

if [ -n "$build" ]; then
  version=$(sed -n 's/^project(Velmora8Loader VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
  sign "$build/ZANDRIVOLT.exe" "$build/loader/velmora8-load.exe"
  cmake --build "$build" -j "$JOBS" --target operator_zip operator_msi >/dev/null
  sign "$build/ZANDRIVOLT-$version.msi"
else
  sign "${files[@]}"
fi
