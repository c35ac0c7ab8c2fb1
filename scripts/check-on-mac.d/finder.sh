# shellcheck shell=bash
# The Finder, step by step, with a person at it: Change All…, a
# double-click, two documents at once, a double-click while Folioswitch
# runs. Each document is a copy of the sample that is no InDesign document,
# so no InDesign starts: its failure line in the log shows it arrived.
# Sourced after road.sh and the parts before it, whose functions it calls;
# bash 3.2.
#
# From the script that sources it (check-on-mac), it reads:
#   tmp       its temporary folder, where each step's documents go
#   stem      the start of their names
#   bundle    this check's copy of the bundle
#   indd      the content type of .indd documents, empty when unknown
#   declared  "nobody" when no application on this Mac declares .indd
#   attended  "yes" when a person at a terminal can be asked
#   yes       "yes" with --yes
#   previousHandler  the default application for .indd before the check
# and calls its remember_default, which reads the default before step 1
# changes it. It sets watcher, the watch of step 4, which stop_watcher
# ends: the script calls it on its way out.

step1="the Finder, step 1. Open with, Change All…"
step2="the Finder, step 2. a double-click"
step3="the Finder, step 3. two documents at once"
step4="the Finder, step 4. a double-click while Folioswitch runs"

# record_steps OUTCOME why steps...: the same outcome for each step named.
record_steps() {
  local outcome=$1 why=$2 step
  shift 2
  for step in "$@"; do record_finder "$outcome" "$step" "$why"; done
}

# ask question: a yes-or-no question; true for yes. No is the default.
ask() {
  local answer
  printf '%s [y/N] ' "$1"
  read -r answer || answer=""
  case $answer in y | Y | yes | Yes | YES) return 0 ;; *) return 1 ;; esac
}

# step_done: waits for the person to do a step; false when it is skipped.
step_done() {
  local answer
  printf 'Press Return when you have done it, or type s and Return to skip it: '
  read -r answer || return 1
  case $answer in s | S | skip) return 1 ;; *) return 0 ;; esac
}

# finder_road what mark documents...: after the person did a step that
# hands the documents over, waits for the log, from `mark` on, and records
# the outcome.
finder_road() {
  local what=$1 since=$2 why
  shift 2
  await_roads "$since" "$@"
  show_road
  why=$(road_refused_outcome "$@")
  if [ -n "$why" ]; then
    record_finder FAIL "$what" "$why"
  else
    record_finder PASS "$what" "the log shows the road of each"
  fi
}

# The watch on Folioswitch processes of step 4. It ends when told through
# a file, not by a signal: one that lands before the subshell has let go
# of this shell's traps would run the way out in it.
watcher=""
stop_watcher() {
  if [ -n "$watcher" ]; then
    : >"$tmp/stop-watching"
    wait "$watcher" 2>/dev/null
    rm -f "$tmp/stop-watching"
    watcher=""
  fi
}

# goto_folder folder: how to reach the folder in the Finder.
goto_folder() {
  say "To reach it from a Finder window or the \"Other…\" dialog: press ⇧⌘G (Go to"
  say "Folder), paste $1 and press Return."
}

finder_steps() {
  begin "the Finder, step by step"
  if [ "$attended" = no ]; then
    local why="they need a person at the Finder, and there was no terminal to ask at; run it in Terminal"
    if [ "$yes" = yes ]; then why="--yes leaves out what needs a person"; fi
    record_steps SKIPPED "$why" "$step1" "$step2" "$step3" "$step4"
  elif [ "$declared" = nobody ]; then
    record_steps "NOT APPLICABLE" \
      "no application on this Mac declares .indd, so the Finder offers Folioswitch for none; installing InDesign makes these steps apply" \
      "$step1" "$step2" "$step3" "$step4"
  else
    finder_change_all
    local current
    current=$(default_app "$tmp/Finder/$stem-double-click.indd")
    if [ "$current" != "$bundle" ]; then
      record_steps "NOT APPLICABLE" \
        "this check's copy is not the default application for .indd documents (${current:-none} is), which step 1 makes it" \
        "$step2" "$step3" "$step4"
    else
      finder_double_click
      finder_two
      finder_while_running
    fi
  fi
  finish "the Finder, step by step"
}

