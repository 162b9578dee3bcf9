#!/bin/sh
# The loader's layers, read from its sources: bottom to top os, options,
# report, job and main.cpp. A file may include its own layer and the layers
# below it (a file of os/, os/linux/ or os/win32/ only os/); a file of
# os/linux/ or os/win32/ is named by the build alone and by the files of its
# own folder (its helpers), never by another source; every folder has its
# README.md. Each fault is named on standard error with its file, and the
# check fails.
#   layers_test.sh LOADER_FOLDER
#   layers_test.sh --self-test LOADER_FOLDER
# The self-test plants one fault of each kind into a copy of the folder and
# fails unless the check finds each, by its file, and passes the copy as
# it was.
set -eu

# Sets rank to the layer's place, bottom 0.
rank_of() {
  case $1 in
    os) rank=0 ;;
    options) rank=1 ;;
    report) rank=2 ;;
    job) rank=3 ;;
    *) rank=4 ;;  # main.cpp and whatever else stands at the top
  esac
}

# Checks the folder; prints each fault, returns 1 when there is one.
check() {
  top=$1
  faults=0
  for folder in $(cd "$top" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort); do
    if [ ! -s "$top/$folder/README.md" ]; then
      echo "loader/$folder: no README.md saying what it does and what it may use" >&2
      faults=1
    fi
  done
  for file in $(cd "$top" && find . -type f \( -name '*.cpp' -o -name '*.h' \) |
                sed 's|^\./||' | LC_ALL=C sort); do
    case $file in
      */*) layer=${file%%/*} ;;
      *) layer=main ;;
    esac
    case $file in
      os/linux/*) system=os/linux ;;
      os/win32/*) system=os/win32 ;;
      *) system= ;;
    esac
    rank_of "$layer"
    own=$rank
    includes=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' \
               "$top/$file")
    for include in $includes; do
      case $include in
        os/* | options/* | report/* | job/*) ;;
        *) continue ;;  # the engine, a system header
      esac
      target=${include%%/*}
      rank_of "$target"
      if [ "$rank" -gt "$own" ]; then
        echo "loader/$file: includes $include, of $target, above $layer" >&2
        faults=1
      fi
    done
    # A per-system file by its name, outside its own folder.
    named=$(grep -oE 'os/(linux|win32)/[A-Za-z0-9_.-]*\.(cpp|h)' "$top/$file" || true)
    for name in $named; do
      [ -n "$system" ] && [ "${name#"$system"/}" != "$name" ] && continue
      echo "loader/$file: names $name, which only the build names" >&2
      faults=1
    done
  done
  return $faults
}

if [ "${1:-}" != --self-test ]; then
  check "$1"
  exit
fi

source=$2
work=$(mktemp -d -t velmora8-layers.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0

# Runs the check on a fresh copy after plant (a command run in the copy);
# it must fail and name expected.
expect_fault() {
  rm -rf "$work/loader"
  cp -R "$source" "$work/loader"
  (cd "$work/loader" && eval "$2")
  if check "$work/loader" 2>"$work/said"; then
    echo "self-test $1: the check passed" >&2
    failed=1
  elif ! grep -qF "$3" "$work/said"; then
    echo "self-test $1: the check did not say \"$3\":" >&2
    cat "$work/said" >&2
    failed=1
  fi
}

rm -rf "$work/loader"
cp -R "$source" "$work/loader"
if ! check "$work/loader"; then
  echo "self-test: the copy as it was does not pass" >&2
  failed=1
fi
expect_fault UpwardInclude \
  'printf "#include \"job/board_run.h\"\n" >>report/events.cpp' \
  'loader/report/events.cpp: includes job/board_run.h, of job, above report'
expect_fault OptionsUsingTexts \
  'printf "#include \"report/loader_texts.h\"\n" >>options/options.cpp' \
  'loader/options/options.cpp: includes report/loader_texts.h'
expect_fault SystemFileUsingTheJob \
  'printf "#include \"job/auto_port.h\"\n" >>os/linux/port_list_linux.cpp' \
  'loader/os/linux/port_list_linux.cpp: includes job/auto_port.h, of job, above os'
expect_fault SeamHeaderUsingTheReport \
  'printf "#include \"report/events.h\"\n" >>os/hooks.h' \
  'loader/os/hooks.h: includes report/events.h'
expect_fault SystemFileIncludedElsewhere \
  'printf "#include \"os/linux/write_all_linux.h\"\n" >>job/station.cpp' \
  'loader/job/station.cpp: names os/linux/write_all_linux.h'
expect_fault OtherSystemsHelper \
  'printf "#include \"os/win32/write_all_win32.h\"\n" >>os/linux/hooks_linux.cpp' \
  'loader/os/linux/hooks_linux.cpp: names os/win32/write_all_win32.h'
expect_fault SystemFileNamedInAComment \
  'printf "// see os/win32/hooks_win32.cpp\n" >>os/hooks.h' \
  'loader/os/hooks.h: names os/win32/hooks_win32.cpp'
expect_fault NoReadme 'rm job/README.md' 'loader/job: no README.md'
expect_fault EmptyReadme ': >os/linux/README.md' 'loader/os/linux: no README.md'
exit $failed
