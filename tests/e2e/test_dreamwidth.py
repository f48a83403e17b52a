"""The Dreamwidth build: whole runs against one local server that stands in for every
account host (<label>.dw.test, reached through the connect address 127.0.0.1), over http
and over https with a wildcard certificate from the build tree's test CA. The requests on
the wire, the report and cache bytes, gone accounts, bad answers, a run without the
server, the interrupt and the spacing of connections."""

import os
import threading
import unittest

import harness
from dreamwidth_server import (Accounts, DreamwidthServer, edges, error_body, response)
from harness import DONE, ProgramTestCase

PROGRAM = os.environ.get("KINREADERS_E2E_DW_PROGRAM", "")
# The same with the least interval between connections that a Dreamwidth build keeps
# unless told otherwise (PACED_INTERVAL_MS).
PACED_PROGRAM = os.environ.get("KINREADERS_E2E_DW_PACED_PROGRAM", "")
PACED_INTERVAL_MS = int(os.environ.get("KINREADERS_E2E_DW_PACED_INTERVAL_MS", "0"))
# The same with a receive limit of a minute, for the interrupt.
PATIENT_PROGRAM = os.environ.get("KINREADERS_E2E_DW_PATIENT_PROGRAM", "")
# The https build's: trusting the test CA alone.
HTTPS_PROGRAM = os.environ.get("KINREADERS_E2E_DW_HTTPS_PROGRAM", "")
HTTPS_PORT = int(os.environ.get("KINREADERS_E2E_HTTPS_PORT", "0"))
TEST_CA_DIR = os.environ.get("KINREADERS_E2E_TEST_CA_DIR", "")
WINE = any("wine" in os.path.basename(part) for part in harness.LAUNCHER)
# Wine turns SIGINT into Ctrl+C for a Windows program.
SIGINT_ONLY = unittest.skipIf(harness.WINDOWS and not WINE, "SIGINT: POSIX or Wine")

CERTIFICATES = {}


def setUpModule():
    if not PROGRAM:
        raise unittest.SkipTest("KINREADERS_E2E_DW_PROGRAM is not set")
    if HTTPS_PROGRAM:
        import test_https
        maker, test_ca = test_https.certificate_maker()
        CERTIFICATES.update({
            "wildcard": maker.leaf("wildcard", "*.dw.test", test_ca),
            "other domain": maker.leaf("other-domain", "*.other.test", test_ca),
        })


def host(label: bytes, port=harness.PORT) -> bytes:
    return label + b".dw.test:%d" % port


def url(label: bytes, scheme=b"http", port=harness.PORT) -> bytes:
    return scheme + b"://" + host(label, port) + b"/data/edges"


def request_head(label: bytes, port=harness.PORT) -> bytes:
    """The exact request for the account of `label`: the journal service's head with the
    account's own path and host."""
    return (b"GET /data/edges HTTP/1.1\r\n"
            b"Connection: close\r\n"
            b"User-Agent: " + harness.TOKEN.encode() + b"\r\n"
            b"Host: " + host(label, port) + b"\r\n"
            b"Content-Length: 0\r\n"
            b"\r\n")


def progress(total, rounds=2):
    one = b"".join(b"\r%d/%d" % (i, total) for i in range(1, total + 1))
    return one * rounds


def cached(reads=(), read_by=()) -> bytes:
    """A cache file as the program writes it from an answer: > lines, then < lines."""
    return b"".join(b"> " + name + b"\r\n" for name in reads) + \
        b"".join(b"< " + name + b"\r\n" for name in read_by)


def ok(body: bytes) -> bytes:
    return response(200, body)


