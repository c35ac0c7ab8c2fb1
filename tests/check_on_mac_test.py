#!/usr/bin/env python3
"""scripts/check-on-mac, run here against the built program, with stand-ins
for the Mac's tools (tests/support/mac-tools) and a home folder of its own.

    check_on_mac_test.py PROGRAM      the script's decisions, case by case
    check_on_mac_test.py lint         bash -n and shellcheck on the script

Where shellcheck is missing, lint fails in CI and is skipped elsewhere
(status 77, which ctest counts as a skip).
"""

import glob
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(ROOT, "scripts", "check-on-mac")
MAC_TOOLS = os.path.join(ROOT, "tests", "support", "mac-tools")
TOOLS = ["uname", "sw_vers", "id", "plutil", "lsregister", "mdls",
         "osascript", "open", "pgrep", "sleep"]
SKIP = 77
# A bound that only turns a hang into a failure.
HANG = 120
# How many times the script looks again for what it awaits (once a second
# on a Mac; the stand-in sleep takes a hundredth).
WAIT = 6

PROGRAM = None

INDESIGN = "/Applications/Adobe InDesign 2025/Adobe InDesign 2025.app"
DYN = "dyn.ah62d4rv4ge8043a"
RUNNING = "4242 /Applications/folioswitch.app/Contents/MacOS/folioswitch"

# What the bundle logs for a document, "@DOC@" standing for its path.
NO_INDESIGN = """File: @DOC@
Detected File Version: 2024 (Major: 19)
failed: No InDesign versions found on this system
"""
LAUNCHED = """File: @DOC@
Detected File Version: 2024 (Major: 19)
... launching compatible version: 2025 (Major: 20)
Found application: %s
Successfully launched!
""" % INDESIGN


