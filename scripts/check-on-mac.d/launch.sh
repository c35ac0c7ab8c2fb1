# shellcheck shell=bash
# Launch Services and the running Folioswitch bundles, as check-on-mac and
# scripts/mac-road ask them. Sourced after common.sh, whose say it calls;
# bash 3.2.
#
# From the script that sources it, it reads $parts, the folder of these
# files (for launch-services.js). It sets lsregister and waitSeconds, which
# the other parts and the script read.

# CHECK_ON_MAC_LSREGISTER is set only by the tests that run this here with
# stand-ins (tests/check_on_mac_test.py).
lsregister=${CHECK_ON_MAC_LSREGISTER:-/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister}

# ls_ask question arguments...: what Launch Services answers
# (launch-services.js).
ls_ask() {
  osascript -l JavaScript "$parts/launch-services.js" "$@" 2>&1
}

# default_handler type: the identifier of the default application for the
# content type, nothing when it has none. False, with what osascript said
# instead, when Launch Services could not be asked: that is never "none".
default_handler() {
  local said
  said=$(ls_ask handler "$1") || { printf '%s\n' "${said:-osascript failed and said nothing}"; return 1; }
  printf '%s\n' "$said"
}

# default_app document: the application that opens the document by default.
default_app() {
  ls_ask openers "$1" | sed -n 's/^default //p'
}

# is_folioswitch app: whether the application is a Folioswitch bundle.
is_folioswitch() {
  [ -n "$1" ] && [ -x "$1/Contents/MacOS/folioswitch" ]
}

# bundle_id bundle: the bundle's identifier.
bundle_id() {
  plutil -extract CFBundleIdentifier raw -o - "$1/Contents/Info.plist" 2>/dev/null
}

# own_identifier bundle identifier: gives the bundle the identifier, so
# that Launch Services tells it apart from every other copy.
own_identifier() {
  plutil -replace CFBundleIdentifier -string "$2" "$1/Contents/Info.plist"
}

# asks_before_default_changes: whether this macOS asks the person before an
# application's default changes (26.4 and later), so that no script may
# change it unseen.
asks_before_default_changes() {
  local version major minor
  version=$(sw_vers -productVersion 2>/dev/null)
  major=${version%%.*}
  minor=${version#*.}
  minor=${minor%%.*}
  case $minor in '' | *[!0-9]*) minor=0 ;; esac
  case $major in '' | *[!0-9]*) return 1 ;; esac
  [ "$major" -gt 26 ] || { [ "$major" -eq 26 ] && [ "$minor" -ge 4 ]; }
}

# instances: the Folioswitch bundles running now, "pid path" a line. Only
# processes named folioswitch whose executable is a bundle's, so that
# neither this script nor a program run from a terminal is one.
instances() {
  local pid path
  pgrep -U "$(id -u)" -x folioswitch 2>/dev/null | while read -r pid; do
    path=$(ps -o comm= -p "$pid" 2>/dev/null)
    case $path in *.app/Contents/MacOS/folioswitch) echo "$pid $path" ;; esac
  done
}

# waitSeconds: the bundle ends at most about 12 seconds after its last
# document: half a second without another, then at most 10 for the `open`s
# it started. So a hand-over is given a minute.
waitSeconds=${CHECK_ON_MAC_WAIT:-60}

# await_no_instance seconds: waits until no Folioswitch bundle runs, at
# most `seconds`, saying what it waits for; false when one still runs then.
await_no_instance() {
  local i=0
  [ -n "$(instances)" ] || return 0
  say "Waiting for Folioswitch to end (at most $1 s):"
  instances | while read -r line; do say "  $line"; done
  while [ -n "$(instances)" ]; do
    if [ "$i" -ge "$1" ]; then return 1; fi
    sleep 1
    i=$((i + 1))
  done
}

# now_ms: the time in milliseconds.
now_ms() {
  perl -MTime::HiRes=time -e 'printf "%d\n", time() * 1000' 2>/dev/null ||
    echo "$(date +%s)000"
}
