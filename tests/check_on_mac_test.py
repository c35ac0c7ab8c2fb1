#!/usr/bin/env python3
"""scripts/check-on-mac, run here against the built program, with stand-ins
for the Mac's tools (tests/support/mac-tools) and a home folder of its own.
A document handed to the bundle takes the program's own hand-over road
(tests/handover_road.cc), so the log the script reads is the program's.

    check_on_mac_test.py PROGRAM HANDOVER_ROAD   the script's decisions
    check_on_mac_test.py lint                    bash -n and shellcheck
    check_on_mac_test.py bridge                  launch-services.js, by node

Where shellcheck or node is missing, lint or bridge fails in CI and is
skipped elsewhere (status 77, which ctest counts as a skip).
"""

import atexit
import glob
import json
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the clone
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import macho  # noqa: E402
SCRIPT = os.path.join(ROOT, "scripts", "check-on-mac")
PARTS = os.path.join(ROOT, "scripts", "check-on-mac.d")
MAC_ROAD = os.path.join(ROOT, "scripts", "mac-road")
CHECK_PACKAGE = os.path.join(ROOT, "scripts", "check-package")
RELEASE_PACKAGE = os.path.join(ROOT, "scripts", "release-package")
SAMPLE = os.path.join(ROOT, "examples", "sample.indd")
MAC_TOOLS = os.path.join(ROOT, "tests", "support", "mac-tools")
BSD_TOOLS = os.path.join(ROOT, "tests", "support", "bsd-tools")
TOOLS = ["uname", "sw_vers", "id", "plutil", "lsregister", "mdls", "osascript",
         "open", "pgrep", "ps", "xattr", "codesign", "lipo", "cc", "sysctl", "sleep"]
SKIP = 77
# A bound on each wait and read, which only turns a hang into a failure.
HANG = int(os.environ.get("CHECK_ON_MAC_TEST_HANG", 300))
# How many times the script looks again for what it awaits (once a second
# on a Mac; the stand-in sleep takes a hundredth).
WAIT = 6

PROGRAM = None
HANDOVER = None
# A folder of a Mac's own commands (tests/support/bsd-tools), made once.
MAC_COMMANDS = None


def mac_commands():
    """The folder that, after the stand-ins, is all of PATH for the scripts
    that the macOS workflow runs: what only Linux has is missing there, and
    the BSD commands refuse what they refuse on a Mac."""
    global MAC_COMMANDS
    if MAC_COMMANDS is None:
        parent = tempfile.mkdtemp(prefix="mac-commands.")
        atexit.register(shutil.rmtree, parent, True)
        MAC_COMMANDS = os.path.join(parent, "bin")
        subprocess.run([BSD_TOOLS, MAC_COMMANDS], check=True)
    return MAC_COMMANDS

INDD = "com.adobe.indesign-document"
DYN = "dyn.ah62d4rv4ge8043a"
INDESIGN_ID = "com.adobe.InDesign"
BUNDLE_ID = "org.folioswitch.folioswitch"

# The statuses.
CONFIRMED, FAILED, COULD_NOT_RUN, NOT_CONFIRMED, INTERRUPTED = 0, 1, 2, 3, 130


class World:
    """A home folder, a temporary folder, an applications folder and the
    stand-ins' state; the script and its program, where a case puts them."""

    def __init__(self, state, layout="clone", mac_path=False):
        self.dir = tempfile.mkdtemp(prefix="check-on-mac-test.")
        self.home = os.path.join(self.dir, "home")
        self.tmp = os.path.join(self.dir, "tmp")
        self.state = os.path.join(self.dir, "state")
        self.bin = os.path.join(self.dir, "bin")
        self.apps = os.path.join(self.dir, "Applications")
        for d in (self.home, self.tmp, self.state, self.bin, self.apps):
            os.mkdir(d)
        for tool in TOOLS:
            os.symlink(MAC_TOOLS, os.path.join(self.bin, tool))
        for name, text in state.items():
            self.set(name, text)
        self.script = SCRIPT
        self.program = PROGRAM
        if layout != "clone":
            # The unpacked package: the script, its parts, the sample and the
            # program side by side; or the same without the sample.
            pkg = os.path.join(self.dir, "folioswitch-macos")
            os.mkdir(pkg)
            shutil.copy(SCRIPT, pkg)
            shutil.copytree(PARTS, os.path.join(pkg, "check-on-mac.d"))
            shutil.copy(PROGRAM, os.path.join(pkg, "folioswitch"))
            if layout == "package":
                shutil.copy(SAMPLE, pkg)
            self.script = os.path.join(pkg, "check-on-mac")
            self.program = os.path.join(pkg, "folioswitch")
        self.log = os.path.join(self.home, "Library/Logs/Folioswitch/folioswitch.log")
        self.path = self.bin + ":" + (mac_commands() if mac_path else "/usr/bin:/bin")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def env(self):
        return {"PATH": self.path, "HOME": self.home,
                "TMPDIR": self.tmp, "LANG": "C.UTF-8",
                "MAC_TOOLS_STATE": self.state, "CHECK_ON_MAC_WAIT": str(WAIT),
                "CHECK_ON_MAC_LSREGISTER": os.path.join(self.bin, "lsregister"),
                "MAC_TOOLS_HANDOVER": HANDOVER, "MAC_TOOLS_APPLICATIONS": self.apps}

    def argv(self, args):
        return ["bash", self.script] + args + [self.program]

    def set(self, name, text):
        with open(os.path.join(self.state, name), "w") as f:
            f.write(text)

    def get(self, name):
        try:
            with open(os.path.join(self.state, name)) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def calls(self, tool):
        return [c for c in (self.get("calls") or "").splitlines() if c.split(" ")[0] == tool]

    def indesign(self, release):
        """A stand-in InDesign release in the applications folder."""
        app = os.path.join(self.apps, "Adobe InDesign %s/Adobe InDesign %s.app" % (release, release))
        os.makedirs(app)
        return app

    def which(self, opens):
        """The program answers -which -json saying the document opens in
        `opens`, and is the built program for everything else."""
        self.program = os.path.join(self.dir, "folioswitch")
        report = {"documents": [{"path": "@DOC@", "kind": "newer",
                                 "saved": {"major": 19, "release": "2024"},
                                 "opens": {"major": 20, "release": "2025", "app": opens}}],
                  "counts": {"newer": 1}}
        with open(self.program, "w") as f:
            f.write("#!/bin/sh\n"
                    "if [ \"$1\" = -which ]; then echo '%s'; exit 0; fi\n"
                    "exec %s \"$@\"\n" % (json.dumps(report), PROGRAM))
        os.chmod(self.program, 0o755)

    def bundle(self):
        """The bundle the script registered."""
        return self.get("bundle")

    def hand_over(self, documents):
        """What the Finder does with `documents` once the bundle is their
        default application: the program's road takes them."""
        bounded([HANDOVER, self.apps] + documents, "the program's hand-over road",
                env=self.env(), capture_output=True)

    def finder_documents(self, folder):
        """The documents the script put in its folder `folder` for a step."""
        return sorted(glob.glob(os.path.join(self.tmp, "check-on-mac.*", folder, "*.indd")))


