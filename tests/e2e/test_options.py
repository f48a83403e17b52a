"""The options a console user types: help, version and a mistyped option, each answered
without a request or a file; and the version text of every program variant of the build,
which tells the builds apart."""

import glob
import os
import unittest

import harness
from harness import USAGE, ProgramTestCase, ScriptedPeer

VERSION = os.environ.get("KINREADERS_E2E_VERSION", "")
HTTPS_PROGRAM = os.environ.get("KINREADERS_E2E_HTTPS_PROGRAM", "")
PACED_PROGRAM = os.environ.get("KINREADERS_E2E_PACED_PROGRAM", "")
PACED_INTERVAL_MS = int(os.environ.get("KINREADERS_E2E_PACED_INTERVAL_MS", "0"))
LONG_WAIT_PROGRAM = os.environ.get("KINREADERS_E2E_LONG_WAIT_PROGRAM", "")
SYSTEM_STORE_PROGRAM = os.environ.get("KINREADERS_E2E_HTTPS_SYSTEM_STORE_PROGRAM", "")
HTTPS_PORT = int(os.environ.get("KINREADERS_E2E_HTTPS_PORT", "0"))
# What each program variant of the build tree was built with: one file per variant
# (cmake/build_settings.cmake, kinreaders_settings_values).
SETTINGS_DIR = os.environ.get("KINREADERS_E2E_SETTINGS_DIR", "")
ODD_TOKEN_PROGRAM = os.environ.get("KINREADERS_E2E_ODD_TOKEN_PROGRAM", "")
# The token tests/CMakeLists.txt builds that program with, written here again so that a
# value cut or changed on its way into the program cannot be cut the same way here.
ODD_TOKEN = (rb'kinreaders-e2e/1.0 (+https://example.org/kinreaders; you@example.org; ; en-US)'
             rb' "q" \ \; $HOME ${PROJECT_VERSION} @PROJECT_VERSION@ #x [y')

HELP_OPTIONS = b"-h, --help, /?    " if harness.WINDOWS else b"-h, --help       "
VERSION_OPTIONS = b"-V, --version     " if harness.WINDOWS else b"-V, --version    "
HELP = (b"usage: kinreaders username\r\n"
        b"Ranks who reads the friends of a journal user (the kinreaders) and whom the\r\n"
        b"friends read (the influencers), and writes both rankings to kinreaders.html\r\n"
        b"in the working directory, replacing any earlier report.\r\n"
        b"Every friend-data document is downloaded once and kept as friends_<user>.txt\r\n"
        b"in the working directory; later runs read it from there, so a changed friend\r\n"
        b"list is seen only after that file is deleted.\r\n"
        b"Options:\r\n"
        b"  " + HELP_OPTIONS + b"this text\r\n"
        b"  " + VERSION_OPTIONS + b"the version and what this build is fixed to\r\n"
        b"Exit status: 0 done, 1 failed (one line on standard error), 252 interrupted.\r\n"
        b"Manual: man kinreaders, or README.md beside kinreaders.exe in the Windows ZIP.\r\n")


def version_text(url: bytes, certificates: bytes) -> bytes:
    """The version text of a test program: they all share the e2e settings."""
    return (b"kinreaders " + VERSION.encode() + b"\r\n"
            b"friend-data URL: " + url + b"/misc/fdata.bml?user=NAME\r\n"
            b"certificates: " + certificates + b"\r\n"
            b"journal link domain: journal.test\r\n"
            b"client product token: " + harness.TOKEN.encode() + b"\r\n"
            b"time limits: connect 2 s, stalled connection 2 s, whole download 100 s\r\n"
            b"no wait between connections\r\n")


PLAIN_VERSION = version_text(
    b"http://" + harness.HOST.encode(),
    b"none (plain http: nothing is encrypted, no certificate is checked)")