class World:
    """A home folder, a temporary folder and the stand-ins' state, and the
    program the script is given: the built one, or, for a Mac with InDesign,
    one that says what the built one would say there."""

    def __init__(self, state, indesign=False):
        self.dir = tempfile.mkdtemp(prefix="check-on-mac-test.")
        self.home = os.path.join(self.dir, "home")
        self.tmp = os.path.join(self.dir, "tmp")
        self.state = os.path.join(self.dir, "state")
        self.bin = os.path.join(self.dir, "bin")
        for d in (self.home, self.tmp, self.state, self.bin):
            os.mkdir(d)
        for tool in TOOLS:
            os.symlink(MAC_TOOLS, os.path.join(self.bin, tool))
        for name, text in state.items():
            with open(os.path.join(self.state, name), "w") as f:
                f.write(text)
        self.program = PROGRAM
        if indesign:
            # -register copies the real program; a document gets the lines
            # the program prints where InDesign 2025 is installed.
            self.program = os.path.join(self.dir, "folioswitch")
            with open(self.program, "w") as f:
                f.write('#!/bin/sh\n'
                        'if [ "$1" = -register ]; then exec %s "$@"; fi\n'
                        'printf "%%s\\n" "File: $2" '
                        '"Detected File Version: 2024 (Major: 19)" '
                        '"... launching compatible version: 2025 (Major: 20)" '
                        '"Found application: %s" "Successfully launched!"\n'
                        % (PROGRAM, INDESIGN))
            os.chmod(self.program, 0o755)
        self.log = os.path.join(self.home, "Library/Logs/Folioswitch/folioswitch.log")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def env(self):
        return {"PATH": self.bin + ":/usr/bin:/bin", "HOME": self.home,
                "TMPDIR": self.tmp, "LANG": "C.UTF-8",
                "MAC_TOOLS_STATE": self.state, "CHECK_ON_MAC_WAIT": str(WAIT),
                "CHECK_ON_MAC_LSREGISTER": os.path.join(self.bin, "lsregister")}

    def argv(self, args):
        return ["bash", SCRIPT] + args + [self.program]

    def set(self, name, text):
        with open(os.path.join(self.state, name), "w") as f:
            f.write(text)

    def calls(self, tool):
        try:
            with open(os.path.join(self.state, "calls")) as f:
                return [c for c in f.read().splitlines() if c.split(" ")[0] == tool]
        except FileNotFoundError:
            return []

    def write_log(self, text):
        os.makedirs(os.path.dirname(self.log), mode=0o700, exist_ok=True)
        fd = os.open(self.log, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        os.write(fd, text.encode())
        os.close(fd)

    def bundle_logs(self, documents):
        """What the bundle writes when the Finder hands `documents` over."""
        try:
            with open(os.path.join(self.state, "handover")) as f:
                lines = f.read()
        except FileNotFoundError:
            lines = NO_INDESIGN
        for doc in documents:
            self.write_log("".join("2026/03/02 10:15:05 %s\n" % l.replace("@DOC@", doc)
                                   for l in lines.splitlines()))

    def finder_documents(self, folder):
        """The documents the script put in its folder `folder` for a step."""
        return sorted(glob.glob(os.path.join(self.tmp, "check-on-mac.*", folder, "*.indd")))


def outcomes(output):
    """The summary's lines: every check and the verdict."""
    summary = output[output.index("\nSummary, ") + 1:]
    return summary[summary.index("\n") + 1:]


# Runs without a terminal: the Finder steps are skipped, and InDesign is
# started only with --yes.
AUTOMATIC = [
    dict(name="no application declares .indd",
         state={"mdls-type": DYN},
         log="2026/03/01 09:00:00 File: /Users/owner/Book.indd\n",
         status=0,
         want=["NOT APPLICABLE: the copy's content type is one the bundle declares (%s: no application" % DYN,
               "NOT APPLICABLE: Launch Services lists the bundle for .indd documents (no application",
               "PASS: the first open -a hands the copy over",
               "PASS: the second open -a hands the copy over",
               "PASS: the bundle takes each hand-over",
               "NOT APPLICABLE: the bundle takes each hand-over: the open of InDesign that Folioswitch started succeeded (no InDesign",
               "SKIPPED: the Finder, step 1. Open with, Change All… (they need a person at the Finder, and there was no terminal",
               "SKIPPED: the Finder, step 4.",
               "PASS: the log is private (mode 0600)",
               "PASS: Launch Services forgets the bundle (lsregister -u)",
               "check-on-mac: no check failed (10 passed, 3 not applicable, 0 could not tell, 4 skipped)"],
         opens=2),
    dict(name="the bundle declares the copy's type and is listed",
         state={"mdls-type": "com.adobe.indesign-document", "apps": "/Applications/Preview.app\n@BUNDLE@\n"},
         status=0,
         want=["PASS: the copy's content type is one the bundle declares (com.adobe.indesign-document, from mdls)",
               "PASS: Launch Services lists the bundle for .indd documents"],
         opens=2),
    dict(name="Spotlight has no type, Launch Services has",
         state={"ls-type": "com.adobe.indesign.indd", "apps": "@BUNDLE@\n"},
         status=0,
         want=["PASS: the copy's content type is one the bundle declares (com.adobe.indesign.indd, from Launch Services; mdls had none)"],
         opens=2),
    dict(name="no type at all",
         state={"apps": "@BUNDLE@\n"},
         status=0,
         want=["COULD NOT TELL: the copy's content type is one the bundle declares (neither mdls nor Launch Services gave a type)",
               "PASS: Launch Services lists the bundle for .indd documents"],
         opens=2),
    dict(name="a type the bundle does not declare",
         state={"mdls-type": "com.example.layout", "apps": "/Applications/Example.app\n"},
         status=1,
         want=["FAIL: the copy's content type is one the bundle declares (com.example.layout, from mdls;",
               "FAIL: Launch Services lists the bundle for .indd documents",
               "check-on-mac: 2 check(s) failed"],
         opens=2),
    dict(name="another copy of Folioswitch is listed in the bundle's place",
         state={"mdls-type": "com.adobe.indesign-document", "apps": "@OTHER@\n"},
         other_copy=True,
         status=0,
         want=["COULD NOT TELL: Launch Services lists the bundle for .indd documents (Launch Services lists another copy of Folioswitch, @OTHER@, in its place)"],
         opens=2),
    dict(name="InDesign opened the copy",
         state={"mdls-type": "com.adobe.indesign-document", "apps": "@BUNDLE@\n", "handover": LAUNCHED},
         indesign=True, args=["--yes"],
         status=0,
         want=["Starting it: --yes was given.",
               "PASS: the bundle takes each hand-over",
               "PASS: the bundle takes each hand-over: the open of InDesign that Folioswitch started succeeded",
               "SKIPPED: the Finder, step 2. a double-click (--yes leaves out what needs a person)"],
         opens=2),
    dict(name="InDesign still starting at the bound",
         state={"mdls-type": "com.adobe.indesign-document", "apps": "@BUNDLE@\n",
                "handover": LAUNCHED + "open of '@DOC@': still running\n"},
         indesign=True, args=["--yes"],
         status=0,
         want=["PASS: the bundle takes each hand-over",
               "COULD NOT TELL: the bundle takes each hand-over: the open of InDesign that Folioswitch started succeeded (InDesign was still starting"],
         opens=2),
    dict(name="the open of InDesign failed",
         state={"mdls-type": "com.adobe.indesign-document", "apps": "@BUNDLE@\n",
                "handover": LAUNCHED + "open of '@DOC@': exit status 1\n"},
         indesign=True, args=["--yes"],
         status=1,
         want=["FAIL: the bundle takes each hand-over: the open of InDesign that Folioswitch started succeeded (failed for"],
         opens=2),
    dict(name="InDesign installed and nobody to ask",
         state={"mdls-type": "com.adobe.indesign-document", "apps": "@BUNDLE@\n"},
         indesign=True,
         status=0,
         want=["InDesign is installed: each hand-over of the sample starts\n  " + INDESIGN,
               "SKIPPED: the hand-over with open -a (it would start Adobe InDesign 2025 with the synthetic sample, and there was no terminal to ask; run it in Terminal, or with --yes)",
               "SKIPPED: the Finder, step 3."],
         opens=0),
    dict(name="open -a fails",
         state={"mdls-type": DYN, "open-fails": "LSOpenURLsWithRole() failed with error -10810"},
         status=1,
         want=["FAIL: the first open -a hands the copy over (LSOpenURLsWithRole() failed with error -10810)",
               "FAIL: the second open -a hands the copy over"],
         opens=2),
    dict(name="the bundle logs nothing",
         state={"mdls-type": DYN, "handover": ""},
         status=1,
         want=["FAIL: the bundle takes each hand-over (the log shows too few roads: check-on-mac-"],
         opens=2),
    dict(name="the road cannot read the copy",
         state={"mdls-type": DYN,
                "handover": "error reading file '@DOC@': open @DOC@: permission denied\n"},
         status=1,
         want=["FAIL: the bundle takes each hand-over (the road could not read check-on-mac-"],
         opens=2),
    dict(name="the bundle cannot receive documents",
         state={"mdls-type": DYN,
                "handover": "cannot receive the documents handed over: no class NSApplication\n"},
         status=1,
         want=["FAIL: the bundle takes each hand-over (the bundle could not receive the documents; see the log)"],
         opens=2),
    dict(name="an earlier Folioswitch ends meanwhile",
         state={"mdls-type": DYN, "instances": RUNNING, "instances-polls": "4"},
         status=0,
         want=["Folioswitch is running already; waiting for it to end (at most 3 s):\n  " + RUNNING,
               "PASS: the bundle takes each hand-over"],
         opens=2),
    dict(name="an earlier Folioswitch does not end",
         state={"mdls-type": DYN, "instances": RUNNING},
         status=1,
         want=["FAIL: no earlier Folioswitch is left running (" + RUNNING + " still runs 3 s on",
               "SKIPPED: the hand-over with open -a (an earlier Folioswitch still ran"],
         opens=0),
    dict(name="Folioswitch does not end after the hand-over",
         state={"mdls-type": DYN, "starts": RUNNING},
         status=1,
         want=["PASS: the bundle takes each hand-over",
               "FAIL: Folioswitch ends by itself after its documents (" + RUNNING + " still runs 6 s on)"],
         opens=2),
    dict(name="the bundle moves a big log aside between the two hand-overs",
         state={"mdls-type": DYN, "rotate": "2"},
         log="2026/03/01 09:00:00 File: /Users/owner/Old.indd\n" * 3,
         status=0,
         want=["PASS: the bundle takes each hand-over (the log shows the road of each)"],
         opens=2),
]


def run_case(case):
    world = World(case["state"], indesign=case.get("indesign", False))
    try:
        if case.get("other_copy"):
            other = os.path.join(world.dir, "Applications/folioswitch.app")
            os.makedirs(os.path.join(other, "Contents/MacOS"))
            exe = os.path.join(other, "Contents/MacOS/folioswitch")
            with open(exe, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(exe, 0o755)
            world.set("apps", case["state"]["apps"].replace("@OTHER@", other))
            case = dict(case, want=[w.replace("@OTHER@", other) for w in case["want"]])
        if "log" in case:
            world.write_log(case["log"])
        result = subprocess.run(world.argv(case.get("args", [])), env=world.env(),
                                stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, timeout=HANG)
        return world, result, case
    except BaseException:
        world.close()
        raise


class Automatic(unittest.TestCase):

    def test_cases(self):
        for case in AUTOMATIC:
            with self.subTest(case["name"]):
                world, result, case = run_case(case)
                try:
                    out = result.stdout
                    self.assertEqual(result.returncode, case["status"], out + result.stderr)
                    for want in case["want"]:
                        self.assertIn(want, out)
                    opens = [c for c in world.calls("open") if c.startswith("open -a ")]
                    self.assertEqual(len(opens), case["opens"], out)
                    # The content type is the copy's, not the repository's
                    # sample's.
                    for call in world.calls("mdls"):
                        self.assertTrue(call.split(" ")[-1].startswith(world.tmp + "/"), call)
                    # The started application keeps the environment Launch
                    # Services gives it.
                    self.assertFalse([c for c in world.calls("open") if "--env" in c])
                    # The bundle's registration goes again; nothing is left
                    # in the temporary folder.
                    registered = world.calls("lsregister")
                    if any(c.startswith("lsregister -f ") for c in registered):
                        self.assertIn("lsregister -u " + registered[0][len("lsregister -f "):],
                                      registered)
                    self.assertEqual(os.listdir(world.tmp), [])
                    # The user's own log keeps what it held.
                    if "log" in case:
                        kept = world.log + (".1" if "rotate" in case["state"] else "")
                        with open(kept) as f:
                            self.assertTrue(f.read().startswith(case["log"]))
                        self.assertNotIn("Old.indd", out)
                        self.assertNotIn("Book.indd", out)
                finally:
                    world.close()

    def test_not_a_mac(self):
        world = World({"uname-s": "Linux"})
        try:
            result = subprocess.run(world.argv([]), env=world.env(), stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=HANG)
            self.assertEqual(result.returncode, 2)
            self.assertEqual(result.stderr, "check-on-mac: this runs on a Mac only\n")
            self.assertEqual(world.calls("open"), [])
        finally:
            world.close()


class Terminal:
    """The script run on a terminal of its own, as a person runs it."""

    def __init__(self, world, args):
        self.world = world
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve("/bin/bash", world.argv(args), world.env())
        self.seen = ""
        self.out = ""

    def expect(self, text):
        """Reads until `text` comes; what came before it is passed over."""
        deadline = time.monotonic() + HANG
        while text not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError("no %r in:\n%s" % (text, self.out))
            try:
                data = os.read(self.fd, 65536).decode(errors="replace")
            except OSError:
                data = ""
            if not data:
                raise AssertionError("ended before %r:\n%s" % (text, self.out))
            data = data.replace("\r\n", "\n")
            self.seen += data
            self.out += data
        self.seen = self.seen[self.seen.index(text) + len(text):]

    def answer(self, line):
        os.write(self.fd, (line + "\n").encode())

    def finish(self):
        """Reads to the end; the exit status."""
        while True:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            self.out += data.decode(errors="replace").replace("\r\n", "\n")
        os.close(self.fd)
        _, status = os.waitpid(self.pid, 0)
        return os.waitstatus_to_exitcode(status)


PROMPT = "Press Return when you have done it, or type s and Return to skip it: "


def await_pgrep(world):
    """Waits until the script's watcher has looked for Folioswitch again."""
    count = len(world.calls("pgrep"))
    deadline = time.monotonic() + HANG
    while len(world.calls("pgrep")) < count + 2:
        if time.monotonic() > deadline:
            raise AssertionError("the script looks for no running Folioswitch")
        time.sleep(0.01)


# What the person does at each step, as the Finder and the bundle answer.
def change_all(world):
    world.set("default-app", "@BUNDLE@")


def change_nothing(world):
    pass


def double_click(world):
    world.bundle_logs(world.finder_documents("Finder"))


def open_both(world):
    world.bundle_logs(world.finder_documents("Two"))


def open_one_of_two(world):
    world.bundle_logs(world.finder_documents("Two")[:1])


def while_running(world, pids=("4242",)):
    # Folioswitch runs, is seen running, and takes both documents.
    for pid in pids:
        world.set("instances", pid + " /x/folioswitch.app/Contents/MacOS/folioswitch")
        await_pgrep(world)
    world.bundle_logs(world.finder_documents("Running"))
    world.set("instances", "")


def one_after_another(world):
    while_running(world, pids=("4242", "4243"))


def nothing(world):
    pass


FIRST, SECOND, THIRD, FOURTH = (
    "the Finder, step 1. Open with, Change All…",
    "the Finder, step 2. a double-click",
    "the Finder, step 3. two documents at once",
    "the Finder, step 4. a double-click while Folioswitch runs")

# Runs on a terminal: each step is done (a function that acts as the
# person, the Finder and the bundle) or skipped ("s"); questions are
# answered with the words given.
GUIDED = [
    dict(name="every step done, InDesign allowed",
         state={"mdls-type": "com.adobe.indesign-document", "apps": "@BUNDLE@\n",
                "default-app": INDESIGN, "handover": LAUNCHED},
         indesign=True,
         script=["y", change_all, double_click, open_both, while_running],
         status=0,
         want=["PASS: " + FIRST + " (the default application is now this check's copy)",
               "PASS: " + SECOND + " (the log shows the road of each)",
               "PASS: " + THIRD + " (the log shows the road of each)",
               "One Folioswitch process, 4242, ran throughout.",
               "PASS: " + FOURTH + " (the log shows the road of each)",
               "If you chose Change All… and want .indd documents to open as before: Get Info\n"
               "on one, choose Adobe InDesign 2025 under \"Open with\", then Change All…"]),
    dict(name="every step skipped",
         state={"mdls-type": "com.adobe.indesign-document", "apps": "@BUNDLE@\n",
                "default-app": "@BUNDLE@"},
         script=["s", "s", "s", "s"],
         status=0,
         want=["SKIPPED: " + FIRST + " (skipped by you)",
               "SKIPPED: " + SECOND + " (skipped by you)",
               "SKIPPED: " + THIRD + " (skipped by you)",
               "SKIPPED: " + FOURTH + " (skipped by you)"]),
    dict(name="the default stays another application",
         state={"mdls-type": "com.adobe.indesign-document", "apps": "@BUNDLE@\n",
                "default-app": INDESIGN},
         script=[change_nothing],
         status=1,
         want=["FAIL: " + FIRST + " (the default application is " + INDESIGN + ")",
               "NOT APPLICABLE: " + SECOND + " (Folioswitch is not the default application",
               "NOT APPLICABLE: " + FOURTH + " (Folioswitch is not the default application"]),
    dict(name="documents lost, and a second Folioswitch",
         state={"mdls-type": "com.adobe.indesign-document", "apps": "@BUNDLE@\n",
                "default-app": "@BUNDLE@"},
         script=[change_all, nothing, open_one_of_two, one_after_another, "n"],
         status=1,
         want=["PASS: " + FIRST,
               "FAIL: " + SECOND + " (the log shows too few roads: check-on-mac-",
               "FAIL: " + THIRD + " (the log shows too few roads: check-on-mac-",
               "-two-b.indd (0 of 1))",
               "COULD NOT TELL: " + FOURTH + " (2 Folioswitch processes ran one after the other"]),
    dict(name="InDesign not allowed",
         state={"mdls-type": "com.adobe.indesign-document", "apps": "@BUNDLE@\n"},
         indesign=True,
         script=["n"],
         status=0,
         want=["SKIPPED: the hand-over with open -a (you chose not to start Adobe InDesign 2025",
               "SKIPPED: " + FIRST + " (you chose not to start Adobe InDesign 2025"],
         opens=0),
    dict(name="no application declares .indd",
         state={"mdls-type": DYN},
         script=[],
         status=0,
         want=["NOT APPLICABLE: " + FIRST + " (no application on this Mac declares .indd",
               "NOT APPLICABLE: " + FOURTH + " (no application on this Mac declares .indd"]),
]


class Guided(unittest.TestCase):

    def test_cases(self):
        for case in GUIDED:
            with self.subTest(case["name"]):
                world = World(case["state"], indesign=case.get("indesign", False))
                report = os.path.join(world.dir, "report.txt")
                try:
                    term = Terminal(world, ["--report", report])
                    for step in case["script"]:
                        if step in ("y", "n"):
                            term.expect("[y/N] ")
                            term.answer(step)
                        else:
                            term.expect(PROMPT)
                            if callable(step):
                                step(world)
                                term.answer("")
                            else:
                                term.answer(step)
                    status = term.finish()
                    out = term.out
                    self.assertEqual(status, case["status"], out)
                    # One summary, from the script itself: none from a
                    # subshell that caught a signal meant for it.
                    self.assertEqual(out.count("\nSummary, "), 1, out)
                    for want in case["want"]:
                        self.assertIn(want, out)
                    opens = [c for c in world.calls("open") if c.startswith("open -a ")]
                    self.assertEqual(len(opens), case.get("opens", 2), out)
                    self.assertEqual(out.count(PROMPT),
                                     len([s for s in case["script"] if s not in ("y", "n")]), out)

                    # The report holds the system, every check and the log
                    # lines of this run.
                    with open(report) as f:
                        written = f.read()
                    self.assertIn("macOS 14.5 (23F79) on arm64", written)
                    for line in outcomes(out).splitlines()[:-1]:
                        self.assertIn(line, written)
                    log = ""
                    if os.path.exists(world.log):
                        with open(world.log) as f:
                            log = f.read()
                    for line in log.splitlines():
                        self.assertIn("  " + line, written)
                finally:
                    world.close()


def lint():
    subprocess.run(["bash", "-n", SCRIPT], check=True)
    shellcheck = shutil.which("shellcheck")
    if shellcheck is None:
        if os.environ.get("CI"):
            print("shellcheck is not installed, and CI needs it (scripts/install-deps test installs it)")
            return 1
        print("Skipped: shellcheck is not installed (scripts/install-deps test installs it)")
        return SKIP
    return subprocess.run([shellcheck, SCRIPT, MAC_TOOLS]).returncode


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if sys.argv[1] == "lint":
        sys.exit(lint())
    PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
