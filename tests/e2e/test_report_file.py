"""The report file: anything but a regular file under its name refused at once, the
earlier report replaced only by a whole new one, a link to a file elsewhere followed; and
friends whose names are too long for a cache file, downloaded at every use."""

import os
import resource
import signal
import subprocess
import tempfile
import unittest

import harness
from harness import DONE, ProgramTestCase, ScriptedPeer, document

LINUX_ONLY = unittest.skipIf(harness.WINDOWS, "Linux file size limits and links to no file")
# Special files and links made by the host: for a Windows program, only under Wine.
HOST_FILES = unittest.skipIf(harness.WINDOWS and "wine" not in " ".join(harness.LAUNCHER),
                             "FIFOs and Unix links: POSIX or Wine")

NOT_REGULAR = b"kinreaders.html: openFile: inappropriate type (not a regular file)"
A_DIRECTORY = b"kinreaders.html: openFile: inappropriate type (Is a directory)"
EARLIER_REPORT = b"an earlier report\r\n"


def progress(total, rounds=2):
    one = b"".join(b"\r%d/%d" % (i, total) for i in range(1, total + 1))
    return one * rounds


def crlf(data: bytes) -> bytes:
    return data.replace(b"\n", b"\r\n")


# Two friends who both read x.
REPORT = (b"<table border=0 width=100%><tr><td valign=\"top\"><h3>Kinreaders</h3>"
          b"<i>who read your friends</i><p>"
          b"</td><td valign=\"top\"><h3>Influencers</h3> <i>who your friends read</i><p>"
          b"2 <a href=\"http://x.journal.test\">x</a> <br>\r\n"
          b"</td></tr></table>")


class ReportFileTest(ProgramTestCase):
    def write_circle(self, names=(b"x",)):
        """A cached circle of two friends who both read `names`."""
        self.write("friends_me.txt", crlf(document(reads=[b"a", b"b"])))
        for friend in (b"a", b"b"):
            self.write("friends_%s.txt" % friend.decode(), crlf(document(reads=names)))

    def run_refused(self, line):
        with ScriptedPeer() as peer:
            run = self.run_program("me", timeout=120)  # a guard against a hang, not a limit
        self.expect(run, progress(2), self.failure_line(line), 1)
        self.assertEqual([], peer.requests)

    @HOST_FILES
    def test_special_files_are_refused_without_waiting(self):
        # A FIFO would keep the run waiting for a reader at its very end; a device is no
        # report. Both stay as they were.
        cases = [("fifo", lambda path: os.mkfifo(path)),
                 ("link to /dev/null", lambda path: os.symlink("/dev/null", path))]
        self.write_circle()
        path = self.path("kinreaders.html")
        for label, make in cases:
            make(path)
            try:
                with self.subTest(label):
                    before = os.lstat(path)
                    self.run_refused(NOT_REGULAR)
                    after = os.lstat(path)
                    self.assertEqual((before.st_mode, before.st_ino),
                                     (after.st_mode, after.st_ino))
                    self.assertEqual(["friends_a.txt", "friends_b.txt", "friends_me.txt",
                                      "kinreaders.html"], self.files())
            finally:
                os.remove(path)

    def test_a_directory_is_refused_and_left_as_it_is(self):
        self.write_circle()
        os.mkdir(self.path("kinreaders.html"))
        self.run_refused(A_DIRECTORY)
        self.assertEqual([], os.listdir(self.path("kinreaders.html")))
        self.assertEqual(["friends_a.txt", "friends_b.txt", "friends_me.txt", "kinreaders.html"],
                         self.files())

    @HOST_FILES
    def test_a_link_into_another_folder_gets_the_report_there(self):
        # A web folder elsewhere, named by an absolute and by a relative link; the file
        # there is replaced whole, made when missing (on Linux), and the link stays.
        web = tempfile.mkdtemp(prefix="kinreaders-e2e-web-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", web]))
        self.write_circle()
        target = os.path.join(web, "report.html")
        relative = os.path.relpath(target, self.dir)
        cases = [("absolute link to a file", target, EARLIER_REPORT * 1000),
                 ("relative link to a file", relative, EARLIER_REPORT)]
        if not harness.WINDOWS:
            cases.append(("relative link to no file yet", relative, None))
        for label, link, earlier in cases:
            with self.subTest(label):
                for name in os.listdir(web):
                    os.remove(os.path.join(web, name))
                if earlier is not None:
                    with open(target, "wb") as f:
                        f.write(earlier)
                os.symlink(link, self.path("kinreaders.html"))
                try:
                    self.expect(self.run_program("me"), progress(2) + DONE)
                    with open(target, "rb") as f:
                        self.assertEqual(REPORT, f.read())
                    self.assertEqual(link, os.readlink(self.path("kinreaders.html")))
                    self.assertEqual(["report.html"], os.listdir(web))
                finally:
                    os.remove(self.path("kinreaders.html"))

    @LINUX_ONLY
    def test_a_run_that_fails_while_writing_keeps_the_earlier_report(self):
        # A file size limit stops the new report after 64 KiB, long before its end: the
        # write fails, and the earlier report stays whole, with nothing left beside it.
        names = [b"name%05d" % i for i in range(5000)]
        self.write_circle(names)
        self.write("kinreaders.html", EARLIER_REPORT)

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 10, 64 << 10))

        proc = subprocess.run(self.command(["me"]), cwd=self.dir, env=harness.clean_env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                              preexec_fn=limit_file_size)
        self.expect(harness.Run(proc.stdout, proc.stderr, proc.returncode), progress(2),
                    self.failure_line(b"kinreaders.html: commitAndReleaseBuffer: permission "
                                      b"denied (File too large)"), 1)
        self.assertEqual(EARLIER_REPORT, self.read("kinreaders.html"))
        self.assertEqual(["friends_a.txt", "friends_b.txt", "friends_me.txt", "kinreaders.html"],
                         self.files())
        # Without the limit, the same run replaces it.
        self.expect(self.run_program("me"), progress(2) + DONE)
        self.assertTrue(self.read("kinreaders.html").endswith(b"</td></tr></table>"))
        self.assertGreater(len(self.read("kinreaders.html")), 64 << 10)


class LongFriendNameTest(ProgramTestCase):
    def test_a_name_too_long_for_a_file_name_is_downloaded_at_every_use(self):
        # "friends_" + 243 characters + ".txt" is 255 bytes, the longest file name: cached.
        # One character more and the document is downloaded at each use, never cached,
        # in this run and the next.
        longest = b"l" * 243
        too_long = b"t" * 244
        very_long = b"v" * 250
        documents = {b"me": document(reads=[longest, too_long, very_long]),
                     longest: document(reads=[b"x"]),
                     too_long: document(reads=[b"x"]),
                     very_long: document(reads=[b"x"])}
        report_row = b"3 <a href=\"http://x.journal.test\">x</a> <br>\r\n"
        for run_number in (1, 2):
            with self.subTest(run=run_number), ScriptedPeer(documents) as peer:
                self.expect(self.run_program("me"), progress(3) + DONE)
                uncached = [too_long, very_long] * 2
                expected = [b"me", longest] + uncached if run_number == 1 else uncached
                self.assertEqual(expected, peer.requested_users())
            self.assertEqual(["friends_" + "l" * 243 + ".txt", "friends_me.txt",
                              "kinreaders.html"], self.files())
            self.assertIn(report_row, self.read("kinreaders.html"))


if __name__ == "__main__":
    unittest.main()
