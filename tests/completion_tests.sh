#!/usr/bin/env bash
# The bash completion of velmora8-load: each case is the command line typed
# so far and the completions it must offer, in a folder made for the test
# with firmware files and a folder of stable names (VELMORA8_SERIAL_BY_ID).
#   completion_tests.sh path/to/velmora8-load.bash
set -uo pipefail
shopt -s extglob
# shellcheck disable=SC1090
source "$1" || exit 1
loader=${2:+$(realpath "$2")}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir images by-id
touch Velmora8.hex rev-c.HEX notes.txt images/old.hex
ln -s /dev/null by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0
ln -s /nowhere by-id/usb-Prolific_gone-if00-port0  # a pulled adapter's link
export VELMORA8_SERIAL_BY_ID=$work/by-id

failures=0
# expect "words typed, the last being completed" "completions, sorted, one space apart"
expect() {
    read -r -a COMP_WORDS <<<"$1"
    [[ $1 == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _velmora8_load
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
    if [[ $got != "$2" ]]; then
        echo "FAIL: '$1'"
        echo "  expected: $2"
        echo "  got:      $got"
        failures=$((failures + 1))
    fi
}

expect "velmora8-load --c" "--check-only --count"
expect "velmora8-load --a" "--allow-reload --ask-serial"
expect "velmora8-load --ser" "--serial-pattern"
expect "velmora8-load --q" "--quiet"
expect "velmora8-load --re" "--repeat"
expect "velmora8-load --port a" "auto"
expect "velmora8-load -p CO" "COM1 COM2"
expect "velmora8-load --port $work/by-id/" "$work/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
expect "velmora8-load --file " "Velmora8.hex by-id images rev-c.HEX"
expect "velmora8-load --file images/" "images/old.hex"
expect "velmora8-load --log n" "notes.txt"
expect "velmora8-load --tag st" "station="
expect "velmora8-load --wait " ""
expect "velmora8-load --repeat --count 3 --v" "--verbose --version"
expect "velmora8-load --list --j" "--json"

# Every option the loader's --help names is offered (the loader given as the
# second argument, when it is).
if [[ -n $loader ]]; then
    COMP_WORDS=(velmora8-load --)
    COMP_CWORD=1
    _velmora8_load
    offered=" ${COMPREPLY[*]} "
    for option in $("$loader" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        if [[ $offered != *" $option "* ]]; then
            echo "FAIL: --help names $option, the completion does not offer it"
            failures=$((failures + 1))
        fi
    done
fi

((failures == 0)) && echo "all completion cases passed"
exit $((failures > 0))
