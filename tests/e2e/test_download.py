"""The friend-data download: the request on the wire, what each answer leaves in the
cache, the exchange failures and their exact texts, the time limits, the interrupt, and
real HTTP servers (nginx, Python's http.server) serving the same documents."""

import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest

import harness
import real_servers
from harness import (DONE, ProgramTestCase, ScriptedPeer, document, friend_data_url, ok_response,
                     request_head)

POSIX_ONLY = unittest.skipIf(harness.WINDOWS, "POSIX locales, signals and sockets")
# The same program as PROGRAM, with the least interval between connections of the build
# (PACED_INTERVAL_MS), and with the longest one.
PACED_PROGRAM = os.environ.get("KINREADERS_E2E_PACED_PROGRAM", "")
PACED_INTERVAL_MS = int(os.environ.get("KINREADERS_E2E_PACED_INTERVAL_MS", "0"))
LONG_WAIT_PROGRAM = os.environ.get("KINREADERS_E2E_LONG_WAIT_PROGRAM", "")

# A subject without friends, so that a run needs no other download: CR LF in the body
# stays and gains another CR in the cache, and a byte above 127 is one character.
SUBJECT = document(read_by=[b"fan", b"caf\xe9"]) + b"< crlf\r\n"
CACHED = {
    "C.UTF-8": b"# Note: comment line\r\n< fan\r\n< caf\xc3\xa9\r\n< crlf\r\r\n",
    "C": b"# Note: comment line\r\n< fan\r\n< caf\xe9\r\n< crlf\r\r\n",
}
ASCII_DOCUMENT = b"# Note: comment line\n< fan\n"
ASCII_CACHED = b"# Note: comment line\r\n< fan\r\n"


def answer_with(response: bytes):
    """A peer answer that sends `response` and closes the connection."""
    def answer(sock, head):
        if response:
            sock.sendall(response)
    return answer


def stall(seconds, first=b""):
    def answer(sock, head):
        sock.sendall(first)
        time.sleep(seconds)
    return answer