finder_change_all() {
  local one=$tmp/Finder/$stem-double-click.indd after
  ensure mkdir -p "$tmp/Finder"
  ensure not_a_document "$one"
  if [ -n "$indd" ]; then remember_default; fi
  if [ -n "$previousHandler" ] && asks_before_default_changes; then
    echo
    say "This macOS asks you before a default application changes. When you change it in step 1, it asks you again at the end, as the check gives the default back to $previousHandler: allow that too."
  fi
  echo
  echo "Step 1 of 4: make this check's copy the default application for .indd documents."
  say "A Finder window shows the document $one"
  goto_folder "$tmp/Finder"
  open -R "$one"
  echo "  a. Select it and choose File > Get Info (⌘I)."
  say "  b. Under \"Open with\", choose \"Other…\" and pick this check's copy, $bundle"
  echo "     (⇧⌘G in that dialog too); where Folioswitch is listed twice, the list may"
  echo "     show another copy first."
  echo "  c. Click \"Change All…\" and confirm with \"Continue\"."
  echo "The check gives the default back to ${previousHandler:-the application that had it} at the end."
  if step_done; then
    after=$(default_app "$one")
    if [ "$after" = "$bundle" ]; then
      record_finder PASS "$step1" "the default application is now this check's copy"
    else
      record_finder FAIL "$step1" "the default application is ${after:-none}, not this check's copy"
    fi
  else
    record_finder SKIPPED "$step1" "skipped by you"
  fi
}

finder_double_click() {
  local one=$tmp/Finder/$stem-double-click.indd since
  echo
  say "Step 2 of 4: double-click the document $one in the Finder window."
  await_no_instance "$waitSeconds"
  since=$(log_mark)
  if step_done; then
    finder_road "$step2" "$since" "$one"
  else
    record_finder SKIPPED "$step2" "skipped by you"
  fi
}

finder_two() {
  local a=$tmp/Two/$stem-two-a.indd b=$tmp/Two/$stem-two-b.indd since
  ensure mkdir -p "$tmp/Two"
  ensure not_a_document "$a"
  ensure not_a_document "$b"
  echo
  echo "Step 3 of 4: open two documents at once. A Finder window shows the folder"
  say "    $tmp/Two"
  open "$tmp/Two"
  echo "Select both documents in it (⌘A), then double-click one of them (or choose"
  echo "File > Open, ⌘O)."
  await_no_instance "$waitSeconds"
  since=$(log_mark)
  if step_done; then
    finder_road "$step3" "$since" "$a" "$b"
  else
    record_finder SKIPPED "$step3" "skipped by you"
  fi
}

finder_while_running() {
  local first=$tmp/Running/$stem-first.indd second=$tmp/Running/$stem-second.indd
  local since seen why
  ensure mkdir -p "$tmp/Running"
  ensure not_a_document "$first"
  ensure not_a_document "$second"
  echo
  echo "Step 4 of 4: a document handed to Folioswitch while it runs. A Finder window"
  say "shows the folder $tmp/Running"
  open "$tmp/Running"
  say "Double-click ${first##*/} and, at once, within a second, double-click"
  say "${second##*/}: Folioswitch ends half a second after its last document."
  while :; do
    await_no_instance "$waitSeconds"
    since=$(log_mark)
    # Which Folioswitch processes run meanwhile, so that a second one,
    # started because the first had ended, is told apart.
    : >"$tmp/seen"
    (while [ ! -e "$tmp/stop-watching" ]; do
      instances | awk '{ print $1 }' >>"$tmp/seen"
      sleep 0.2
    done) &
    watcher=$!
    if ! step_done; then
      stop_watcher
      record_finder SKIPPED "$step4" "skipped by you"
      return
    fi
    await_roads "$since" "$first" "$second"
    stop_watcher
    seen=$(sort -u "$tmp/seen" | grep -c .)
    if [ "$seen" -eq 1 ]; then
      echo "One Folioswitch process, $(sort -u "$tmp/seen"), ran throughout."
    fi
    if [ "$seen" -eq 1 ] || [ -n "$(road_refused_outcome "$first" "$second")" ]; then
      show_road
      why=$(road_refused_outcome "$first" "$second")
      if [ -n "$why" ]; then record_finder FAIL "$step4" "$why"; else
        record_finder PASS "$step4" "the log shows the road of each"
      fi
      return
    fi
    # Both took their road, but not surely in one run of Folioswitch.
    if [ "$seen" -eq 0 ]; then
      why="no Folioswitch was seen running, so whether the second document came while it ran is unknown"
    else
      why="$seen Folioswitch processes ran one after the other: the first had ended before the second document came"
    fi
    echo "Both documents took their road, but $why."
    if ! ask "Try step 4 again, quicker?"; then
      record_finder "COULD NOT TELL" "$step4" "$why"
      return
    fi
    say "Double-click ${first##*/} and, at once, ${second##*/}."
  done
}
