# shellcheck shell=bash
# What every part of check-on-mac shares: messages, the names it prints,
# the checks' outcomes and the verdict. Sourced first; bash 3.2.
#
# It reads nothing of the script that sources it. The outcomes are its own
# (checks, failures, counts_pass, counts_other, finderUnconfirmed,
# couldNotRun, interrupted, pending); the script sets interrupted when a
# signal ends it, and reads checks, and status once verdict has set it.

# say words...: one line for the person, its names escaped (esc).
say() {
  esc "$*"
  echo
}

# err words...: a line on standard error.
err() {
  echo "check-on-mac: $(esc "$*")" >&2
}

# esc text: the text with its control bytes (C0, DEL and C1, as UTF-8 or
# alone) written as escapes, \x1b and the like, as `ls` shows a name on a
# terminal: a name cannot move the cursor, clear the screen or make a line
# of its own. A backslash stays as it is.
esc() {
  local LC_ALL=C
  local s=$1 out="" c n i=0 len
  case $s in
    *[$'\001'-$'\037'$'\177'-$'\237']*) ;;
    *) printf '%s' "$s"; return ;;
  esac
  len=${#s}
  while [ "$i" -lt "$len" ]; do
    c=${s:i:1}
    n=$(byte "$c")
    if [ "$n" -lt 32 ] || [ "$n" -eq 127 ] || { [ "$n" -ge 128 ] && [ "$n" -le 159 ]; }; then
      printf -v c '\\x%02x' "$n"
    elif [ "$n" -eq 194 ] && [ "$(byte "${s:i+1:1}")" -ge 128 ] &&
      [ "$(byte "${s:i+1:1}")" -le 159 ]; then
      printf -v c '\\xc2\\x%02x' "$(byte "${s:i+1:1}")"
      i=$((i + 1))
    elif [ "$n" -ge 192 ]; then
      # A character of several bytes: its continuation bytes are no C1.
      while [ $((i + 1)) -lt "$len" ] && n=$(byte "${s:i+1:1}") &&
        [ "$n" -ge 128 ] && [ "$n" -le 191 ]; do
        c=$c${s:i+1:1}
        i=$((i + 1))
      done
    fi
    out=$out$c
    i=$((i + 1))
  done
  printf '%s' "$out"
}

# byte c: the value of the byte c (0 for none).
byte() {
  local LC_ALL=C n
  printf -v n '%d' "'${1:-}"
  if [ "$n" -lt 0 ]; then n=$((n + 256)); fi
  echo "$n"
}

# need_cmd name: the command must be there, or the check cannot run.
need_cmd() {
  command -v "$1" >/dev/null 2>&1 || could_not_run "it needs $1, which is missing"
}

# ensure command...: runs it; when it fails, the check cannot run.
ensure() {
  "$@" || could_not_run "$(esc "$*") failed"
}

# The outcomes so far: the lines of the summary, and what decides the
# status.
checks=""
failures=0
counts_pass=0
counts_other=0
finderUnconfirmed=""
couldNotRun=""
interrupted=no
# The stages still ahead, one a line, for a run that stops early.
pending=""

# plan stages...: the stages of the run, in order.
plan() {
  local s
  for s in "$@"; do pending="$pending$s
"; done
}

# begin stage: says the stage has begun; it leaves the list of those not
# run once it ends (finish).
begin() {
  echo
  echo "== $1"
}

# finish stage: the stage has run.
finish() {
  pending=$(printf '%s' "$pending" | grep -v -x -F "$1")
  if [ -n "$pending" ]; then pending="$pending
"; fi
}

# record OUTCOME what [detail]: notes one check's outcome, where OUTCOME is
# PASS, FAIL, NOT APPLICABLE, COULD NOT TELL or SKIPPED.
record() {
  local line
  line=$(esc "$1: $2${3:+ ($3)}")
  checks="$checks$line
"
  echo "$line"
  case $1 in
    PASS) counts_pass=$((counts_pass + 1)) ;;
    FAIL) failures=$((failures + 1)) ;;
    *) counts_other=$((counts_other + 1)) ;;
  esac
}

# record_finder OUTCOME what [detail]: a check of the Finder road, which is
# confirmed only when every one of them passes.
record_finder() {
  record "$@"
  if [ "$1" != PASS ]; then finderUnconfirmed="$finderUnconfirmed$(esc "$2")
"; fi
}

# check what command...: runs the command; PASS when it succeeds.
check() {
  local what=$1
  shift
  if "$@"; then record PASS "$what"; else record FAIL "$what"; fi
}

# could_not_run reason: the check cannot go on; ends the run with status 2.
could_not_run() {
  couldNotRun=$1
  err "could not run: $1"
  exit 2
}

# The statuses: a failed check outranks an interruption, which outranks a
# check that could not run, which outranks a Finder road not confirmed.
STATUS_FAILED=1
STATUS_COULD_NOT_RUN=2
STATUS_NOT_CONFIRMED=3
STATUS_INTERRUPTED=130

# verdict: the closing lines, to standard output; sets `status`.
verdict() {
  status=0
  if [ -n "$finderUnconfirmed" ]; then
    status=$STATUS_NOT_CONFIRMED
  fi
  if [ -n "$couldNotRun" ]; then
    status=$STATUS_COULD_NOT_RUN
    echo "check-on-mac: could not run: $(esc "$couldNotRun")"
  fi
  if [ "$interrupted" = yes ]; then
    status=$STATUS_INTERRUPTED
    echo "check-on-mac: interrupted"
  fi
  if [ -n "$pending" ] && { [ "$interrupted" = yes ] || [ -n "$couldNotRun" ]; }; then
    echo "Not run:"
    printf '%s' "$pending" | sed 's/^/  /'
  fi
  if [ "$failures" -gt 0 ]; then
    status=$STATUS_FAILED
    echo "check-on-mac: $failures check(s) failed"
  fi
  if [ -n "$finderUnconfirmed" ] || [ -n "$pending" ]; then
    echo "check-on-mac: Finder road not confirmed ($counts_pass passed, $failures failed, $counts_other neither)"
    if [ -n "$finderUnconfirmed" ]; then
      echo "Not a PASS on the Finder road:"
      printf '%s' "$finderUnconfirmed" | sed 's/^/  /'
    fi
  else
    echo "check-on-mac: confirmed: every check passed ($counts_pass)"
  fi
}
