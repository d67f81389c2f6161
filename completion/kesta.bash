# bash completion for kesta, pl790-sim and kesta-pxl: their options, the values those take (files,
# directories, serial devices, a choice), and kesta's port.
#
# The options are read from the program's own --help, so that a new option is offered as soon
# as the program has it: each line "  -t, --trace=FILE  text" (or "  --png FILE  text") gives a
# long name, its short one and the kind of value (FILE, DIR, PORT, or choices written a|b).
# A command of the program ("pl790-sim replay|decode ..." in its usage) has its own --help.

_kesta_serial_devices() {
  local device
  for device in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
    [[ -e $device ]] && printf '%s\n' "$device"
  done
}

# Lines "LONG VALUE SHORT" for the options of program $1, or of its command $2 (VALUE and
# SHORT may be empty). An option's line is indented by at most six blanks; deeper lines go on
# with the text above them, even where one starts with an option's name.
_kesta_options() {
  "$1" ${2:+"$2"} --help 2>/dev/null |
    sed -n 's/^ \{2,6\}\(-\([a-zA-Z]\), \)\{0,1\}\(--[a-zA-Z0-9-]*\)\([= ]\([^ ]\{1,\}\)\)\{0,1\}.*$/\3 \5 \2/p'
}

# The commands of program $1, from a usage line "       PROGRAM replay|decode ...".
_kesta_commands() {
  local name=${1##*/}
  "$1" --help 2>/dev/null |
    sed -n "s/^ *\(Usage: \)\{0,1\}${name//./\\.} \([a-z][a-z]*\(|[a-z][a-z]*\)*\) .*$/\2/p" |
    tr '|' ' '
}

_kesta_complete() {
  local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # The option whose value is being typed: "--opt=VALUE" (bash splits the word at '=') or
  # "--opt VALUE" / "-o VALUE".
  local option=
  if [[ $cur == = ]]; then
    option=$prev
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*}
    cur=${cur#*=}
  elif [[ $prev == -* ]]; then
    option=$prev
  fi

  # The command, when the program has commands and the first word names one.
  local commands command=
  commands=$(_kesta_commands "$program")
  if ((COMP_CWORD > 1)) && [[ " $commands " == *" ${COMP_WORDS[1]} "* ]]; then
    command=${COMP_WORDS[1]}
  fi

  local long value short kind= longs=()
  while read -r long value short; do
    longs+=("$long")
    if [[ -n $option && -n $value && ($option == "$long" || $option == "-$short") ]]; then
      kind=$value
    fi
  done < <(_kesta_options "$program" "$command")

  if [[ -n $kind ]]; then
    case $kind in
      FILE)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        ;;
      DIR)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        ;;
      PORT)
        _kesta_complete_port
        ;;
      *\|*)
        mapfile -t COMPREPLY < <(compgen -W "${kind//|/ }" -- "$cur")
        ;;
    esac
    return 0
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${longs[*]}" -- "$cur")
    return 0
  fi
  if [[ -n $command ]]; then
    # A command's operand is a file (pl790-sim's TRACE).
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  elif [[ -n $commands ]] && ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
  elif [[ ${program##*/} == kesta ]]; then
    _kesta_complete_port
  fi
  return 0
}

# A serial device, or any file once the word names none (a pty such as /dev/pts/7).
_kesta_complete_port() {
  mapfile -t COMPREPLY < <(compgen -W "$(_kesta_serial_devices)" -- "$cur")
  if ((${#COMPREPLY[@]} == 0)); then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

complete -F _kesta_complete kesta pl790-sim kesta-pxl
