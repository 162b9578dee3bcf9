# Bash completion for velmora8-load, installed as
# share/bash-completion/completions/velmora8-load.
# Ports: auto, COM1 and COM2, the stable names of USB serial adapters
# (/dev/serial/by-id, or the folder VELMORA8_SERIAL_BY_ID names) and the
# serial devices; files for --file, --log, --verify-log, --report and --html;
# the usual keys for --by. Nothing is opened or probed.

_velmora8_load() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local previous=
    ((COMP_CWORD > 0)) && previous=${COMP_WORDS[COMP_CWORD - 1]}
    local options="--port --file --no-check --check-only --log --json --list --wait --repeat
        --count --ask-serial --tag --quiet --verbose --help --version
        --expect-sha256 --job --job-key --expect-reply --serial-pattern --before-board
        --after-board --hook-timeout
        --log-follow-links --verify-log
        --report --by --since --until --html
        --allow-reload --bell"
    COMPREPLY=()
    case $previous in
    -p | --port)
        local folder=${VELMORA8_SERIAL_BY_ID:-/dev/serial/by-id}
        local ports=(auto COM1 COM2)
        local device
        for device in "$folder"/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
            [[ -e $device ]] && ports+=("$device")
        done
        local IFS=$'\n'
        mapfile -t COMPREPLY < <(compgen -W "${ports[*]}" -- "$cur")
        return
        ;;
    -f | --file)
        # Firmware files, and folders to look in. As file names, bash quotes
        # them (a space stays in the one word) and ends a folder with "/".
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -X '!*.@(hex|HEX)' -- "$cur"; compgen -d -- "$cur")
        return
        ;;
    --log | --verify-log | --report | --html)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --job)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -X '!*.json' -- "$cur"; compgen -d -- "$cur")
        return
        ;;
    --job-key)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -X '!*.pem' -- "$cur"; compgen -d -- "$cur")
        return
        ;;
    --expect-sha256 | --expect-reply | --serial-pattern | --before-board | --after-board | \
        --hook-timeout)
        return  # the operator's own text
        ;;
    --tag)
        mapfile -t COMPREPLY < <(compgen -W "station= operator= order=" -- "$cur")
        compopt -o nospace 2>/dev/null
        return
        ;;
    --wait | --count)
        return  # a number
        ;;
    --by)
        mapfile -t COMPREPLY < <(compgen -W "host port station operator order" -- "$cur")
        return
        ;;
    --since | --until)
        return  # a time
        ;;
    --serial-pattern)
        return  # a regular expression
        ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}
complete -F _velmora8_load velmora8-load
