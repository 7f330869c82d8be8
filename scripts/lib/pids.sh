# Signalling recorded processes safely: a process number is handed out again once its process has
# ended, so a number kept in a file is signalled only while the same process (same start time) holds it.
#   record_pid FILE PID      write "PID START" to FILE
#   signal_recorded FILE [SIGNAL]   signal the recorded process if it is still the one recorded
#   recorded_alive FILE      true while the recorded process lives

# Start time of a process in clock ticks since boot (field 22 of /proc/PID/stat).
proc_start() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  # shellcheck disable=SC2086
  set -- $stat
  echo "${20}"
}

record_pid() {
  echo "$2 $(proc_start "$2")" >"$1"
}

recorded_alive() {
  local pid="" start=""
  # A file written without a final newline still gives its values.
  read -r pid start <"$1" 2>/dev/null || true
  [ -n "$pid" ] && [ -n "$start" ] && [ "$(proc_start "$pid")" = "$start" ]
}

signal_recorded() {
  local pid="" start=""
  read -r pid start <"$1" 2>/dev/null || true
  if recorded_alive "$1"; then kill -s "${2:-TERM}" "$pid" 2>/dev/null || true; fi
  return 0
}