class OptionsTest(ProgramTestCase):
    def unknown(self, option: bytes) -> bytes:
        return self.failure_line(b"unknown option " + option + b" (usage: kinreaders username)")

    def test_options_are_answered_without_a_request_or_a_file(self):
        cases = [
            ((), USAGE, b"", 0),
            (("-h",), HELP, b"", 0),
            (("--help",), HELP, b"", 0),
            (("--help", "alice"), HELP, b"", 0),
            (("-V",), PLAIN_VERSION, b"", 0),
            (("--version", "--help"), PLAIN_VERSION, b"", 0),
            (("-x",), b"", self.unknown(b"-x"), 1),
            (("--verbose", "alice"), b"", self.unknown(b"--verbose"), 1),
            (("-",), b"", self.unknown(b"-"), 1),
            (("-H",), b"", self.unknown(b"-H"), 1),
        ]
        if harness.WINDOWS:
            cases.append((("/?",), HELP, b"", 0))
        with ScriptedPeer() as peer:
            for args, stdout, stderr, status in cases:
                with self.subTest(args=args):
                    self.expect(self.run_program(*args), stdout, stderr, status)
                    self.assertEqual([], self.files())
        self.assertEqual([], peer.requests)


    @unittest.skipUnless(PACED_PROGRAM and LONG_WAIT_PROGRAM, "the paced programs")
    def test_version_ends_with_the_interval_between_connections(self):
        cases = [(PACED_PROGRAM, PACED_INTERVAL_MS), (LONG_WAIT_PROGRAM, 60000)]
        for program, interval in cases:
            with self.subTest(program=program):
                line = (b"at most one connection every %d ms\r\n" % interval if interval
                        else b"no wait between connections\r\n")
                self.expect(self.run_program("--version", program=program),
                            PLAIN_VERSION.replace(b"no wait between connections\r\n", line))


@unittest.skipUnless(HTTPS_PROGRAM, "an https build only")
class HttpsVersionTest(ProgramTestCase):
    def test_version_names_the_certificate_source(self):
        url = b"https://localhost:%d" % HTTPS_PORT
        cases = [
            (HTTPS_PROGRAM, b"checked against ca.pem only (embedded when the program was built)"),
            (SYSTEM_STORE_PROGRAM, b"checked against the system's store"),
        ]
        for program, certificates in cases:
            with self.subTest(program=program):
                self.expect(self.run_program("--version", program=program),
                            version_text(url, certificates))


def certificates(values) -> bytes:
    if values["KINREADERS_FRIEND_DATA_SCHEME"] != b"https":
        return b"none (plain http: nothing is encrypted, no certificate is checked)"
    ca_file = values["KINREADERS_TLS_TRUSTED_CA_FILE"]
    if not ca_file:
        return b"checked against the system's store"
    return (b"checked against " + os.path.basename(ca_file)
            + b" only (embedded when the program was built)")


def interval(values) -> bytes:
    ms = values["KINREADERS_MIN_CONNECTION_INTERVAL_MS"]
    return b"at most one connection every " + ms + b" ms" if ms != b"0" else (
        b"no wait between connections")


def friend_data_url(values) -> bytes:
    start = values["KINREADERS_FRIEND_DATA_SCHEME"] + b"://"
    if values["KINREADERS_FRIEND_DATA_SERVICE"] == b"dreamwidth":
        return start + b"NAME." + values["KINREADERS_FRIEND_DATA_HOST"] + b"/data/edges"
    return start + values["KINREADERS_FRIEND_DATA_HOST"] + b"/misc/fdata.bml?user=NAME"


