"""The whole job: both tallies with their progress text, the report file, and how a run
ends when a download, the report file or standard output fails."""

import os
import subprocess
import unittest

import harness
from harness import DONE, ProgramTestCase, ScriptedPeer, document, request_head


def progress(total, rounds=2):
    one = b"".join(b"\r%d/%d" % (i, total) for i in range(1, total + 1))
    return one * rounds


def crlf(data: bytes) -> bytes:
    return data.replace(b"\n", b"\r\n")


# A circle of three friends. Kinreaders (the "<" lines of a, b and c): r 3, b 2, me 2;
# b is a friend and so left out. Influencers (their ">" lines): x&y 3, b 2, starred.
SUBJECT_DOCUMENT = document(reads=[b"a", b"b", b"c"], read_by=[b"a"])
FRIEND_DOCUMENTS = {
    b"a": document(reads=[b"b", b"x&y"], read_by=[b"r", b"b", b"me"]),
    b"b": document(reads=[b"x&y", b"c"], read_by=[b"r", b"me"]),
    b"c": document(reads=[b"x&y", b"b"], read_by=[b"r", b"s", b"b"]),
}
REPORT = (b"<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
          b"<i>who read your friends</i><p>"
          b"3 <a href=\"http://r.journal.test\">r</a> <br>\r\n"
          b"2 <a href=\"http://me.journal.test\">me</a> <br>\r\n"
          b"</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>"
          b"3 <a href=\"http://x&amp;y.journal.test\">x&amp;y</a> <br>\r\n"
          b"2 <a href=\"http://b.journal.test\">b</a> *<br>\r\n"
          b"</td></tr></table>")
CACHE_FILES = ["friends_a.txt", "friends_b.txt", "friends_c.txt", "friends_me.txt"]


class WholeJobTest(ProgramTestCase):
    def write_cache(self):
        self.write("friends_me.txt", crlf(SUBJECT_DOCUMENT))
        for user, body in FRIEND_DOCUMENTS.items():
            self.write("friends_%s.txt" % user.decode(), crlf(body))

    def test_cached_circle_gives_the_report_without_a_request(self):
        self.write_cache()
        with ScriptedPeer() as peer:
            self.expect(self.run_program("me"), progress(3) + DONE)
        self.assertEqual([], peer.requests)
        self.assertEqual(REPORT, self.read("kinreaders.html"))
        self.assertEqual(CACHE_FILES + ["kinreaders.html"], self.files())

    def test_run_in_an_empty_directory_downloads_each_user_once(self):
        documents = dict(FRIEND_DOCUMENTS)
        documents[b"me"] = SUBJECT_DOCUMENT
        with ScriptedPeer(documents) as peer:
            self.expect(self.run_program("me"), progress(3) + DONE)
            # The subject first, then each friend during the first tally; the second
            # tally reads the cache.
            self.assertEqual([request_head(user) for user in (b"me", b"a", b"b", b"c")],
                             peer.requests)
        self.assertEqual(REPORT, self.read("kinreaders.html"))
        self.assertEqual(CACHE_FILES + ["kinreaders.html"], self.files())
        self.assertEqual(crlf(FRIEND_DOCUMENTS[b"a"]), self.read("friends_a.txt"))

        with ScriptedPeer(documents) as peer:
            self.expect(self.run_program("me"), progress(3) + DONE)
        self.assertEqual([], peer.requests)
        self.assertEqual(REPORT, self.read("kinreaders.html"))

    def test_download_failing_at_the_third_friend_ends_the_run(self):
        self.write("kinreaders.html", b"an earlier report\r\n")

        def answer(sock, head):
            user = ScriptedPeer.user_of(head)
            if user == b"c":
                return  # the connection closes without an answer
            body = SUBJECT_DOCUMENT if user == b"me" else FRIEND_DOCUMENTS[user]
            sock.sendall(harness.ok_response(body))

        with ScriptedPeer(answer=answer) as peer:
            self.expect(self.run_program("me"), b"\r1/3\r2/3\r3/3",
                        self.failure_line(b"user error (ErrorClosed)"), 1)
            self.assertEqual([b"me", b"a", b"b", b"c"], peer.requested_users())
        self.assertEqual(["friends_a.txt", "friends_b.txt", "friends_me.txt", "kinreaders.html"],
                         self.files())
        self.assertEqual(b"an earlier report\r\n", self.read("kinreaders.html"))

    def test_directory_under_the_report_name_fails_to_open(self):
        self.write_cache()
        os.mkdir(self.path("kinreaders.html"))
        self.expect(self.run_program("me"), progress(3),
                    self.failure_line(b"kinreaders.html: openFile: inappropriate type "
                                      b"(Is a directory)"), 1)
        self.assertEqual(CACHE_FILES + ["kinreaders.html"], self.files())
        self.assertEqual([], os.listdir(self.path("kinreaders.html")))

    def test_reader_that_stops_early_ends_the_run_quietly(self):
        # More progress text than a pipe holds, so the program is still writing when the
        # reader goes away.
        friends = [b"f%d" % i for i in range(6000)]
        self.write("friends_me.txt", crlf(document(reads=friends)))
        for name in friends:
            self.write("friends_%s.txt" % name.decode(), b"")
        proc = subprocess.Popen(self.command(["me"]), cwd=self.dir, env=harness.clean_env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        first = proc.stdout.read(100)
        proc.stdout.close()
        stderr = proc.stderr.read()
        status = proc.wait(timeout=60)
        proc.stderr.close()
        self.assertEqual(progress(6000, rounds=1)[:100], first)
        self.assertEqual((b"", 0), (stderr, status))
        self.assertNotIn("kinreaders.html", self.files())


if __name__ == "__main__":
    unittest.main()
