# shellcheck shell=bash
# Reading the hand-over log, ~/Library/Logs/Folioswitch/folioswitch.log:
# what the bundle's road wrote for each document. The one place that knows
# the program's lines; tests/check_on_mac_test.py feeds it lines that the
# program's own road wrote. Sourced; bash 3.2.
#
# It reads nothing of the script that sources it, only $HOME; it sets log,
# the log's path, which the other parts and the script read.
#
# Each line is "YYYY/MM/DD HH:MM:SS " and one line of the road:
#   File: PATH                                     a document read
#   error reading file 'PATH': CAUSE               a document not read
#   Found application: APP                         the release chosen
#   Successfully launched!                         its `open` started
#   open of 'PATH': CAUSE                          that `open` failed
#   open of 'PATH': still running                  or was left to run
#   cannot receive the documents handed over: ...  no documents at all

log=$HOME/Library/Logs/Folioswitch/folioswitch.log

# size_of file: its size in bytes, 0 when it is missing.
size_of() {
  if [ -f "$1" ]; then wc -c <"$1" | tr -d ' '; else echo 0; fi
}

# inode_of file: its inode number, nothing when it is missing.
inode_of() {
  # The inode number is the first word, whatever the name holds.
  # shellcheck disable=SC2012
  if [ -f "$1" ]; then ls -di "$1" | awk '{ print $1 }'; fi
}

# log_mark: where the log ends now, as "size inode", for log_since.
log_mark() {
  echo "$(size_of "$log") $(inode_of "$log")"
}

# log_since MARK: what the log gained after MARK. When the bundle has moved
# a big log aside in the meantime (folioswitch.log.1), the rest of the old
# one and the whole new one.
log_since() {
  local size=${1%% *} inode=${1#* }
  if [ -n "$inode" ] && [ "$(inode_of "$log.1")" = "$inode" ]; then
    tail -c +"$((size + 1))" "$log.1"
    cat "$log" 2>/dev/null
  elif [ -n "$inode" ] && [ "$(inode_of "$log")" != "$inode" ]; then
    cat "$log" 2>/dev/null
  else
    tail -c +"$((size + 1))" "$log" 2>/dev/null
  fi
}

# log_lines text pattern: the lines of the log text holding the fixed
# string `pattern`.
log_lines() {
  printf '%s\n' "$1" | grep -F -e "$2"
}

# log_read text name: how many times the log text shows the document named
# `name` (the last part of its path) read.
log_read() {
  log_lines "$1" "File: " | grep -c -F "/$2"
}

# log_refused text name: the failure lines of the document named `name`:
# it was handed over, and the road could not read it.
log_refused() {
  log_lines "$1" "error reading file '" | grep -F "/$2'"
}

# log_roads text name: how many roads of the document named `name` the log
# text shows, read or refused.
log_roads() {
  echo $(($(log_read "$1" "$2") + $(log_refused "$1" "$2" | grep -c .)))
}

# log_road text name: the lines of the roads of the document named `name`
# (the last part of its path), without their times: each from its "File:"
# line to the next document's.
log_road() {
  printf '%s\n' "$1" | awk -v name="/$2" '
    index($0, "File: ") || index($0, "error reading file") {
      mine = index($0, "File: ") && substr($0, length($0) - length(name) + 1) == name
    }
    mine { sub(/^[0-9]+\/[0-9]+\/[0-9]+ [0-9:]+ /, ""); print }'
}

# log_release text name: the application the road chose for the document
# named `name`, from the "Found application:" line after its "File:" line.
log_release() {
  log_road "$1" "$2" | sed -n 's/^Found application: //p' | head -n 1
}

# log_launched_app text name: the application the road of the document
# named `name` started: its "Found application:" line, then "Successfully
# launched!"; nothing when the road did not get that far.
log_launched_app() {
  log_road "$1" "$2" | awk '
    sub(/^Found application: /, "") { app = $0; next }
    $0 == "Successfully launched!" && app != "" { print app; exit }'
}

# log_launched text: whether a road of the text started its `open`.
log_launched() {
  log_lines "$1" "Successfully launched!" >/dev/null
}

# log_open_failed text name: the line saying the `open` started for the
# document named `name` failed; nothing when it did not.
log_open_failed() {
  log_lines "$1" "open of '" | grep -F "/$2': " | grep -v -F "': still running"
}

# log_open_running text name: whether the `open` started for the document
# was still running when the road stopped waiting for it.
log_open_running() {
  log_lines "$1" "/$2': still running" >/dev/null
}

# log_no_events text: whether the bundle could not receive documents.
log_no_events() {
  log_lines "$1" "cannot receive the documents handed over" >/dev/null
}

# log_no_indesign text: whether the road found no InDesign at all.
log_no_indesign() {
  log_lines "$1" "No InDesign versions found" >/dev/null
}
