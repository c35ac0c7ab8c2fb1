# shellcheck shell=bash
# The hand-over road without a person: documents handed to the bundle
# through Launch Services, as the Finder hands them, and what the log then
# says. check-on-mac's unattended part and the macOS workflow's Finder road
# (scripts/mac-road) are this code. Sourced after common.sh, log.sh and
# launch.sh, whose functions it calls (say; log_mark, log_since, log_read,
# log_refused, log_roads, log_open_failed, log_no_events; instances,
# now_ms), with their $log and $waitSeconds; bash 3.2.
#
# From the script that sources it, it reads:
#   bundle   the bundle the documents go to
#   sample   the sample document, which not_a_document copies
# It sets roadText, roadOpen and roadStarted (hand_over, await_roads), which
# the script reads.

# not_a_document path: a copy of the sample that is no InDesign document:
# its first bytes, where a document's kind is written, say so in words.
not_a_document() {
  cp "$sample" "$1" &&
    printf 'This is no InDesign document.\n' | dd of="$1" conv=notrunc 2>/dev/null
}

# hand_over how documents...: hands the documents over in one go, `how`
# being "open -a" (to $bundle) or "open" (to the default application for
# them). Then waits, saying so, until the log shows a road of each and no
# Folioswitch runs, at most $waitSeconds. Sets roadText (what the log
# gained), roadOpen (what `open` said) and roadStarted (when `open` was
# called, in ms). False when `open` failed.
hand_over() {
  local how=$1 since
  shift
  since=$(log_mark)
  roadStarted=$(now_ms)
  roadText=""
  if [ "$how" = "open -a" ]; then
    roadOpen=$(open -a "$bundle" "$@" 2>&1) || return 1
  else
    roadOpen=$(open "$@" 2>&1) || return 1
  fi
  await_roads "$since" "$@"
}

# await_roads mark documents...: waits, saying so, until the log from
# `mark` on shows a road of each document and no Folioswitch runs, at most
# $waitSeconds; sets roadText to what the log gained.
await_roads() {
  local since=$1 i=0 all doc
  shift
  say "Waiting for the log to show the road of each document (at most $waitSeconds s)..."
  while :; do
    roadText=$(log_since "$since")
    all=yes
    for doc in "$@"; do
      if [ "$(log_roads "$roadText" "${doc##*/}")" -lt 1 ]; then all=no; fi
    done
    if [ "$all" = yes ] && [ -z "$(instances)" ]; then break; fi
    if [ "$i" -ge "$waitSeconds" ]; then break; fi
    sleep 1
    i=$((i + 1))
  done
}

# show_road: the log lines of the last hand-over, indented.
show_road() {
  say "The log, $log, meanwhile:"
  if [ -n "$roadText" ]; then
    printf '%s\n' "$roadText" | sed 's/^/  /'
  else
    echo "  (nothing)"
  fi
}

# road_refused_outcome documents...: why the last hand-over of these documents,
# none of which is an InDesign document, did not take its road; nothing
# when each reached Folioswitch and gave its failure line.
road_refused_outcome() {
  local doc missing=""
  if log_no_events "$roadText"; then
    echo "the bundle could not receive the documents; see the log"
    return
  fi
  for doc in "$@"; do
    if [ -z "$(log_refused "$roadText" "${doc##*/}")" ]; then missing="$missing ${doc##*/}"; fi
  done
  if [ -n "$missing" ]; then echo "the log shows no failure line for$missing"; fi
}

# road_read_outcome documents...: why the last hand-over of these InDesign
# documents did not take its road; nothing when the log shows each read,
# and its `open` did not fail.
road_read_outcome() {
  local doc name missing="" failed=""
  if log_no_events "$roadText"; then
    echo "the bundle could not receive the documents; see the log"
    return
  fi
  for doc in "$@"; do
    name=${doc##*/}
    if [ "$(log_read "$roadText" "$name")" -lt 1 ]; then
      missing="$missing $name"
    elif [ -n "$(log_open_failed "$roadText" "$name")" ]; then
      failed="$failed $name"
    fi
  done
  if [ -n "$missing" ]; then echo "the log shows no road read for$missing"; fi
  if [ -n "$failed" ]; then echo "the open of InDesign failed for$failed; see the log"; fi
}