# The lines of --version in order, each with the build settings it shows; a line that
# gives None is not printed (the journal service's build prints no service line, a build
# without a connect address no address). A new build setting needs its line here and in
# the program's version text.
VERSION_LINES = [
    ((), lambda v: b"kinreaders " + VERSION.encode()),
    (("KINREADERS_FRIEND_DATA_SERVICE",),
     lambda v: (None if v["KINREADERS_FRIEND_DATA_SERVICE"] == b"livejournal"
                else b"friend-data service: " + v["KINREADERS_FRIEND_DATA_SERVICE"])),
    (("KINREADERS_FRIEND_DATA_SCHEME", "KINREADERS_FRIEND_DATA_HOST"),
     lambda v: b"friend-data URL: " + friend_data_url(v)),
    (("KINREADERS_FRIEND_DATA_CONNECT_ADDRESS",),
     lambda v: (b"connect address: " + v["KINREADERS_FRIEND_DATA_CONNECT_ADDRESS"]
                + b" (instead of looking the host up)"
                if v["KINREADERS_FRIEND_DATA_CONNECT_ADDRESS"] else None)),
    (("KINREADERS_FRIEND_DATA_SCHEME", "KINREADERS_TLS_TRUSTED_CA_FILE"),
     lambda v: b"certificates: " + certificates(v)),
    (("KINREADERS_JOURNAL_LINK_DOMAIN",),
     lambda v: b"journal link domain: " + v["KINREADERS_JOURNAL_LINK_DOMAIN"]),
    (("KINREADERS_CLIENT_PRODUCT_TOKEN",),
     lambda v: b"client product token: " + v["KINREADERS_CLIENT_PRODUCT_TOKEN"]),
    (("KINREADERS_CONNECT_TIMEOUT_SECONDS", "KINREADERS_IO_TIMEOUT_SECONDS",
      "KINREADERS_DOWNLOAD_TIME_LIMIT_SECONDS"),
     lambda v: (b"time limits: connect " + v["KINREADERS_CONNECT_TIMEOUT_SECONDS"]
                + b" s, stalled connection " + v["KINREADERS_IO_TIMEOUT_SECONDS"]
                + b" s, whole download " + v["KINREADERS_DOWNLOAD_TIME_LIMIT_SECONDS"] + b" s")),
    (("KINREADERS_MIN_CONNECTION_INTERVAL_MS",), interval),
]


def built_variants():
    """(program, {variable: value}) of every variant the build tree made, values as bytes."""
    variants = []
    for path in sorted(glob.glob(os.path.join(SETTINGS_DIR, "*", "build_settings.values"))):
        with open(path, encoding="ascii") as f:
            fields = dict(line.split(" ", 1) for line in f.read().splitlines())
        values = {name: bytes.fromhex(value) for name, value in fields.items()}
        variants.append((values.pop("program").decode(), values))
    return variants


@unittest.skipUnless(SETTINGS_DIR, "the build tree's settings")
class EveryVariantVersionTest(ProgramTestCase):
    def test_version_shows_every_setting_each_variant_was_built_with(self):
        shown = {name for names, _ in VERSION_LINES for name in names}
        checked = []
        for program, values in built_variants():
            with self.subTest(program=program):
                self.assertEqual(set(), values.keys() - shown,
                                 "build settings without a line in VERSION_LINES and the "
                                 "program's version text")
                self.assertEqual(set(), shown - values.keys(), "no such build settings")
                if not os.path.exists(program):
                    continue
                lines = [line(values) for _, line in VERSION_LINES]
                expected = b"".join(text + b"\r\n" for text in lines if text is not None)
                self.expect(self.run_program("--version", program=program), expected)
                checked.append(program)
        self.assertIn(os.path.normcase(self.program), [os.path.normcase(p) for p in checked])

    @unittest.skipUnless(ODD_TOKEN_PROGRAM, "the program with an odd product token")
    def test_a_token_with_any_character_reaches_version_and_the_request_whole(self):
        line = b"client product token: " + ODD_TOKEN + b"\r\n"
        self.expect(self.run_program("--version", program=ODD_TOKEN_PROGRAM),
                    PLAIN_VERSION.replace(b"client product token: " + harness.TOKEN.encode()
                                          + b"\r\n", line))
        with ScriptedPeer({b"alice": harness.document()}) as peer:
            self.run_program("alice", program=ODD_TOKEN_PROGRAM)
        self.assertEqual(
            [harness.request_head(b"alice").replace(
                b"User-Agent: " + harness.TOKEN.encode(), b"User-Agent: " + ODD_TOKEN)],
            peer.requests)