# The subject reads a personal journal whose name holds an underscore, a community, a
# feed and an OpenID identity. Only `watched` and `watched_by` count: trust, membership
# and a community's roles name other accounts that must not. An id without an `accounts`
# entry (a purged account) is skipped.
ACCOUNTS = Accounts()
TYPES = {"comm": "C", "feed_y": "Y", "ext_1234": "I"}
FRIENDS = ["alice_b", "comm", "feed_y", "ext_1234"]
CIRCLE = {
    b"me": ok(edges(ACCOUNTS, "me", watched=FRIENDS, watched_by=["alice_b", "carol"],
                    trusted=["alice_b", "zed"], member_of=["comm"], types=TYPES)),
    b"alice-b": ok(edges(ACCOUNTS, "alice_b", watched=["bob", "comm", "me"],
                         watched_by=["me", "carol", "dave_x"], trusted=["zed"],
                         trusted_by=["zed"], member_of=["comm"], types=TYPES)),
    b"comm": ok(edges(ACCOUNTS, "comm", "C",
                      watched_by=["me", "carol", "dave_x", "erin", "alice_b"],
                      maintainer=["zed"], moderator=["zed"], member=["zed", "alice_b"],
                      types=TYPES, unnamed=[999999])),
    b"feed-y": ok(edges(ACCOUNTS, "feed_y", "Y", watched_by=["me", "carol", "zoe", "alice_b"],
                        types=TYPES)),
    b"ext-1234": ok(edges(ACCOUNTS, "ext_1234", "I", display_name="someone.example.org",
                          watched=["bob", "feed_y", "comm"], watched_by=["me", "zoe"],
                          trusted=["zed"], types=TYPES)),
}
CIRCLE_LABELS = [b"me", b"alice-b", b"comm", b"feed-y", b"ext-1234"]
CIRCLE_FILES = {
    "dreamwidth_me.txt": cached([b"alice_b", b"comm", b"feed_y", b"ext_1234"],
                                [b"alice_b", b"carol"]),
    "dreamwidth_alice_b.txt": cached([b"bob", b"comm", b"me"], [b"me", b"carol", b"dave_x"]),
    "dreamwidth_comm.txt": cached([], [b"me", b"carol", b"dave_x", b"erin", b"alice_b"]),
    "dreamwidth_feed_y.txt": cached([], [b"me", b"carol", b"zoe", b"alice_b"]),
    "dreamwidth_ext_1234.txt": cached([b"bob", b"feed_y", b"comm"], [b"me", b"zoe"]),
}


def row(count, name, star=False):
    label = name.replace(b"_", b"-")
    return (b"%d <a href=\"https://%s.dw.test\">%s</a> %s<br>\r\n"
            % (count, label, name, b"*" if star else b""))


# Kinreaders: me 4, carol 3, dave_x 2, zoe 2 (erin once; alice_b twice but a friend).
# Influencers: bob 2, comm 2 (a friend, starred); feed_y and me once.
CIRCLE_REPORT = (b"<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
                 b"<i>who read your friends</i><p>"
                 + row(4, b"me") + row(3, b"carol") + row(2, b"dave_x") + row(2, b"zoe")
                 + b"</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>"
                 + row(2, b"bob") + row(2, b"comm", star=True)
                 + b"</td></tr></table>")

GONE = [(404, "invalid account"), (404, "deleted"), (410, "expunged"), (403, "suspended")]


class DreamwidthCase(ProgramTestCase):
    def clear(self):
        for name in self.files():
            os.remove(self.path(name))

    def expect_circle(self):
        self.assertEqual(CIRCLE_REPORT, self.read("kinreaders.html"))
        self.assertEqual(sorted(CIRCLE_FILES) + ["kinreaders.html"], self.files())
        for name, data in CIRCLE_FILES.items():
            self.assertEqual(data, self.read(name), name)