def summary(output):
    """The summary's lines: every check and the verdict."""
    at = output.index("\nSummary, ") + 1
    return output[output.index("\n", at) + 1:]


def bounded(argv, what, **kw):
    """Runs argv to its end, as subprocess.run does, in a session of its own.
    After HANG seconds the whole session is ended and the case fails,
    naming what it waited for."""
    if kw.pop("capture_output", False):
        kw.update(stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with subprocess.Popen(argv, start_new_session=True, **kw) as p:
        try:
            out, err = p.communicate(timeout=HANG)
        except subprocess.TimeoutExpired as e:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            said = [x.decode(errors="replace") if isinstance(x, bytes) else x
                    for x in (e.output, e.stderr) if x]
            raise AssertionError("waited %d s for %s to end; it wrote:\n%s"
                                 % (HANG, what, "".join(said))) from None
    return subprocess.CompletedProcess(argv, p.returncode, out, err)


def run(world, args, **kw):
    return bounded(world.argv(args), "check-on-mac", env=world.env(), stdin=subprocess.DEVNULL,
                   capture_output=True, text=True, **kw)


# Runs without a terminal: the Finder steps are skipped, so the road is
# never confirmed; what else happened decides the status.
AUTOMATIC = [
    dict(name="no application declares .indd, --yes",
         state={"mdls-type": DYN},
         args=["--yes"],
         status=NOT_CONFIRMED,
         want=["NOT APPLICABLE: the copy's content type is one the bundle declares (%s: no application" % DYN,
               "NOT APPLICABLE: Launch Services lists the bundle for .indd documents (no application",
               "PASS: the bundle takes a document handed over with open -a (its failure line is in the log)",
               "PASS: the bundle takes two documents handed over in one open -a (its failure line is in the log)",
               "PASS: the bundle takes a document opened with a plain open, as the default for .indd",
               "SKIPPED: the Finder, step 1. Open with, Change All… (--yes leaves out what needs a person)",
               "check-on-mac: Finder road not confirmed",
               "Not a PASS on the Finder road:\n  the Finder, step 1."],
         refused=4),
    dict(name="InDesign declares .indd and had the default",
         state={"mdls-type": INDD, "apps": "/Applications/Adobe InDesign 2025.app\n@BUNDLE@\n",
                "handler": INDESIGN_ID},
         status=NOT_CONFIRMED,
         want=["PASS: the copy's content type is one the bundle declares (com.adobe.indesign-document, from mdls)",
               "PASS: Launch Services lists the bundle for .indd documents",
               "The default application for .indd (com.adobe.indesign-document) is now com.adobe.InDesign; it is given back at the end.",
               "PASS: the bundle takes a document opened with a plain open, as the default for .indd",
               "The default application for .indd (com.adobe.indesign-document) is com.adobe.InDesign again, as before.",
               "PASS: the default application for .indd is given back (com.adobe.InDesign, read back)",
               "SKIPPED: the Finder, step 4. a double-click while Folioswitch runs (they need a person at the Finder"],
         handler=INDESIGN_ID,
         refused=4),
    dict(name="the default is not given back",
         state={"mdls-type": INDD, "apps": "@BUNDLE@\n", "handler": INDESIGN_ID,
                "set-handler-refuses": INDESIGN_ID},
         status=FAILED,
         want=["FAIL: the default application for .indd is given back (it is %s.check-on-mac.check-on-mac-" % BUNDLE_ID,
               ", not com.adobe.InDesign as before the check (Launch Services answered -10810 to setting it);"
               " give it back in the Finder: Get Info on a .indd document, Open with, Change All…)"],
         refuse=["com.adobe.InDesign again, as before"],
         refused=4),
    dict(name="the default cannot be read",
         state={"mdls-type": INDD, "apps": "@BUNDLE@\n", "handler": INDESIGN_ID,
                "handler-fails": "launch-services.js: execution error: Error: Launch Services gave"
                                 " no identifier for com.adobe.indesign-document (-2700)"},
         status=COULD_NOT_RUN,
         want=["check-on-mac: could not run: Launch Services cannot say which application is the default"
               " for .indd (com.adobe.indesign-document), so the check changes nothing: launch-services.js:"
               " execution error: Error: Launch Services gave no identifier for com.adobe.indesign-document (-2700)",
               "Not run:\n  the default application\n  InDesign\n  the Finder, step by step\n"],
         unchanged=True,
         handler=INDESIGN_ID,
         refused=3),
    dict(name="macOS 26.4 asks before a default changes",
         state={"mdls-type": INDD, "apps": "@BUNDLE@\n", "handler": INDESIGN_ID, "version": "26.4"},
         status=NOT_CONFIRMED,
         want=["This macOS asks you before a default application changes, so the check does not change it here"],
         handler=INDESIGN_ID,
         refused=3),
    dict(name="a type the bundle does not declare",
         state={"mdls-type": "com.example.layout", "apps": "/Applications/Example.app\n"},
         status=FAILED,
         want=["FAIL: the copy's content type is one the bundle declares (com.example.layout, from mdls;",
               "FAIL: Launch Services lists the bundle for .indd documents",
               "check-on-mac: 2 check(s) failed"],
         refused=4),
    dict(name="open -a fails",
         state={"mdls-type": DYN, "open-fails": "LSOpenURLsWithRole() failed with error -10810"},
         status=FAILED,
         want=["FAIL: the bundle takes a document handed over with open -a (open -a: LSOpenURLsWithRole() failed with error -10810)"],
         refused=1),
    dict(name="the bundle cannot receive documents",
         state={"mdls-type": DYN, "handover-fails": ""},
         status=FAILED,
         want=["FAIL: the bundle takes a document handed over with open -a (the bundle could not receive the documents; see the log)"],
         refused=0),
    dict(name="the program is quarantined",
         state={"mdls-type": DYN, "quarantine": ""},
         status=FAILED,
         want=["FAIL: the program carries no quarantine mark (it does, so macOS refuses to run it; clear it with: xattr -d com.apple.quarantine "],
         refused=0),
    dict(name="an earlier Folioswitch does not end",
         state={"mdls-type": DYN, "instances": "4242 /Applications/folioswitch.app/Contents/MacOS/folioswitch"},
         status=COULD_NOT_RUN,
         want=["Waiting for Folioswitch to end (at most 6 s):\n  4242 /Applications/folioswitch.app/Contents/MacOS/folioswitch",
               "check-on-mac: could not run: a Folioswitch still runs 6 s on",
               "Not run:\n  the hand-over\n  the default application\n  InDesign\n  the Finder, step by step\n"],
         refused=0),
    dict(name="a folioswitch that is no bundle is not waited for",
         state={"mdls-type": DYN, "instances": "4243 /Users/owner/bin/folioswitch"},
         args=["--yes"],
         status=NOT_CONFIRMED,
         refuse=["Waiting for Folioswitch to end"],
         refused=4),
    dict(name="a name from Launch Services with control bytes",
         state={"mdls-type": INDD, "apps": "/Applications/Evil\x1b[2J\x9b.app\n@BUNDLE@\n"},
         status=NOT_CONFIRMED,
         want=["  /Applications/Evil\\x1b[2J\\xc2\\x9b.app\n"],
         refused=4),
]


class Automatic(unittest.TestCase):

    def test_cases(self):
        for case in AUTOMATIC:
            with self.subTest(case["name"]):
                world = World(case["state"])
                report = os.path.join(world.dir, "report.txt")
                try:
                    result = run(world, ["--report", report] + case.get("args", []))
                    out = result.stdout
                    self.assertEqual(result.returncode, case["status"], out + result.stderr)
                    for want in case.get("want", []):
                        self.assertIn(want, out + result.stderr)
                    for refuse in case.get("refuse", []):
                        self.assertNotIn(refuse, out)
                    self.assertEqual(out.count("\nSummary, "), 1, out)
                    # Each document that is no InDesign document reached the
                    # program's road and gave its failure line.
                    log = open(world.log).read() if os.path.exists(world.log) else ""
                    self.assertEqual(log.count("not a valid InDesign file (magic number mismatch)"),
                                     case["refused"], log)
                    # Only its own copy took documents, under an identifier
                    # of its own; the default for .indd is given back.
                    for call in world.calls("osascript"):
                        if " set-handler " in call and not call.endswith(" " + INDESIGN_ID):
                            self.assertRegex(call, r" set-handler \S+ %s\.check-on-mac\.check-on-mac-\d+$"
                                             % BUNDLE_ID.replace(".", r"\."))
                    if "handler" in case:
                        self.assertEqual(world.get("handler"), case["handler"])
                    if case.get("unchanged"):
                        self.assertEqual([c for c in world.calls("osascript") if " set-handler " in c], [])
                    # The bundle's registration goes again; nothing is left.
                    registered = world.calls("lsregister")
                    if any(c.startswith("lsregister -f ") for c in registered):
                        self.assertIn("lsregister -u " + registered[0][len("lsregister -f "):], registered)
                    self.assertEqual(os.listdir(world.tmp), [])
                    # Nothing raw from a name reaches the terminal or the
                    # report.
                    written = open(report).read()
                    for text in (out, written):
                        self.assertNotIn("\x1b", text)
                        self.assertNotIn("\x9b", text)
                    for line in summary(out).splitlines()[:-1]:
                        self.assertIn(line, written)
                finally:
                    world.close()

    def test_not_a_mac(self):
        world = World({"uname-s": "Linux"})
        try:
            result = run(world, [])
            self.assertEqual(result.returncode, COULD_NOT_RUN)
            self.assertEqual(result.stderr, "check-on-mac: this runs on a Mac only\n")
            self.assertEqual(world.calls("open"), [])
        finally:
            world.close()

    def test_a_copy_without_its_parts(self):
        """The script alone, or without one of its parts, says in one line
        what is missing and where to run it from, and does nothing."""
        everything = "common.sh log.sh launch.sh launch-services.js road.sh finder.sh"
        for name, keep, missing in [("the script alone", None, everything),
                                    ("a part left behind", "road.sh", "road.sh")]:
            with self.subTest(name):
                world = World({})
                try:
                    copy = os.path.join(world.dir, "Downloads")
                    os.mkdir(copy)
                    shutil.copy(SCRIPT, copy)
                    if keep:
                        shutil.copytree(PARTS, os.path.join(copy, "check-on-mac.d"))
                        os.remove(os.path.join(copy, "check-on-mac.d", keep))
                    world.script = os.path.join(copy, "check-on-mac")
                    result = run(world, ["--yes"])
                    self.assertEqual(result.returncode, COULD_NOT_RUN, result.stdout + result.stderr)
                    self.assertEqual(result.stdout, "")
                    self.assertEqual(result.stderr,
                                     "check-on-mac: cannot run: missing from %s/check-on-mac.d: %s;"
                                     " run the check-on-mac that has its folder check-on-mac.d beside it:"
                                     " ./check-on-mac in the unpacked package, or scripts/check-on-mac"
                                     " in a clone\n" % (copy, missing))
                    self.assertIsNone(world.get("calls"))
                finally:
                    world.close()

    def test_from_the_package(self):
        world = World({"mdls-type": DYN}, layout="package")
        try:
            result = run(world, ["--yes"], cwd=os.path.dirname(world.script))
            self.assertEqual(result.returncode, NOT_CONFIRMED, result.stdout + result.stderr)
            self.assertIn("PASS: the bundle takes a document handed over with open -a", result.stdout)
        finally:
            world.close()

    def test_without_the_sample(self):
        world = World({"mdls-type": DYN}, layout="no-sample")
        try:
            result = run(world, ["--yes"])
            self.assertEqual(result.returncode, COULD_NOT_RUN, result.stdout + result.stderr)
            self.assertIn("could not run: the sample document is missing", result.stdout)
            self.assertIn("Not run:\n  the program\n  the bundle\n", result.stdout)
            self.assertNotIn("confirmed: every check passed", result.stdout)
            self.assertEqual(world.calls("open"), [])
        finally:
            world.close()

    def test_with_indesign(self):
        for name, releases, said, status, want in [
                ("the release -which names starts", ("2023", "2025"), "2025", NOT_CONFIRMED,
                 "PASS: the bundle opens your document in InDesign (@2025@)"),
                ("another release than -which names starts", ("2023", "2025"), "2023", FAILED,
                 "FAIL: the bundle opens your document in InDesign (it started @2025@, where folioswitch -which said @2023@)"),
                # The program's own -which, which finds no /Applications here.
                ("-which names no release", ("2023", "2025"), None, NOT_CONFIRMED,
                 "PASS: the bundle opens your document in InDesign (@2025@)"),
                # The road reads the document and finds no release to start.
                ("no InDesign installed", (), None, FAILED,
                 "FAIL: the bundle opens your document in InDesign (the log shows no \"Found application\""
                 " and \"Successfully launched!\" for Brochure.indd: failed: No InDesign versions found on this system)")]:
            with self.subTest(name):
                world = World({"mdls-type": INDD, "apps": "@BUNDLE@\n", "handler": INDESIGN_ID})
                try:
                    apps = {r: world.indesign(r) for r in releases}
                    if said:
                        world.which(apps[said])
                    doc = os.path.join(world.dir, "Brochure.indd")
                    shutil.copy(SAMPLE, doc)
                    result = run(world, ["--with-indesign", doc])
                    self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                    for release, app in apps.items():
                        want = want.replace("@%s@" % release, app)
                    self.assertIn(want, result.stdout)
                    if releases:
                        self.assertEqual(world.get("started"), "started %s %s\n" % (apps["2025"], doc))
                    else:
                        self.assertIsNone(world.get("started"))
                    if not said:
                        self.assertIn("folioswitch -which -json gave no release to start:", result.stdout)
                finally:
                    world.close()

    def test_no_indesign_without_asking(self):
        world = World({"mdls-type": INDD, "apps": "@BUNDLE@\n"})
        try:
            world.indesign("2025")
            result = run(world, [])
            self.assertEqual(result.returncode, NOT_CONFIRMED, result.stdout + result.stderr)
            self.assertIsNone(world.get("started"))
        finally:
            world.close()

    def test_another_copy_is_left_alone(self):
        world = World({"mdls-type": INDD, "handler": BUNDLE_ID})
        try:
            other = os.path.join(world.home, "Applications/folioswitch.app")
            os.makedirs(os.path.join(other, "Contents/MacOS"))
            exe = os.path.join(other, "Contents/MacOS/folioswitch")
            with open(exe, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(exe, 0o755)
            world.set("apps", other + "\n@BUNDLE@\n")
            result = run(world, [])
            out = result.stdout
            self.assertEqual(result.returncode, NOT_CONFIRMED, out + result.stderr)
            self.assertIn("Another copy of Folioswitch, %s, is left as it is" % other, out)
            self.assertIn("PASS: the bundle takes a document opened with a plain open", out)
            self.assertNotIn(other, "\n".join(world.calls("lsregister")))
            self.assertEqual(os.listdir(other), ["Contents"])
            self.assertEqual(world.get("handler"), BUNDLE_ID)
        finally:
            world.close()


class Terminal:
    """The script run on a terminal of its own, as a person runs it. Every
    read and the wait for its end are bounded (HANG): a script that waits for
    an answer nobody gives fails the case, naming what was awaited, and its
    whole session is ended."""

    def __init__(self, world, args):
        self.world = world
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # As a person's terminal starts it, whatever started this test:
            # a Ctrl-C, TERM or HUP reaches the script's trap. (A run in the
            # background of a shell has SIGINT ignored, and a shell does not
            # trap a signal that was ignored when it started.)
            try:
                for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP):
                    signal.signal(sig, signal.SIG_DFL)
                signal.pthread_sigmask(signal.SIG_SETMASK, [])
                os.execve("/bin/bash", world.argv(args), world.env())
            finally:
                os._exit(127)  # never back into the tests
        self.seen = ""
        self.out = ""
        self.status = None

    def read(self, deadline, awaited):
        """One read of what the script wrote; "" at its end. Fails when
        nothing comes before the deadline."""
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([self.fd], [], [], left)[0]:
            self.close()
            raise AssertionError("waited %d s for %s; the script wrote:\n%s"
                                 % (HANG, awaited, self.out))
        try:
            data = os.read(self.fd, 65536).decode(errors="replace")
        except OSError:  # EIO: nothing holds the terminal any more
            data = ""
        data = data.replace("\r\n", "\n")
        self.out += data
        return data

    def expect(self, text):
        """Reads until `text` comes; what came before it is passed over."""
        deadline = time.monotonic() + HANG
        while text not in self.seen:
            data = self.read(deadline, "%r" % text)
            if not data:
                self.close()
                raise AssertionError("ended before %r:\n%s" % (text, self.out))
            self.seen += data
        self.seen = self.seen[self.seen.index(text) + len(text):]

    def answer(self, line):
        os.write(self.fd, (line + "\n").encode())

    def interrupt(self):
        """Ctrl-C at the question just asked. Only once the script sleeps in
        its read of the terminal: bash looks for signals before it starts a
        read, so one that lands between that look and the read stays pending
        until a line comes, and the script would wait for an answer."""
        deadline = time.monotonic() + HANG
        while (state := self.state()) != "S":
            if state in "ZX" or time.monotonic() > deadline:
                self.close()
                raise AssertionError("waited %d s for the script to read its terminal:\n%s"
                                     % (HANG, self.out))
            time.sleep(0.01)
        os.kill(self.pid, signal.SIGINT)

    def state(self):
        """The script's state, as /proc shows it: "S" while it sleeps in the
        kernel, as in a read that waits; "R" while it runs."""
        with open("/proc/%d/stat" % self.pid) as f:
            stat = f.read()
        return stat[stat.rindex(")") + 2]

    def finish(self):
        """Reads to the end; the exit status."""
        deadline = time.monotonic() + HANG
        while self.read(deadline, "the script to end, with no question left to answer"):
            pass
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
            elif time.monotonic() > deadline:
                self.close()
                raise AssertionError("waited %d s for the script to end after it let go of"
                                     " its terminal:\n%s" % (HANG, self.out))
            else:
                time.sleep(0.05)
        os.close(self.fd)
        self.fd = None
        return self.status

    def close(self):
        """Ends the script's session, whatever is left of it."""
        if self.status is None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.status = os.waitstatus_to_exitcode(os.waitpid(self.pid, 0)[1])
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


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
    with open(os.path.join(world.bundle(), "Contents/Info.plist")) as f:
        plist = f.read()
    at = plist.index("<key>CFBundleIdentifier</key>")
    at = plist.index("<string>", at) + len("<string>")
    world.set("handler", plist[at:plist.index("</string>", at)])


def change_nothing(world):
    pass


def double_click(world):
    world.hand_over(world.finder_documents("Finder"))


def open_both(world):
    world.hand_over(world.finder_documents("Two"))


def open_one_of_two(world):
    world.hand_over(world.finder_documents("Two")[:1])


def while_running(world, pids=("4242",)):
    # Folioswitch runs, is seen running, and takes both documents.
    for pid in pids:
        world.set("instances", pid + " /x/folioswitch.app/Contents/MacOS/folioswitch")
        await_pgrep(world)
    world.hand_over(world.finder_documents("Running"))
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

# Runs on a terminal, on a macOS that asks before a default changes: each
# step is done (a function that acts as the person, the Finder and the
# bundle) or skipped ("s"); questions are answered with the words given;
# "INT" interrupts the script at that step.
GUIDED = [
    dict(name="every step done",
         state={"mdls-type": INDD, "apps": "@BUNDLE@\n", "handler": INDESIGN_ID,
                "set-handler-asks": "2"},
         script=[change_all, double_click, open_both, while_running],
         status=CONFIRMED,
         want=["This macOS asks you before a default application changes. When you change it in step 1,"
               " it asks you again at the end, as the check gives the default back to com.adobe.InDesign:"
               " allow that too.\n\nStep 1 of 4:",
               "To reach it from a Finder window or the \"Other…\" dialog: press ⇧⌘G",
               "PASS: " + FIRST + " (the default application is now this check's copy)",
               "PASS: " + SECOND + " (the log shows the road of each)",
               "PASS: " + THIRD + " (the log shows the road of each)",
               "One Folioswitch process, 4242, ran throughout.",
               "PASS: " + FOURTH + " (the log shows the road of each)",
               "macOS asks you whether com.adobe.InDesign may open .indd documents again: allow it."
               " Waiting for your answer (at most 6 s)...",
               "PASS: the default application for .indd is given back (com.adobe.InDesign, read back)",
               "check-on-mac: confirmed: every check passed"]),
    dict(name="every step skipped",
         state={"mdls-type": INDD, "apps": "@BUNDLE@\n", "handler": INDESIGN_ID,
                "default-app": "@BUNDLE@"},
         script=["s", "s", "s", "s"],
         status=NOT_CONFIRMED,
         want=["SKIPPED: " + FIRST + " (skipped by you)",
               "SKIPPED: " + FOURTH + " (skipped by you)",
               "check-on-mac: Finder road not confirmed"]),
    dict(name="the default stays another application",
         state={"mdls-type": INDD, "apps": "@BUNDLE@\n", "handler": INDESIGN_ID,
                "default-app": "/Applications/Adobe InDesign 2025.app"},
         script=[change_nothing],
         status=FAILED,
         want=["FAIL: " + FIRST + " (the default application is /Applications/Adobe InDesign 2025.app, not this check's copy)",
               "NOT APPLICABLE: " + SECOND + " (this check's copy is not the default application"]),
    dict(name="documents lost, and a second Folioswitch",
         state={"mdls-type": INDD, "apps": "@BUNDLE@\n", "handler": INDESIGN_ID},
         script=[change_all, nothing, open_one_of_two, one_after_another, "n"],
         status=FAILED,
         want=["PASS: " + FIRST,
               "FAIL: " + SECOND + " (the log shows no failure line for check-on-mac-",
               "FAIL: " + THIRD + " (the log shows no failure line for check-on-mac-",
               "COULD NOT TELL: " + FOURTH + " (2 Folioswitch processes ran one after the other"]),
    dict(name="interrupted at step 2",
         state={"mdls-type": INDD, "apps": "@BUNDLE@\n", "handler": INDESIGN_ID},
         script=[change_all, "INT"],
         status=INTERRUPTED,
         want=["check-on-mac: interrupted", "Not run:\n  the Finder, step by step\n",
               "check-on-mac: Finder road not confirmed"]),
    # A failed check outranks the interruption that came after it.
    dict(name="a check failed, then interrupted",
         state={"mdls-type": "com.example.layout", "apps": "/Applications/Example.app\n",
                "handler": INDESIGN_ID},
         script=["INT"],
         status=FAILED,
         want=["FAIL: the copy's content type is one the bundle declares (com.example.layout",
               "check-on-mac: interrupted", "Not run:\n  the Finder, step by step\n",
               "check-on-mac: 2 check(s) failed"]),
    dict(name="no application declares .indd",
         state={"mdls-type": DYN},
         script=[],
         status=NOT_CONFIRMED,
         want=["NOT APPLICABLE: " + FIRST + " (no application on this Mac declares .indd",
               "NOT APPLICABLE: " + FOURTH + " (no application on this Mac declares .indd"]),
]


class Guided(unittest.TestCase):

    def test_cases(self):
        for case in GUIDED:
            with self.subTest(case["name"]):
                world = World(dict(case["state"], version="26.4"))
                report = os.path.join(world.dir, "report.txt")
                term = Terminal(world, ["--report", report])
                try:
                    for step in case["script"]:
                        if step in ("y", "n"):
                            term.expect("[y/N] ")
                            term.answer(step)
                            continue
                        term.expect(PROMPT)
                        if step == "INT":
                            term.interrupt()
                        elif callable(step):
                            step(world)
                            term.answer("")
                        else:
                            term.answer(step)
                    status = term.finish()
                    out = term.out
                    self.assertEqual(status, case["status"], out)
                    self.assertEqual(out.count("\nSummary, "), 1, out)
                    for want in case["want"]:
                        self.assertIn(want, out)
                    # Whatever happened, the default is given back and
                    # nothing is left in the temporary folder.
                    self.assertEqual(world.get("handler"), case["state"].get("handler"))
                    self.assertEqual(os.listdir(world.tmp), [])
                    with open(report) as f:
                        written = f.read()
                    self.assertIn("macOS 26.4 (23F79) on arm64", written)
                    for line in summary(out).splitlines()[:-1]:
                        self.assertIn(line, written)
                finally:
                    term.close()
                    world.close()


def source(part, *commands):
    """Runs bash commands with the script's part sourced; their output."""
    result = bounded(["bash", "-c", ". \"$0\"; " + "; ".join(commands), os.path.join(PARTS, part)],
                     "bash with " + part, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("bash with %s ended with %d:\n%s" % (part, result.returncode, result.stderr))
    return result.stdout


class LogReading(unittest.TestCase):
    """The script's reading of the log, on the lines the program's own road
    wrote for a document of 2024 opened in 2025, a document that is no
    InDesign file, and one that is missing."""

    def test_reads_the_programs_own_lines(self):
        world = World({})
        try:
            app = world.indesign("2025")
            world.indesign("2023")
            doc = os.path.join(world.dir, "Brochure 2024.indd")
            shutil.copy(SAMPLE, doc)
            bad = os.path.join(world.dir, "Notes.indd")
            with open(bad, "w") as f:
                f.write("This is no InDesign document, but long enough to be read as one.\n" * 4)
            missing = os.path.join(world.dir, "Gone.indd")
            world.hand_over([doc, bad, missing])
            text = open(world.log).read()
            os.environ["TEXT"] = text
            out = source("log.sh",
                         'echo "read $(log_read "$TEXT" "Brochure 2024.indd")"',
                         'echo "roads $(log_roads "$TEXT" "Brochure 2024.indd")"',
                         'echo "release $(log_release "$TEXT" "Brochure 2024.indd")"',
                         'log_launched "$TEXT" && echo launched',
                         'echo "refused-read $(log_read "$TEXT" Notes.indd)"',
                         'echo "refused $(log_refused "$TEXT" Notes.indd | grep -c .)"',
                         'echo "roads-refused $(log_roads "$TEXT" Notes.indd)"',
                         'echo "missing $(log_refused "$TEXT" Gone.indd | grep -c .)"',
                         'echo "no-road $(log_roads "$TEXT" Other.indd)"',
                         'log_no_indesign "$TEXT" || echo has-indesign',
                         'log_no_events "$TEXT" || echo has-events')
            self.assertEqual(out, "read 1\nroads 1\nrelease %s\nlaunched\n"
                             "refused-read 0\nrefused 1\nroads-refused 1\nmissing 1\n"
                             "no-road 0\nhas-indesign\nhas-events\n" % app, text)
        finally:
            os.environ.pop("TEXT", None)
            world.close()

    def test_no_indesign_installed(self):
        world = World({})
        try:
            doc = os.path.join(world.dir, "a.indd")
            shutil.copy(SAMPLE, doc)
            world.hand_over([doc])
            os.environ["TEXT"] = open(world.log).read()
            out = source("log.sh", 'log_no_indesign "$TEXT" && echo none',
                         'echo "read $(log_read "$TEXT" a.indd)"')
            self.assertEqual(out, "none\nread 1\n")
        finally:
            os.environ.pop("TEXT", None)
            world.close()


class Verdict(unittest.TestCase):

    def test_the_worst_outcome_decides(self):
        """1 a check failed, over 130 interrupted, over 2 could not run,
        over 3 not confirmed, over 0 confirmed."""
        for setting, status in [("", CONFIRMED),
                                ("finderUnconfirmed=step", NOT_CONFIRMED),
                                ("couldNotRun=why finderUnconfirmed=step", COULD_NOT_RUN),
                                ("interrupted=yes finderUnconfirmed=step", INTERRUPTED),
                                ("interrupted=yes couldNotRun=why", INTERRUPTED),
                                ("failures=1 finderUnconfirmed=step", FAILED),
                                ("failures=1 couldNotRun=why", FAILED),
                                ("failures=1 interrupted=yes", FAILED),
                                ("failures=1 interrupted=yes couldNotRun=why finderUnconfirmed=step", FAILED)]:
            with self.subTest(setting or "every check passed"):
                out = source("common.sh", setting or ":", "verdict >/dev/null", 'echo "$status"')
                self.assertEqual(out, "%d\n" % status)


class Escaping(unittest.TestCase):

    def test_control_bytes(self):
        for raw, shown in [("plain/name é ā", "plain/name é ā"),
                           ("a\x1b[31mb", "a\\x1b[31mb"),
                           ("tab\there\nline", "tab\\x09here\\x0aline"),
                           ("del\x7f", "del\\x7f"),
                           ("c1\u009bx", "c1\\xc2\\x9bx"),
                           ("back\\slash", "back\\slash")]:
            with self.subTest(raw):
                os.environ["RAW"] = raw
                self.assertEqual(source("common.sh", 'esc "$RAW"'), shown)
        os.environ.pop("RAW", None)


class MacRoad(unittest.TestCase):
    """scripts/mac-road, the workflow's Finder road, through the stand-ins:
    the stand-in releases are real bundles whose executables the stand-in
    `open` starts."""

    def road(self, state, program=None):
        world = World(state, mac_path=True)
        summary_file = os.path.join(world.dir, "summary.md")
        env = dict(world.env(), GITHUB_STEP_SUMMARY=summary_file)
        if program is not None:
            program = program(world)
        result = subprocess.run(["bash", MAC_ROAD, "--applications", world.apps,
                                 program or PROGRAM],
                                env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, timeout=HANG)
        figures = ""
        if os.path.exists(summary_file):
            with open(summary_file) as f:
                figures = f.read()
        return world, result, figures

    def test_every_hand_over_takes_its_road(self):
        world, result, figures = self.road({})
        try:
            out = result.stdout
            self.assertEqual(result.returncode, 0, out + result.stderr)
            for what in ["one document, open -a", "two documents in one open -a",
                         "a document while the bundle still runs",
                         "InDesign 2025 started and left running",
                         "a 2023 document while InDesign 2025 runs",
                         "InDesign 2023 started and left running",
                         "a 2025 document while InDesign 2023 runs",
                         "a plain open, the bundle being the default for .indd"]:
                self.assertIn("PASS: %s (each document's release started)" % what, out)
            self.assertIn("PASS: a document that is no InDesign file (error reading file '", out)
            self.assertIn("not a valid InDesign file (magic number mismatch))", out)
            self.assertRegex(figures, r"\| two documents in one open -a \| \S+/two-2023.indd \| 2023 \| -?\d+ ms \|")
            # The stand-in releases share one identifier, as the real ones
            # do; their executable is a program built for the machine's own
            # architecture, which Launch Services never starts under
            # Rosetta; they go again at the end.
            for release in ("2023", "2025"):
                app = os.path.join(world.apps, "Adobe InDesign %s/Adobe InDesign %s.app" % (release, release))
                self.assertIn("%s com.adobe.InDesign\n" % app, world.get("registered"))
                self.assertIn("lsregister -u " + app, world.calls("lsregister"))
                self.assertIn("cc -arch arm64 -O2 -o %s/Contents/MacOS/InDesign " % app,
                              "\n".join(world.calls("cc")))
            self.assertEqual(os.listdir(world.apps), [])
        finally:
            world.close()

    def test_from_the_package(self):
        """The workflow hands it the package, which it unpacks."""
        def package(world):
            pkg = os.path.join(world.dir, "pack", "folioswitch-0.1.5-macos")
            os.makedirs(pkg)
            shutil.copy(PROGRAM, os.path.join(pkg, "folioswitch"))
            tarball = os.path.join(world.dir, "folioswitch-0.1.5-macos.tar.gz")
            subprocess.run(["tar", "-czf", tarball, "-C", os.path.dirname(pkg),
                            os.path.basename(pkg)], check=True)
            return tarball
        world, result, _ = self.road({}, package)
        try:
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertIn("PASS: one document, open -a (each document's release started)",
                          result.stdout)
        finally:
            world.close()

    def test_on_an_intel_mac(self):
        """Its stand-ins are built for the Mac's own architecture, which an
        Intel Mac's sysctl tells by knowing no hw.optional.arm64."""
        world, result, _ = self.road({"intel": ""})
        try:
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            builds = "\n".join(world.calls("cc"))
            self.assertIn("cc -arch x86_64 -O2 -o ", builds)
            self.assertNotIn("-arch arm64", builds)
        finally:
            world.close()

    def test_macos_that_asks_before_a_default_changes(self):
        world, result, figures = self.road({"version": "26.4"})
        try:
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertIn("asks the person before a default application changes", result.stdout)
            self.assertIn("left out: macOS asks the person", figures)
            self.assertFalse([c for c in world.calls("osascript") if " set-handler " in c])
        finally:
            world.close()

    def test_a_default_that_cannot_be_read_is_not_changed(self):
        world, result, _ = self.road({"handler-fails": "execution error: Error: no answer (-2700)"})
        try:
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            self.assertIn("FAIL: a plain open, the bundle being the default for .indd (the default"
                          " for .indd cannot be read, so it is not changed: execution error:",
                          result.stdout)
            self.assertFalse([c for c in world.calls("osascript") if " set-handler " in c])
        finally:
            world.close()

    def test_a_bundle_that_receives_nothing_fails(self):
        world, result, _ = self.road({"handover-fails": ""})
        try:
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            self.assertIn("FAIL: one document, open -a (the bundle could not receive the documents", result.stdout)
        finally:
            world.close()

    def test_the_stand_in_open(self):
        """The stand-in open takes what macOS's open takes, -n among it (the
        program runs `open -n -a APP DOC` while another release runs), and
        refuses the rest as macOS's does."""
        for name, args, status, started, said in [
                ("-a", ["-a", "@APP@", "@DOC@"], 0, True, ""),
                ("-n -a", ["-n", "-a", "@APP@", "@DOC@"], 0, True, ""),
                ("-na, one word", ["-na", "@APP@", "@DOC@"], 0, True, ""),
                ("an option macOS's open does not know", ["-x", "-a", "@APP@", "@DOC@"], 1, False,
                 "open: invalid option -- x\nUsage: open [-e] [-t] [-f] [-W] [-R] [-n] [-g] [-h] "),
                ("-a without its application", ["-a"], 1, False,
                 "open: option requires an argument -- a")]:
            with self.subTest(name):
                world = World({}, mac_path=True)
                try:
                    app = world.indesign("2025")
                    os.makedirs(os.path.join(app, "Contents/MacOS"))
                    mark = os.path.join(world.dir, "ran")
                    exe = os.path.join(app, "Contents/MacOS/InDesign")
                    with open(exe, "w") as f:
                        f.write("#!/bin/sh\n: >'%s'\n" % mark)
                    os.chmod(exe, 0o755)
                    doc = os.path.join(world.dir, "a.indd")
                    shutil.copy(SAMPLE, doc)
                    args = [a.replace("@APP@", app).replace("@DOC@", doc) for a in args]
                    result = subprocess.run([os.path.join(world.bin, "open")] + args, env=world.env(),
                                            capture_output=True, text=True, timeout=HANG)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertIn(said, result.stderr)
                    deadline = time.monotonic() + HANG
                    while started and not os.path.exists(mark) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    self.assertEqual(os.path.exists(mark), started)
                    self.assertEqual(world.get("started"), "started %s %s\n" % (app, doc) if started else None)
                finally:
                    world.close()


def thin_program(arch):
    """A small Mach-O program for `arch`, unsigned, laid out as zig lays out
    one linked with room after its load commands: __TEXT (the header and a
    section of code) and __LINKEDIT, which ends the file."""
    cputype = {"arm64": 0x0100000C, "x86_64": 0x01000007}[arch]
    page = 1 << macho.PAGE_SHIFT[arch]
    base = 0x100000000
    text = struct.pack("<II16sQQQQiiII", macho.LC_SEGMENT_64, macho.SEGMENT_SIZE + macho.SECTION_SIZE,
                       b"__TEXT", base, page, 0, page, 5, 5, 1, 0)
    code = struct.pack("<16s16sQQIIIIIIII", b"__text", b"__TEXT", base + 0x400, 16, 0x400, 4,
                       0, 0, 0x80000400, 0, 0, 0)
    linkedit = struct.pack("<II16sQQQQiiII", macho.LC_SEGMENT_64, macho.SEGMENT_SIZE,
                           b"__LINKEDIT", base + page, page, page, 16, 1, 1, 0, 0)
    commands = text + code + linkedit
    header = struct.pack("<IiiIIIII", macho.MH_MAGIC_64, cputype, 0, macho.MH_EXECUTE, 2,
                         len(commands), 0, 0)
    data = header + commands
    data += bytes(0x400 - len(data)) + bytes(range(16))
    return data + bytes(page - len(data)) + b"the symbol table"


def universal(*thins):
    """The slices joined as lipo joins them, each at a page of its own."""
    out = struct.pack(">II", macho.FAT_MAGIC, len(thins))
    body, at = b"", 1 << 14
    for thin in thins:
        cputype, subtype = struct.unpack_from("<ii", thin, 4)
        out += struct.pack(">iiIII", cputype, subtype, at, len(thin), 14)
        body += thin + bytes(-len(thin) % (1 << 14))
        at += len(thin) + (-len(thin) % (1 << 14))
    return out + bytes((1 << 14) - len(out)) + body


def signed(thin):
    return macho.sign(thin, "folioswitch")


def tampered(thin):
    """A byte of the code changed after the signature was made."""
    return thin[:0x400] + b"\xff" + thin[0x401:]


class CheckPackage(unittest.TestCase):
    """scripts/check-package on a package laid out as scripts/package-macos
    lays it out, the program being this machine's, with only a Mac's own
    commands on PATH and stand-ins for codesign and lipo, which read a small
    Mach-O program in its place."""

    def check(self, state, leave_out=(), program=None):
        world = World(state, layout="package", mac_path=True)
        pkg = os.path.dirname(world.script)
        for name in ("README.md", "LICENSE"):
            shutil.copy(os.path.join(ROOT, name), pkg)
        shutil.copy(os.path.join(ROOT, "doc", "folioswitch.1"), pkg)
        for name in leave_out:
            os.remove(os.path.join(pkg, name))
        if program is not None:
            path = os.path.join(world.dir, "folioswitch.macho")
            with open(path, "wb") as f:
                f.write(program)
            world.set("macho", path)
        tarball = os.path.join(world.dir, "folioswitch-macos.tar.gz")
        subprocess.run(["tar", "-czf", tarball, "-C", world.dir, os.path.basename(pkg)], check=True)
        result = subprocess.run(["bash", CHECK_PACKAGE, tarball], env=world.env(),
                                capture_output=True, text=True, timeout=HANG)
        world.close()
        return result

    def test_cases(self):
        arm64, x86_64 = thin_program("arm64"), thin_program("x86_64")
        both = universal(signed(arm64), signed(x86_64))
        for name, program, leave_out, status, want, said in [
                ("a good package", both, (), 0, "check-package: passed",
                 "folioswitch: valid on disk"),
                ("no check-on-mac in it", both, ("check-on-mac",), 1,
                 "FAIL: the package holds the program, check-on-mac and the sample (missing: check-on-mac)",
                 ""),
                ("one architecture only", universal(signed(arm64)), (), 1,
                 "FAIL: lipo -archs: both (arm64)", ""),
                ("an x86_64 slice that zig left unsigned", universal(signed(arm64), x86_64), (), 1,
                 "FAIL: codesign --verify folioswitch",
                 "folioswitch: code object is not signed at all\nIn architecture: x86_64"),
                ("a page that its hash does not match", universal(signed(arm64), tampered(signed(x86_64))),
                 (), 1, "FAIL: codesign --verify folioswitch",
                 "folioswitch: invalid signature (code or signature have been modified)\nIn architecture: x86_64"),
                ("no Mach-O program at all", None, (), 1, "FAIL: codesign --verify folioswitch",
                 "folioswitch: code object is not signed at all")]:
            with self.subTest(name):
                result = self.check({}, leave_out, program)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertIn(want, result.stdout)
                self.assertIn(said, result.stderr)
                if status == 0:
                    self.assertIn("PASS: lipo -archs: both (arm64 x86_64)", result.stdout)
                    self.assertIn("PASS: folioswitch with no arguments gives its usage", result.stdout)


class ReleasePackage(unittest.TestCase):
    """scripts/release-package, the workflow's step on a version tag, with a
    stand-in gh that writes down what it was asked."""

    def release(self, tag, files):
        work = tempfile.mkdtemp(prefix="release-package-test.")
        try:
            dist = os.path.join(work, "dist")
            os.mkdir(dist)
            for name, data in files.items():
                with open(os.path.join(dist, name), "wb") as f:
                    f.write(data)
            bin_dir = os.path.join(work, "bin")
            os.mkdir(bin_dir)
            calls = os.path.join(work, "gh-calls")
            with open(os.path.join(bin_dir, "gh"), "w") as f:
                f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' % calls)
            os.chmod(os.path.join(bin_dir, "gh"), 0o755)
            # A Mac's commands, which have shasum but no sha256sum.
            env = {"PATH": bin_dir + ":" + mac_commands(), "LANG": "C.UTF-8"}
            result = subprocess.run(["bash", RELEASE_PACKAGE, "--dist", dist, tag], env=env,
                                    capture_output=True, text=True, timeout=HANG)
            asked = open(calls).read() if os.path.exists(calls) else ""
            return result, asked.replace(dist + "/", "")
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def test_cases(self):
        name = "folioswitch-0.1.5-macos.tar.gz"
        data = b"the package"
        good = {name: data, name + ".sha256": ("%s  %s\n" % (
            __import__("hashlib").sha256(data).hexdigest(), name)).encode()}
        for case, tag, files, status, want in [
                ("the package of the tag", "v0.1.5", good, 0,
                 "and its SHA-256 attached to the release v0.1.5"),
                ("another version's tag", "v0.1.6", good, 1,
                 "is not the package of v0.1.6"),
                ("no version tag", "main", good, 1, "main is no version tag"),
                ("a package that does not match its SHA-256", "v0.1.5",
                 dict(good, **{name: b"another package"}), 1, "does not match"),
                ("no SHA-256", "v0.1.5", {name: data}, 1, ".sha256 is missing"),
                ("no package", "v0.1.5", {}, 1, "no package in")]:
            with self.subTest(case):
                result, asked = self.release(tag, files)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertIn(want, result.stdout + result.stderr)
                if status == 0:
                    self.assertTrue(asked.startswith(
                        "release create v0.1.5 %s %s.sha256 --title Folioswitch v0.1.5 " % (name, name)),
                        asked)
                else:
                    self.assertEqual(asked, "", "nothing attached")


# launch-services.js run by node, with a stand-in for osascript's bridge to
# Objective-C: each row gives what LSCopyDefaultRoleHandlerForContentType
# does, and what `handler` must then answer or throw.
BRIDGE = r"""
const assert = require('assert'), fs = require('fs'), vm = require('vm');
const source = fs.readFileSync(process.argv[1], 'utf8');
function handler(copy) {
  const $ = Object.assign(s => s, {LSCopyDefaultRoleHandlerForContentType: copy});
  const context = {$, ObjC: {import() {}, castRefToObject: ref => ref.object,
                             unwrap: value => (value && 'string' in value ? value.string : value)}};
  vm.createContext(context);
  vm.runInContext(source, context);
  return context.run(['handler', 'com.adobe.indesign-document']);
}
// A reference to cast, or a string object.
const found = js => ({isNil: () => false, object: {js}});
const string = s => ({isNil: () => false, string: s});
assert.strictEqual(handler(() => found('com.adobe.InDesign')), 'com.adobe.InDesign');
assert.strictEqual(handler(() => string('com.adobe.InDesign')), 'com.adobe.InDesign');
assert.strictEqual(handler(() => null), '', 'no default');
assert.strictEqual(handler(() => ({isNil: () => true})), '', 'a nil default');
assert.throws(() => handler(() => { throw new Error('the bridge failed'); }), /the bridge failed/);
assert.throws(() => handler(() => found(undefined)), /no identifier for com.adobe.indesign-document/);
console.log('launch-services.js: handler answers, or throws what it could not ask');
"""


def missing(tool, group):
    """The status for a tool that is not installed: a failure in CI, which
    needs it; elsewhere a skip."""
    if os.environ.get("CI"):
        print("%s is not installed, and CI needs it (scripts/install-deps %s installs it)"
              % (tool, group))
        return 1
    print("Skipped: %s is not installed (scripts/install-deps %s installs it)" % (tool, group))
    return SKIP


def bridge():
    node = shutil.which("node") or shutil.which("nodejs")
    if node is None:
        return missing("node", "macos")
    return bounded([node, "-e", BRIDGE, os.path.join(PARTS, "launch-services.js")],
                   "node with launch-services.js").returncode


def lint():
    scripts = [SCRIPT, MAC_ROAD, CHECK_PACKAGE, RELEASE_PACKAGE]
    for script in scripts:
        subprocess.run(["bash", "-n", script], check=True, timeout=HANG)
    shellcheck = shutil.which("shellcheck")
    if shellcheck is None:
        return missing("shellcheck", "test")
    return subprocess.run([shellcheck, "-x"] + scripts + [MAC_TOOLS], cwd=ROOT, timeout=HANG).returncode


if __name__ == "__main__":
    if sys.argv[1:] == ["lint"]:
        sys.exit(lint())
    if sys.argv[1:] == ["bridge"]:
        sys.exit(bridge())
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PROGRAM = os.path.abspath(sys.argv[1])
    HANDOVER = os.path.abspath(sys.argv[2])
    # Further words name the tests to run, as unittest takes them.
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
