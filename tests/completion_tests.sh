#!/usr/bin/env bash
# The bash completion of velmora8-load: each case is the command line typed
# so far and the completions it must offer, in a folder made for the test
# with firmware files and a folder of stable names (VELMORA8_SERIAL_BY_ID);
# then as bash completes on a terminal, names with spaces and folders.
#   completion_tests.sh path/to/velmora8-load.bash
set -uo pipefail
shopt -s extglob
# shellcheck disable=SC1090
source "$1" || exit 1
completion=$(realpath "$1")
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
expect "velmora8-load --a" "--after-board --allow-reload --ask-serial"
expect "velmora8-load --ser" "--serial-pattern"
expect "velmora8-load --q" "--quiet"
expect "velmora8-load --re" "--repeat --report"
expect "velmora8-load --port a" "auto"
expect "velmora8-load -p CO" "COM1 COM2"
expect "velmora8-load --port $work/by-id/" "$work/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
expect "velmora8-load --file " "Velmora8.hex by-id images rev-c.HEX"
expect "velmora8-load --file images/" "images/old.hex"
expect "velmora8-load --log n" "notes.txt"
expect "velmora8-load --verify-log n" "notes.txt"
expect "velmora8-load --report n" "notes.txt"
expect "velmora8-load --report a.log --by h" "host"
expect "velmora8-load --report a.log --since " ""
expect "velmora8-load --tag st" "station="
expect "velmora8-load --wait " ""
expect "velmora8-load --repeat --count 3 --v" "--verbose --verify-log --version"
expect "velmora8-load --list --js" "--json"

# Every option the loader's --help names is offered (the loader given as the
# second argument, when it is).
if [[ -n $loader ]]; then
    COMP_WORDS=(velmora8-load --)
    COMP_CWORD=1
    _velmora8_load
    offered=" ${COMPREPLY[*]} "
    for option in $("$loader" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
        if [[ $offered != *" $option "* ]]; then
            echo "FAIL: --help names $option, the completion does not offer it"
            failures=$((failures + 1))
        fi
    done
fi

# As bash completes on a terminal: an interactive bash on a pseudo-terminal
# gets the line typed up to a Tab, then Enter; velmora8-load there is a
# function that prints each argument it gets in <>, so a name bash left
# unquoted shows as two arguments, a folder without its "/" as the bare name.
touch "with space.hex" "notes of today.txt"
terminal_cases=$(python3 - "$completion" "$work" <<'PYTHON'
import os, pty, select, sys, time

completion, folder = sys.argv[1], sys.argv[2]
cases = [
    ("velmora8-load --file wi", ["--file", "with space.hex"]),
    ("velmora8-load --file ima", ["--file", "images/"]),
    ("velmora8-load --log notes\\ o", ["--log", "notes of today.txt"]),
]
environment = dict(os.environ, TERM="dumb", INPUTRC="/dev/null", PS1="$ ", HISTFILE="/dev/null")
pid, fd = pty.fork()
if pid == 0:
    os.chdir(folder)
    os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], environment)

seen = b""
def until(mark, seconds=10):
    global seen
    deadline = time.monotonic() + seconds
    while mark not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        try:
            seen += os.read(fd, 4096)
        except OSError:
            return None
    before, _, seen = seen.partition(mark)
    return before

def say(text):
    os.write(fd, text.encode())

say("shopt -s extglob; source '%s'; velmora8-load() { printf '<%%s>\\n' \"$@\"; }; "
    "complete -p velmora8-load >/dev/null && echo RE''ADY\n" % completion)
if until(b"\nREADY") is None:
    print("FAIL: the interactive bash did not start with the completion")
    sys.exit(0)
for typed, expected in cases:
    say(typed + "\t\n" + "echo DO''NE\n")
    out = until(b"\nDONE")
    if out is None:
        print(f"FAIL: '{typed}<Tab>': no end seen")
        continue
    got = [line[1:-1] for line in out.decode(errors="replace").replace("\r", "").split("\n")
           if line.startswith("<") and line.endswith(">")]
    if got != expected:
        print(f"FAIL: '{typed}<Tab>' on a terminal")
        print(f"  expected the arguments: {expected}")
        print(f"  got:                    {got}")
say("exit\n")
os.waitpid(pid, 0)
PYTHON
)
if [[ -n $terminal_cases ]]; then
    echo "$terminal_cases"
    failures=$((failures + $(grep -c '^FAIL' <<<"$terminal_cases")))
fi

((failures == 0)) && echo "all completion cases passed"
exit $((failures > 0))