class DownloadTest(ProgramTestCase):
    def expect_failure(self, run, message: bytes):
        self.expect(run, b"", self.failure_line(message), 1)
        self.assertEqual([], self.files())

    @POSIX_ONLY
    def test_first_run_caches_the_document_and_a_second_run_sends_nothing(self):
        for locale, cached in CACHED.items():
            with self.subTest(locale=locale):
                for name in self.files():
                    os.remove(self.path(name))
                with ScriptedPeer({b"me": SUBJECT}) as peer:
                    self.expect(self.run_program("me", locale=locale), DONE)
                    self.assertEqual([request_head(b"me")], peer.requests)
                self.assertEqual(cached, self.read("friends_me.txt"))
                self.assertEqual(["friends_me.txt", "kinreaders.html"], self.files())
                with ScriptedPeer({b"me": SUBJECT}) as peer:
                    self.expect(self.run_program("me", locale=locale), DONE)
                    self.assertEqual([], peer.requests)
                self.assertEqual(cached, self.read("friends_me.txt"))

    def test_names_that_break_the_url_fail_without_a_connection(self):
        for name in ["a b", "a\"b", "a<b", "a[b", "a#b#c", "%4", "a%zz", "x\r"]:
            with self.subTest(name=name), ScriptedPeer({b"me": SUBJECT}) as peer:
                run = self.run_program(name)
                printed = name.encode().replace(b"\r", b"\\r")
                self.expect_failure(run, b"getRequest: Not a valid URL - "
                                    b"http://127.0.0.1:%d/misc/fdata.bml?user=%s"
                                    % (harness.PORT, printed))
                self.assertEqual([], peer.requests)

    @POSIX_ONLY
    def test_a_non_ascii_name_fails_without_a_connection(self):
        with ScriptedPeer() as peer:
            run = self.run_program("caf\u00e9")
            self.expect_failure(run, b"getRequest: Not a valid URL - "
                                b"http://127.0.0.1:%d/misc/fdata.bml?user=caf\xe9" % harness.PORT)
            self.assertEqual([], peer.requests)

    def test_names_that_keep_the_url_valid_are_sent_unchanged(self):
        names = ["a#b", "x&y=z+1%41", "~a.b_c-d@f!$'(),;", ""]
        if not harness.WINDOWS:
            names.append("g?h*i")  # characters that Windows file names cannot hold
        for name in names:
            with self.subTest(name=name), ScriptedPeer({name.encode(): ASCII_DOCUMENT}) as peer:
                for existing in self.files():
                    os.remove(self.path(existing))
                self.expect(self.run_program(name), DONE)
                self.assertEqual([request_head(name.encode())], peer.requests)
                self.assertEqual(ASCII_CACHED, self.read("friends_%s.txt" % name))

    def test_an_error_or_redirect_answer_ends_the_run_and_caches_nothing(self):
        location = b"https://www.livejournal.com/misc/fdata.bml?user=me"
        reasons = {300: b"Multiple Choices", 301: b"Moved Permanently", 302: b"Found",
                   303: b"See Other", 307: b"Temporary Redirect", 308: b"Permanent Redirect",
                   400: b"Bad Request", 403: b"Forbidden", 404: b"Not Found", 410: b"Gone",
                   412: b"Precondition Failed", 429: b"Too Many Requests",
                   500: b"Internal Server Error", 502: b"Bad Gateway",
                   503: b"Service Unavailable", 599: b"Odd"}
        page = b"<html>\n<body>\n<hr><center>nginx</center>\n</body>\n</html>\n"
        for code, reason in reasons.items():
            response = (b"HTTP/1.1 %d %s\r\nLocation: %s\r\nContent-Length: %d\r\n\r\n%s"
                        % (code, reason, location, len(page), page))
            text = b"%d %s - %s" % (code, reason, friend_data_url(b"me"))
            if code < 400:
                text += b", Location: " + location
            with self.subTest(code=code), ScriptedPeer(answer=answer_with(response)) as peer:
                self.expect_failure(self.run_program("me"),
                                    b"user error (ErrorStatus \"" + text + b"\")")
                self.assertEqual([request_head(b"me")], peer.requests)

    def test_answers_that_stay_documents(self):
        cases = [(b"200 OK", ASCII_DOCUMENT, ASCII_CACHED),
                 (b"203 Non-Authoritative Information", ASCII_DOCUMENT, ASCII_CACHED),
                 (b"206 Partial Content", ASCII_DOCUMENT, ASCII_CACHED),
                 (b"299 Odd", ASCII_DOCUMENT, ASCII_CACHED),
                 (b"304 Not Modified", b"", b""),
                 (b"305 Use Proxy", b"", b"")]
        for status, body, cached in cases:
            response = (b"HTTP/1.1 %s\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: %d"
                        b"\r\n\r\n%s" % (status, len(body), body))
            with self.subTest(status=status), ScriptedPeer(answer=answer_with(response)):
                for existing in self.files():
                    os.remove(self.path(existing))
                self.expect(self.run_program("me"), DONE)
                self.assertEqual(cached, self.read("friends_me.txt"))

    def test_an_error_answer_is_left_unread_and_its_connection_closed(self):
        # A body that never comes, and one that never ends: the program must not wait
        # for either. The patient program would wait a minute for the first.
        if not harness.PATIENT_PROGRAM:
            self.skipTest("KINREADERS_E2E_PATIENT_PROGRAM is not set")

        def silent(sock):
            sock.settimeout(None)
            return sock.recv(1) == b""

        def endless(sock):
            block = b"x" * 65536
            try:
                while True:
                    sock.sendall(block)
            except OSError:
                return True

        head = b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100000000\r\n\r\n"
        for what, body in [("missing body", silent), ("endless body", endless)]:
            closed = []

            def answer(sock, _):
                sock.sendall(head)
                closed.append(body(sock))

            with self.subTest(what), ScriptedPeer(answer=answer):
                started = time.monotonic()
                run = self.run_program("me", program=harness.PATIENT_PROGRAM,
                                       timeout=harness.HUNG_AFTER)
                self.assertLess(time.monotonic() - started, harness.ROOM)
                self.expect_failure(run, b"user error (ErrorStatus \"503 Service Unavailable - "
                                    + friend_data_url(b"me") + b"\")")
                deadline = time.monotonic() + harness.ROOM
                while not closed and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertEqual([True], closed)

    def test_after_an_outage_the_next_run_fetches_only_the_missing_documents(self):
        circle = {b"me": document(reads=[b"a", b"b", b"c"]), b"a": document(reads=[b"x"]),
                  b"b": document(reads=[b"x"]), b"c": document(read_by=[b"y"])}
        down = {b"b"}

        def answer(sock, head):
            user = ScriptedPeer.user_of(head)
            if user in down:
                sock.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy")
            else:
                sock.sendall(ok_response(circle[user]))

        with ScriptedPeer(answer=answer) as peer:
            run = self.run_program("me")
            self.expect(run, b"\r1/3\r2/3",
                        self.failure_line(b"user error (ErrorStatus \"503 Service Unavailable - "
                                          + friend_data_url(b"b") + b"\")"),
                        1)
            self.assertEqual([b"me", b"a", b"b"], peer.requested_users())
        self.assertEqual(["friends_a.txt", "friends_me.txt"], self.files())
        down.clear()
        with ScriptedPeer(answer=answer) as peer:
            self.expect(self.run_program("me"), b"\r1/3\r2/3\r3/3\r1/3\r2/3\r3/3" + DONE)
            self.assertEqual([b"b", b"c"], peer.requested_users())
        self.assertEqual(["friends_a.txt", "friends_b.txt", "friends_c.txt", "friends_me.txt",
                          "kinreaders.html"], self.files())
        for user in circle:
            self.assertEqual(circle[user].replace(b"\n", b"\r\n"),
                             self.read("friends_%s.txt" % user.decode()))

    def test_the_services_refusal_of_the_subject_ends_the_run_before_the_tallies(self):
        refusal = b"! invalid user, or no such user\n"
        self.write("kinreaders.html", b"earlier report")
        expected = self.failure_line(b"user error (ErrorService \"! invalid user, or no such "
                                     b"user - " + friend_data_url(b"alcie") + b"\")")
        # Downloaded: nothing is cached, so the next run asks again.
        with ScriptedPeer({b"alcie": refusal}) as peer:
            self.expect(self.run_program("alcie"), b"", expected, 1)
            self.assertEqual([b"alcie"], peer.requested_users())
        self.assertEqual(["kinreaders.html"], self.files())
        # Read from a cache file, as an earlier version wrote it (the line end may be the
        # service's CR LF): the file stays as it is.
        for cached in [b"! invalid user, or no such user\r\n",
                       b"! invalid user, or no such user\r\r\n> a\r\n"]:
            with self.subTest(cached=cached), ScriptedPeer() as peer:
                self.write("friends_alcie.txt", cached)
                self.expect(self.run_program("alcie"), b"", expected, 1)
                self.assertEqual([], peer.requests)
                self.assertEqual(cached, self.read("friends_alcie.txt"))
        self.assertEqual(b"earlier report", self.read("kinreaders.html"))
        # The line as the service sent it, escaped like every text from a peer.
        with ScriptedPeer({b"x": b'! no "such"\tuser\\\r\n'}):
            self.expect(self.run_program("x"), b"", self.failure_line(
                b'user error (ErrorService "! no \\"such\\"\\tuser\\\\ - '
                + friend_data_url(b"x") + b'")'), 1)

    def test_a_friend_the_service_refuses_counts_as_one_without_friends(self):
        circle = {b"me": document(reads=[b"gone", b"b"]),
                  b"gone": b"! invalid user, or no such user\n",
                  b"b": document(reads=[b"x"], read_by=[b"y"])}
        with ScriptedPeer(circle) as peer:
            self.expect(self.run_program("me"), b"\r1/2\r2/2\r1/2\r2/2" + DONE)
            self.assertEqual([b"me", b"gone", b"b"], peer.requested_users())
        self.assertEqual(b"! invalid user, or no such user\r\n", self.read("friends_gone.txt"))

    def test_every_framing_over_a_real_connection(self):
        cases = [
            ("chunked", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
                        b"7\r\n# Note:\r\n14;x=y\r\n comment line\n< fan\n\r\n0\r\n\r\n",
             ASCII_CACHED),
            ("to the end of the stream", b"HTTP/1.0 200 OK\r\n\r\n# Note: comment line\n< fan",
             ASCII_CACHED),
            ("interim answer first", b"HTTP/1.1 100 Continue\r\n\r\n" + ok_response(ASCII_DOCUMENT),
             ASCII_CACHED),
            ("no body for 204", b"HTTP/1.1 204 No Content\r\n\r\n", b""),
        ]
        for what, response, cached in cases:
            with self.subTest(what), ScriptedPeer(answer=answer_with(response)) as peer:
                for existing in self.files():
                    os.remove(self.path(existing))
                self.expect(self.run_program("me"), DONE)
                self.assertEqual([request_head(b"me")], peer.requests)
                self.assertEqual(cached, self.read("friends_me.txt"))

    def test_a_417_answer_makes_the_request_be_sent_again_on_the_same_connection(self):
        again = []

        def answer(sock, head):
            sock.sendall(b"HTTP/1.1 417 Expectation Failed\r\n\r\n")
            second = b""
            while not second.endswith(b"\r\n\r\n"):
                chunk = sock.recv(4096)
                if not chunk:
                    break
                second += chunk
            again.append(second)
            sock.sendall(ok_response(ASCII_DOCUMENT))

        with ScriptedPeer(answer=answer) as peer:
            self.expect(self.run_program("me"), DONE)
            self.assertEqual([request_head(b"me")], peer.requests)
        self.assertEqual([request_head(b"me")], again)
        self.assertEqual(ASCII_CACHED, self.read("friends_me.txt"))

    def test_a_body_cut_short_of_its_length_is_a_lost_answer_and_not_cached(self):
        def answer(sock, head):
            user = ScriptedPeer.user_of(head)
            if user == b"me":
                sock.sendall(ok_response(document(reads=[b"a"])))
            else:
                sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc")

        with ScriptedPeer(answer=answer) as peer:
            self.expect(self.run_program("me"), b"\r1/1",
                        self.failure_line(b"user error (ErrorClosed)"), 1)
            self.assertEqual([b"me", b"a"], peer.requested_users())
        self.assertEqual(["friends_me.txt"], self.files())

    def test_a_417_head_ended_by_the_end_of_the_stream_sends_nothing_more(self):
        after_end = []

        def answer(sock, head):
            sock.sendall(b"HTTP/1.1 417 Expectation Failed\r\n")
            sock.shutdown(socket.SHUT_WR)
            rest = b""
            while True:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                rest += chunk
            after_end.append(rest)

        with ScriptedPeer(answer=answer) as peer:
            self.expect_failure(self.run_program("me"), b"user error (ErrorClosed)")
            self.assertEqual([request_head(b"me")], peer.requests)
        # The program has closed the connection (recv saw its end) without a resend.
        self.assertEqual([b""], after_end)

    def test_exchange_failures_are_printed_exactly(self):
        cases = [
            (b"", b"user error (ErrorClosed)"),
            (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
             b"user error (ErrorClosed)"),
            (b"HTTP/1.1\r\n", b"user error (ErrorParse \"parseResponseHead Response status "
                              b"line parse failure: HTTP/1.1\\r\\n\")"),
            (b"\x0eH\x7f\xe94\r\n", b"user error (ErrorParse \"parseResponseHead Response "
                                    b"status line parse failure: \\SO\\&H\\DEL\\233\\&4\\r\\n\")"),
            (b"HTTP/1.1 600 Odd\r\n\r\nbody",
             b"user error (ErrorParse \"Invalid response: Response code 600 not recognised\")"),
            (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nbody",
             b"user error (ErrorParse \"sendHTTP Unknown Transfer-Encoding\")"),
            (b"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nbody",
             b"user error (ErrorParse \"unrecognized content-length value abc\")"),
            (b"HTTP/1.1 200 OK\r\n" + b"X-Filler: 0123456789\r\n" * 60000 + b"\r\nbody",
             b"user error (ErrorParse \"readResponse Response head longer than 1048576 "
             b"bytes\")"),
        ]
        for response, message in cases:
            with self.subTest(response=response), ScriptedPeer(answer=answer_with(response)):
                self.expect_failure(self.run_program("me"), message)

    @POSIX_ONLY
    def test_a_reset_connection_gives_error_misc(self):
        def reset(sock, head):
            # Linger with a zero timeout: closing sends RST instead of FIN.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

        with ScriptedPeer(answer=reset):
            self.expect_failure(self.run_program("me"),
                                b"user error (ErrorMisc \"recv: failed (Connection reset by "
                                b"peer)\")")

    def test_a_stalled_peer_is_cut_off_by_the_time_limit(self):
        for what, first in [("before the answer", b""),
                            ("inside the body", b"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab")]:
            with self.subTest(what), ScriptedPeer(answer=stall(10, first)):
                started = time.monotonic()
                run = self.run_program("me")
                elapsed = time.monotonic() - started
                self.expect_failure(run, b"recv: timeout (nothing received for 2 seconds)")
                self.assertGreaterEqual(elapsed, 1.9)
                self.assertLess(elapsed, 2 + harness.ROOM)

    def test_a_slow_peer_that_keeps_sending_is_not_cut_off(self):
        def trickle(sock, head):
            response = ok_response(ASCII_DOCUMENT)
            for part in (response[:10], response[10:30], response[30:40], response[40:]):
                sock.sendall(part)
                time.sleep(0.8)

        with ScriptedPeer(answer=trickle):
            self.expect(self.run_program("me"), DONE)
        self.assertEqual(ASCII_CACHED, self.read("friends_me.txt"))

    def test_a_peer_that_sends_a_byte_a_second_is_cut_off_by_the_whole_download_limit(self):
        # Each byte comes well within the 2 s limit of a wait; only the limit of 3 s on
        # the whole download ends the run, wherever in the answer the peer is.
        if not harness.DOWNLOAD_LIMIT_PROGRAM:
            self.skipTest("KINREADERS_E2E_DOWNLOAD_LIMIT_PROGRAM is not set")
        body_next = b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"
        for what, first in [("in the head", b""), ("inside the body", body_next)]:
            def trickle(sock, head):
                sock.sendall(first)
                for byte in ok_response(ASCII_DOCUMENT * 10):
                    sock.sendall(bytes([byte]))
                    time.sleep(1)

            with self.subTest(what), ScriptedPeer(answer=trickle):
                started = time.monotonic()
                run = self.run_program("me", program=harness.DOWNLOAD_LIMIT_PROGRAM)
                elapsed = time.monotonic() - started
            self.expect_failure(run, b"download: timeout (not finished within 3 seconds)")
            self.assertGreaterEqual(elapsed, 2.9)
            self.assertLess(elapsed, 3 + harness.ROOM)

    def test_a_peer_that_never_stops_answering_is_cut_off(self):
        # Interim answers or trailer lines without end would otherwise keep the run going
        # forever: the heads are bounded on their own, the whole response as well.
        cases = [
            (b"", b"HTTP/1.1 100 Continue\r\n\r\n",
             b"readResponse Response head longer than 1048576 bytes"),
            (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", b"X-Trailer: 1\r\n",
             b"readResponse Response longer than 67108864 bytes"),
        ]
        for first, repeated, message in cases:
            def endless(sock, head):
                sock.sendall(first)
                many = repeated * (65536 // len(repeated))
                while True:
                    sock.sendall(many)

            with self.subTest(repeated), ScriptedPeer(answer=endless):
                self.expect_failure(self.run_program("me", timeout=120),
                                    b"user error (ErrorParse \"" + message + b"\")")

    def run_measured(self, locale):
        """Runs the program for "me"; returns the run and its peak resident bytes."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(self.command(["me"]), cwd=self.dir,
                                    env=harness.clean_env(locale), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err)
            _, status, usage = os.wait4(proc.pid, 0)
            out.seek(0)
            err.seek(0)
            run = harness.Run(out.read(), err.read(), os.waitstatus_to_exitcode(status))
        # ru_maxrss counts kibibytes on Linux.
        return run, usage.ru_maxrss * 1024

    @POSIX_ONLY
    @unittest.skipIf(harness.SANITIZED, "the sanitizers' shadow memory swells every figure")
    def test_an_answer_at_the_bound_takes_less_than_five_times_its_size_in_memory(self):
        # Each byte 0xE9 becomes two bytes of text under UTF-8, and two bytes of the cache
        # file; under a single-byte page one. The answer, its text and its cache file must
        # not all be held whole, nor any of them twice: not when the subject's document is
        # the long one, nor when a friend's is, which the first run downloads in one tally
        # and reads back in the next; nor on the next run, which reads the cache file.
        bound = 64 << 20
        counted = b"HTTP/1.1 200 OK\r\nContent-Length: %08d\r\n\r\n"
        to_the_end = b"HTTP/1.1 200 OK\r\n\r\n"
        cases = [("subject", "to the end of the stream", to_the_end),
                 ("subject", "counted", counted % (bound - len(counted % 0))),
                 ("friend", "counted", counted % (bound - len(counted % 0)))]
        for locale, cached_per_byte in [("C.UTF-8", 2), ("C", 1)]:
            for whose, framing, head in cases:
                body_size = bound - len(head)
                long_user = b"me" if whose == "subject" else b"far"

                def answer(sock, request):
                    if ScriptedPeer.user_of(request) != long_user:
                        sock.sendall(ok_response(document(reads=[b"far"])))
                        return
                    sock.sendall(head)
                    block = b"\xe9" * (1 << 20)
                    left = body_size
                    while left:
                        sock.sendall(block[:left])
                        left -= min(left, len(block))

                for existing in self.files():
                    os.remove(self.path(existing))
                for which in ("first run", "next run"):
                    with self.subTest(locale=locale, whose=whose, framing=framing, run=which), \
                            ScriptedPeer(answer=answer) as peer:
                        run, peak = self.run_measured(locale)
                        self.expect(run, DONE if whose == "subject" else b"\r1/1\r1/1" + DONE)
                        if which == "next run":
                            self.assertEqual([], peer.requests)
                        cached = os.path.getsize(self.path("friends_%s.txt"
                                                           % long_user.decode()))
                        self.assertEqual(cached_per_byte * body_size
                                         + (2 if head is to_the_end else 0), cached)
                        self.assertLess(peak, 5 * bound)

    def test_nothing_listening_gives_the_connect_failure(self):
        run = self.run_program("me")
        if harness.WINDOWS:
            # The detail is the system's own text, which differs between systems.
            self.assertEqual((b"", 1), (run.stdout, run.status))
            self.assertTrue(run.stderr.startswith(self.failure_line(b"connect: failed (")[:-1]),
                            run.stderr)
            self.assertEqual([], self.files())
        else:
            self.expect_failure(run, b"connect: failed (Connection refused)")

    @POSIX_ONLY
    def test_a_peer_that_never_accepts_gives_the_connect_timeout(self):
        # A listener whose accept queue is full drops further connection requests, so the
        # connection is never made.
        with socket.socket() as listener:
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(("127.0.0.1", harness.PORT))
            listener.listen(0)
            queued = []
            for _ in range(3):
                sock = socket.socket()
                sock.setblocking(False)
                sock.connect_ex(("127.0.0.1", harness.PORT))
                queued.append(sock)
            time.sleep(0.2)
            try:
                started = time.monotonic()
                run = self.run_program("me")
                elapsed = time.monotonic() - started
            finally:
                for sock in queued:
                    sock.close()
        self.expect_failure(run, b"connect: timeout (no connection within 2 seconds)")
        self.assertGreaterEqual(elapsed, 1.9)
        self.assertLess(elapsed, 2 + harness.ROOM)

    @POSIX_ONLY
    def test_a_host_that_does_not_resolve_gives_the_lookup_failure(self):
        if not harness.UNRESOLVABLE_PROGRAM:
            self.skipTest("KINREADERS_E2E_UNRESOLVABLE_PROGRAM is not set")
        # Without a network of its own, the lookup cannot leave the machine.
        unshare = shutil.which("unshare")
        if unshare is None or subprocess.run([unshare, "-n", "true"],
                                             capture_output=True).returncode != 0:
            self.skipTest("unshare -n is not permitted here")
        proc = subprocess.run([unshare, "-n", harness.UNRESOLVABLE_PROGRAM, "me"], cwd=self.dir,
                              env=harness.clean_env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        name = os.path.basename(harness.UNRESOLVABLE_PROGRAM).encode()
        self.assertEqual((b"", name + b": user error (openTCPConnection: host lookup failure "
                               b"for \"kinreaders.invalid\")\n", 1),
                         (proc.stdout, proc.stderr, proc.returncode))
        self.assertEqual([], self.files())

    @POSIX_ONLY
    def test_an_interrupt_while_the_peer_stalls_ends_the_run_at_once(self):
        run, seconds = self.interrupt_while_stalled("me")
        self.assertLess(seconds, harness.ROOM)
        self.expect(run, b"", b"", 252)
        self.assertEqual([], self.files())


# A circle with two friends, the same for every server.
CIRCLE = {
    b"me": document(reads=[b"a", b"b"], read_by=[b"fan"]),
    b"a": document(reads=[b"b", b"x"], read_by=[b"r", b"me"]),
    b"b": document(reads=[b"x"], read_by=[b"r", b"s"]) + b"< crlf\r\n",
}


class ConnectionPacingTest(ProgramTestCase):
    @unittest.skipUnless(PACED_PROGRAM and PACED_INTERVAL_MS, "a paced program")
    def test_connections_start_at_least_the_interval_apart(self):
        friends = [b"a", b"b", b"c"]
        documents = {b"me": document(reads=friends)}
        documents.update({name: document(read_by=[b"x"]) for name in friends})
        with ScriptedPeer(documents) as peer:
            run = self.run_program("me", program=PACED_PROGRAM)
            accepted = peer.accept_times()
        self.expect(run, b"\r1/3\r2/3\r3/3" * 2 + DONE)
        self.assertEqual([b"me"] + friends, peer.requested_users())
        # A lower bound only, on the whole run. The server notes each accept from a thread
        # of its own, which a loaded machine may wake late: a late note shortens the gap
        # before the next one by as much (under a load of 37 on 8 cores, a gap read
        # 196.8 ms at the server where strace saw the program's connects 200.7 ms apart;
        # under a load of 44, one gap read 110 ms). Half an interval of slack on the span
        # still fails a run that skips any one wait.
        interval = PACED_INTERVAL_MS / 1000
        self.assertEqual(4, len(accepted))
        self.assertGreaterEqual(accepted[-1] - accepted[0], 2.5 * interval, accepted)

    @harness.SIGINT_ONLY
    @unittest.skipUnless(LONG_WAIT_PROGRAM, "a program that waits a minute between connections")
    def test_an_interrupt_during_the_wait_ends_the_run_at_once(self):
        with ScriptedPeer({b"me": document(reads=[b"a", b"b"])}) as peer:
            proc = subprocess.Popen(self.command(["me"], LONG_WAIT_PROGRAM), cwd=self.dir,
                                    env=harness.clean_env(), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            # The subject's cache file is written before the first friend's turn comes.
            deadline = time.monotonic() + harness.HUNG_AFTER
            while "friends_me.txt" not in self.files() and time.monotonic() < deadline:
                time.sleep(0.02)
            time.sleep(0.5)
            sent = time.monotonic()
            proc.send_signal(signal.SIGINT)
            stdout, stderr = proc.communicate(timeout=harness.HUNG_AFTER)
            seconds = time.monotonic() - sent
        self.expect(harness.Run(stdout, stderr, proc.returncode), b"\r1/2", b"", 252)
        # A wait that the interrupt did not end would take a minute.
        self.assertLess(seconds, harness.ROOM)
        self.assertEqual([b"me"], peer.requested_users())
        self.assertEqual(["friends_me.txt"], self.files())


class RealServerTest(ProgramTestCase):
    """The program against servers nobody here wrote leaves the same output and the same
    files, byte for byte, as against the scripted peer."""

    def outcome(self, server):
        """Runs the program in an emptied directory while `server` answers; returns
        stdout, stderr, status and every file's bytes."""
        for name in self.files():
            os.remove(self.path(name))
        with server:
            run = self.run_program("me")
        return run.stdout, run.stderr, run.status, {name: self.read(name) for name in self.files()}

    def expect_same_as_scripted_peer(self, server_factory):
        expected = self.outcome(ScriptedPeer(CIRCLE))
        self.assertEqual(DONE, expected[0][-len(DONE):])
        self.assertEqual(["friends_a.txt", "friends_b.txt", "friends_me.txt", "kinreaders.html"],
                         sorted(expected[3]))
        self.assertEqual(expected, self.outcome(server_factory()))

    def require_nginx(self):
        if not os.access(real_servers.NGINX, os.X_OK):
            self.skipTest("nginx is not installed (%s); the README's test command installs it"
                          % real_servers.NGINX)

    def test_python_http_server(self):
        self.expect_same_as_scripted_peer(lambda: real_servers.PythonHttpServer(CIRCLE))

    def test_nginx_with_content_length(self):
        self.require_nginx()
        with real_servers.NginxServer(CIRCLE, chunked=False):
            head = real_servers.raw_exchange(request_head(b"a")).split(b"\r\n\r\n")[0]
        self.assertIn(b"\r\nContent-Length: %d" % len(CIRCLE[b"a"]), head)
        self.assertNotIn(b"Transfer-Encoding", head)
        self.expect_same_as_scripted_peer(
            lambda: real_servers.NginxServer(CIRCLE, chunked=False))

    def test_nginx_chunked(self):
        self.require_nginx()
        with real_servers.NginxServer(CIRCLE, chunked=True):
            answer = real_servers.raw_exchange(request_head(b"a"))
        head, body = answer.split(b"\r\n\r\n", 1)
        self.assertIn(b"\r\nTransfer-Encoding: chunked", head)
        self.assertNotIn(b"Content-Length", head)
        self.assertTrue(body.endswith(b"\r\n0\r\n\r\n"), body)
        self.expect_same_as_scripted_peer(lambda: real_servers.NginxServer(CIRCLE, chunked=True))

    def test_nginx_error_and_redirect_answers_end_the_run(self):
        self.require_nginx()
        moved_to = "https://www.livejournal.com/misc/fdata.bml?user=moved"
        rules = ('if ($arg_user = "down") { return 503; }\n'
                 'if ($arg_user = "moved") { return 301 %s; }' % moved_to)
        cases = [(b"unknown", b"404 Not Found", b""),
                 (b"down", b"503 Service Temporarily Unavailable", b""),
                 (b"moved", b"301 Moved Permanently", moved_to.encode())]
        with real_servers.NginxServer(CIRCLE, chunked=False, rules=rules):
            for user, status, location in cases:
                with self.subTest(user=user):
                    # The status line and Location as nginx puts them on the wire.
                    head = real_servers.raw_exchange(request_head(user)).split(b"\r\n\r\n")[0]
                    self.assertTrue(head.startswith(b"HTTP/1.1 " + status + b"\r\n"), head)
                    text = status + b" - " + friend_data_url(user)
                    if location:
                        self.assertIn(b"\r\nLocation: " + location + b"\r\n", head + b"\r\n")
                        text += b", Location: " + location
                    self.expect(self.run_program(user.decode()), b"",
                                self.failure_line(b"user error (ErrorStatus \"" + text + b"\")"),
                                1)
                    self.assertEqual([], self.files())

if __name__ == "__main__":
    unittest.main()