class DreamwidthTest(DreamwidthCase):
    program = PROGRAM

    def serve(self, answers):
        return DreamwidthServer(answers)

    def test_a_circle_of_journals_communities_feeds_and_identities(self):
        with self.serve(CIRCLE) as server:
            self.expect(self.run_program("me"), progress(4) + DONE)
            # The subject, then each friend once, each on the account's own host.
            self.assertEqual([request_head(label) for label in CIRCLE_LABELS],
                             server.requests)
        self.expect_circle()
        # A second run needs no network: with nothing listening it gives the same.
        self.expect(self.run_program("me"), progress(4) + DONE)
        self.expect_circle()

    def test_names_typed_with_hyphen_or_underscore_ask_the_same_host(self):
        subject = {b"alice-b": ok(edges(Accounts(), "alice_b", watched_by=["fan"]))}
        for typed in ("alice-b", "alice_b", "Alice-B"):
            with self.subTest(typed=typed), self.serve(subject) as server:
                self.clear()
                self.expect(self.run_program(typed), DONE)
                self.assertEqual([request_head(b"alice-b")], server.requests)
                self.assertEqual(["dreamwidth_alice_b.txt", "kinreaders.html"], self.files())
                self.assertEqual(cached([], [b"fan"]), self.read("dreamwidth_alice_b.txt"))

    def test_names_that_form_no_host_label_fail_without_a_connection(self):
        for typed, shown in [("_x_", b"-x-"), ("a b", b"a b"), ("x" * 26, b"x" * 26)]:
            with self.subTest(typed=typed), self.serve({}) as server:
                self.expect(self.run_program(typed), b"", self.failure_line(
                    b"getRequest: Not a valid URL - " + url(shown)), 1)
                self.assertEqual([], server.requests)
                self.assertEqual([], self.files())

    def test_the_journal_services_cache_files_are_not_read(self):
        self.write("friends_me.txt", b"> x\r\n")
        self.write("friends_x.txt", b"< y\r\n")
        with self.serve({b"me": ok(edges(Accounts(), "me", watched_by=["fan"]))}) as server:
            self.expect(self.run_program("me"), DONE)
            self.assertEqual([b"me"], server.labels())
        self.assertEqual(b"> x\r\n", self.read("friends_me.txt"))
        self.assertEqual(cached([], [b"fan"]), self.read("dreamwidth_me.txt"))

    def test_gone_friends_count_as_accounts_without_friends_and_are_cached(self):
        accounts = Accounts()
        gone = ["gone_%d" % i for i in range(len(GONE))]
        answers = {b"me": ok(edges(accounts, "me", watched=gone + ["live"])),
                   b"live": ok(edges(accounts, "live", watched=["x"], watched_by=["r"]))}
        for name, (status, text) in zip(gone, GONE):
            answers[name.replace("_", "-").encode()] = response(status, error_body(text))
        with self.serve(answers) as server:
            self.expect(self.run_program("me"), progress(5) + DONE)
            self.assertEqual([b"me", b"gone-0", b"gone-1", b"gone-2", b"gone-3", b"live"],
                             server.labels())
        for name, (status, text) in zip(gone, GONE):
            self.assertEqual(b"! " + text.encode() + b"\r\n",
                             self.read("dreamwidth_%s.txt" % name), name)
        report = self.read("kinreaders.html")
        # Counted once each: no row in either column.
        self.assertNotIn(b"<a ", report)
        # The next run reads them from the cache.
        self.expect(self.run_program("me"), progress(5) + DONE)
        self.assertEqual(report, self.read("kinreaders.html"))

    def test_the_subject_gone_ends_the_run_and_keeps_the_last_report(self):
        self.write("kinreaders.html", b"earlier report")
        for status, text in GONE:
            with self.subTest(text=text):
                answers = {b"alcie": response(status, error_body(text))}
                with self.serve(answers) as server:
                    self.expect(self.run_program("alcie"), b"", self.failure_line(
                        b'user error (ErrorService "! ' + text.encode() + b" - "
                        + url(b"alcie") + b'")'), 1)
                    self.assertEqual([request_head(b"alcie")], server.requests)
                self.assertEqual(["kinreaders.html"], self.files())
        self.assertEqual(b"earlier report", self.read("kinreaders.html"))

    def test_a_cached_gone_subject_ends_the_run_without_a_request(self):
        self.write("dreamwidth_alcie.txt", b"! deleted\r\n")
        with self.serve({}) as server:
            self.expect(self.run_program("alcie"), b"", self.failure_line(
                b'user error (ErrorService "! deleted - ' + url(b"alcie") + b'")'), 1)
            self.assertEqual([], server.requests)
        self.assertEqual(b"! deleted\r\n", self.read("dreamwidth_alcie.txt"))

    def test_bad_answers_for_a_friend_end_the_run_and_cache_nothing(self):
        # The subject's answer is cached; the friend's fails with the URL named.
        subject = ok(edges(Accounts(), "me", watched=["pal"]))
        good = edges(Accounts(), "pal", watched=["x"])
        cases = [
            ("internal error", response(500, b'{"success": 0, "error": "oops"}'),
             b'user error (ErrorStatus "500 Internal Server Error - ' + url(b"pal") + b'")'),
            ("bad JSON", ok(b'{"account_id": 1, "name": "pal", '),
             b'user error (ErrorParse "edges answer is not JSON - ' + url(b"pal") + b'")'),
            ("a wrong type", ok(b'{"account_id": 5, "name": "pal", "account_type": "P", '
                                b'"watched": "x", "watched_by": [], "accounts": {}}'),
             b"user error (ErrorParse \"edges answer's watched is not an array of account ids - "
             + url(b"pal") + b'")'),
            ("a name that cannot be a user name",
             ok(edges(Accounts(), "pal", watched=["x"]).replace(b'"x"', b'"Mr X"')),
             b"user error (ErrorParse \"edges answer's accounts hold an entry that is not an "
             b"account with a user name - " + url(b"pal") + b'")'),
            ("cut to the end of the stream",
             b"HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
             b"Connection: close\r\n\r\n" + good[:len(good) // 2],
             b'user error (ErrorParse "edges answer is not JSON - ' + url(b"pal") + b'")'),
            ("cut short of its length", response(200, good[:len(good) // 2], length=len(good)),
             b"user error (ErrorClosed)"),
        ]
        for what, answer, failure in cases:
            with self.subTest(what), self.serve({b"me": subject, b"pal": answer}) as server:
                self.clear()
                self.write("kinreaders.html", b"earlier report")
                self.expect(self.run_program("me"), b"\r1/1", self.failure_line(failure), 1)
                self.assertEqual([b"me", b"pal"], server.labels())
                self.assertEqual(["dreamwidth_me.txt", "kinreaders.html"], self.files())
                self.assertEqual(b"earlier report", self.read("kinreaders.html"))

    def test_the_pace_of_connections(self):
        if not (PACED_PROGRAM and PACED_INTERVAL_MS):
            self.skipTest("no paced Dreamwidth program")
        accounts = Accounts()
        friends = ["a", "b", "c"]
        answers = {b"me": ok(edges(accounts, "me", watched=friends))}
        answers.update({name.encode(): ok(edges(accounts, name, watched_by=["x"]))
                        for name in friends})
        with self.serve(answers) as server:
            run = self.run_program("me", program=PACED_PROGRAM)
            accepted = server.accept_times()
        self.expect(run, progress(3) + DONE)
        self.assertEqual([b"me", b"a", b"b", b"c"], server.labels())
        # A lower bound on the whole run, with the slack the journal service's pacing
        # test explains: a late note of one accept shortens the next gap as much.
        self.assertEqual(4, len(accepted))
        self.assertGreaterEqual(accepted[-1] - accepted[0], 2.5 * PACED_INTERVAL_MS / 1000,
                                accepted)

    @SIGINT_ONLY
    def test_an_interrupt_while_the_server_stalls_ends_the_run_at_once(self):
        if not PATIENT_PROGRAM:
            self.skipTest("no patient Dreamwidth program")
        asked = threading.Event()
        over = threading.Event()

        def stall(sock, head):
            asked.set()
            over.wait(harness.HUNG_AFTER)

        answers = {b"me": ok(edges(Accounts(), "me", watched=["pal"])), b"pal": stall}
        with self.serve(answers) as server:
            run, seconds, was_asked = self.interrupt_once_started(PATIENT_PROGRAM, ["me"],
                                                                  asked, over)
            self.assertTrue(was_asked)
            self.assertEqual([b"me", b"pal"], server.labels())
        self.assertLess(seconds, harness.ROOM)
        self.expect(run, b"\r1/1", b"", 252)
        self.assertEqual(["dreamwidth_me.txt"], self.files())


class DreamwidthHttpsTest(DreamwidthCase):
    program = HTTPS_PROGRAM

    def setUp(self):
        if not HTTPS_PROGRAM:
            self.skipTest("KINREADERS_E2E_DW_HTTPS_PROGRAM is not set: not an https build")
        super().setUp()

    def serve(self, answers, certificate="wildcard"):
        return DreamwidthServer(answers, port=HTTPS_PORT, tls=CERTIFICATES[certificate])

    def test_a_circle_over_https_gives_what_it_gives_over_http(self):
        with self.serve(CIRCLE) as server:
            self.expect(self.run_program("me"), progress(4) + DONE)
            self.assertEqual([request_head(label, HTTPS_PORT) for label in CIRCLE_LABELS],
                             server.requests)
            # Each connection names the account's own host, not the address it reaches.
            self.assertEqual([label.decode() + ".dw.test" for label in CIRCLE_LABELS],
                             server.server_names)
        self.expect_circle()

    def test_the_subject_gone_over_https_names_the_https_url(self):
        with self.serve({b"alcie": response(410, error_body("expunged"))}):
            self.expect(self.run_program("alcie"), b"", self.failure_line(
                b'user error (ErrorService "! expunged - '
                + url(b"alcie", b"https", HTTPS_PORT) + b'")'), 1)
        self.assertEqual([], self.files())

    def test_a_certificate_for_another_domain_is_refused(self):
        with self.serve(CIRCLE, "other domain") as server:
            run = self.run_program("me")
            self.assertEqual([], server.requests)
        start = self.failure_line(b'user error (ErrorTLS "me.dw.test: certificate for '
                                  b'another name')[:-1]
        self.assertEqual((b"", 1), (run.stdout, run.status))
        stderr = run.stderr
        # Wine's Schannel writes GnuTLS's own complaint first.
        while WINE and stderr.startswith(b"GnuTLS error: ") and b"\n" in stderr:
            stderr = stderr.split(b"\n", 1)[1]
        self.assertTrue(stderr.startswith(start), run.stderr)
        if not harness.WINDOWS:
            self.assertEqual(start + b' (hostname mismatch)")\n', stderr)
        self.assertEqual([], self.files())


if __name__ == "__main__":
    unittest.main()
