"""The command line, the run's ending, standard output and the friend-data cache."""

import os
import signal
import subprocess
import unittest

import harness
from harness import DONE, USAGE, ProgramTestCase, ScriptedPeer, document

POSIX_ONLY = unittest.skipIf(harness.WINDOWS, "POSIX signals and locales")


def progress(total, rounds=2):
    one = b"".join(b"\r%d/%d" % (i, total) for i in range(1, total + 1))
    return one * rounds


class CommandLineTest(ProgramTestCase):
    def test_without_argument_prints_usage_and_touches_nothing(self):
        with ScriptedPeer() as peer:
            self.expect(self.run_program(), USAGE)
        self.assertEqual([], self.files())
        self.assertEqual([], peer.requests)

    def test_runs_for_the_first_argument_only(self):
        self.write("friends_alice.txt", b"# Note\r\n")
        self.expect(self.run_program("alice", "bob", "--help"), DONE)
        self.assertEqual(["friends_alice.txt", "kinreaders.html"], self.files())

    def test_empty_user_name_is_a_user(self):
        self.write("friends_.txt", b"")
        self.expect(self.run_program(""), DONE)

    def test_failure_line_starts_with_the_program_name_without_directory(self):
        os.mkdir(self.path("sub"))
        self.write("sub/friends_x.txt", b"> a\r\n")
        proc = subprocess.run(self.command(["x"], os.path.abspath(self.program)),
                              cwd=self.path("sub"), env=harness.clean_env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertTrue(proc.stderr.startswith(os.path.basename(self.program).encode() + b": "),
                        proc.stderr)
        self.assertEqual(1, proc.returncode)


class CacheTest(ProgramTestCase):
    def test_cached_circle_needs_no_network(self):
        self.write("friends_me.txt", b"# Note\r\n> a\r\n< a\r\n> b\r\n")
        self.write("friends_a.txt", b"< x\r\n> y\r\n")
        self.write("friends_b.txt", b"< x\r\n> y\r\n")
        with ScriptedPeer() as peer:
            self.expect(self.run_program("me"), progress(2) + DONE)
        self.assertEqual([], peer.requests)

    @unittest.skipIf(harness.WINDOWS, "Windows file names cannot hold a CR; test_windows")
    def test_cr_before_line_end_stays_in_the_name(self):
        # Stored CR CR LF reads back as CR LF, so the friend's name ends in CR.
        self.write("friends_me.txt", b"> a\r\n> b\r\r\n")
        self.write("friends_a.txt", b"")
        self.write("friends_b\r.txt", b"")
        self.expect(self.run_program("me"), progress(2) + DONE)

    @unittest.skipIf(harness.WINDOWS, "POSIX locales; Windows uses its code page, test_windows")
    def test_same_cache_file_whatever_the_locale(self):
        # A name's file is the UTF-8 of its characters: e-acute read from a Latin-1 byte
        # and from UTF-8 bytes finds the same friends_caf\xc3\xa9.txt.
        self.write("friends_caf\u00e9.txt", b"")
        for locale, subject_file in (("C", b"> caf\xe9\r\n"), ("C.UTF-8", b"> caf\xc3\xa9\r\n")):
            with self.subTest(locale=locale):
                self.write("friends_me.txt", subject_file)
                self.expect(self.run_program("me", locale=locale), progress(1) + DONE)

    @unittest.skipIf(harness.WINDOWS, "UTF-8 locale; code page 1252 under Wine, test_windows")
    def test_bytes_not_valid_in_the_code_page_fail_the_read(self):
        self.write("friends_me.txt", b"> caf\xe9\r\n")
        self.expect(self.run_program("me", locale="C.UTF-8"), b"",
                    self.failure_line(b"friends_me.txt: hGetContents: invalid argument "
                                      b"(invalid code page byte sequence)"), 1)

    def test_directory_under_a_cache_file_name_fails_after_the_download(self):
        os.mkdir(self.path("friends_alice.txt"))
        with ScriptedPeer({b"alice": document(reads=[b"bob"])}) as peer:
            self.expect(self.run_program("alice"), b"",
                        self.failure_line(b"friends_alice.txt: openFile: inappropriate type "
                                          b"(Is a directory)"), 1)
        self.assertEqual([b"alice"], peer.requested_users())
        self.assertEqual(["friends_alice.txt"], self.files())

    def test_hostile_name_cannot_reach_the_terminal_raw(self):
        self.write("friends_me.txt", b"> \x1b]0;owned\x07\r\n")
        with ScriptedPeer() as peer:
            self.expect(self.run_program("me", locale="C"), b"\r1/1",
                        self.failure_line(b"getRequest: Not a valid URL - http://"
                                          + harness.HOST.encode()
                                          + b"/misc/fdata.bml?user=\\ESC]0;owned\\a"), 1)
        self.assertEqual([], peer.requests)


class StandardOutputTest(ProgramTestCase):
    def run_into_closed_pipe(self, *args):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            proc = subprocess.run(self.command(args), cwd=self.dir, env=harness.clean_env(),
                                  stdin=subprocess.DEVNULL, stdout=write_end,
                                  stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(write_end)
        return proc

    def test_closed_pipe_ends_the_run_quietly(self):
        many = b"".join(b"> f%d\r\n" % i for i in range(3000))
        self.write("friends_me.txt", many)
        for i in range(3000):
            self.write("friends_f%d.txt" % i, b"")
        for args in ((), ("me",)):
            with self.subTest(args=args):
                proc = self.run_into_closed_pipe(*args)
                self.assertEqual((b"", 0), (proc.stderr, proc.returncode))
        self.assertNotIn("kinreaders.html", self.files())

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_device_is_an_ordinary_failure(self):
        with open("/dev/full", "wb") as full:
            proc = subprocess.run(self.command([]), cwd=self.dir, env=harness.clean_env(),
                                  stdin=subprocess.DEVNULL, stdout=full,
                                  stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((self.failure_line(b"<stdout>: hFlush: resource exhausted "
                                            b"(No space left on device)"), 1),
                         (proc.stderr, proc.returncode))


@POSIX_ONLY
@unittest.skipIf(harness.SANITIZED, "AddressSanitizer reserves terabytes of address space, so "
                 "the limit stops it from starting, and its operator new aborts instead of "
                 "throwing std::bad_alloc")
class OutOfMemoryTest(ProgramTestCase):
    def test_running_out_of_memory_is_a_failure_line_not_an_abort(self):
        import resource

        # A sparse 100 MiB cache file, of a size a run may write, cannot be read under a
        # 64 MiB address-space limit.
        with open(self.path("friends_me.txt"), "wb") as f:
            f.truncate(100 << 20)
        limit = 64 << 20

        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        proc = subprocess.run(self.command(["me"]), cwd=self.dir, env=harness.clean_env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                              preexec_fn=limit_memory)
        self.assertEqual((b"", self.failure_line(b"resource exhausted (Cannot allocate memory)"), 1),
                         (proc.stdout, proc.stderr, proc.returncode))


@POSIX_ONLY
class InterruptTest(ProgramTestCase):
    def test_signal_while_waiting_on_the_network_ends_at_once(self):
        self.write("friends_me.txt", b"> a\r\n> b\r\n")
        self.write("friends_a.txt", b"")
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number):
                run, seconds = self.interrupt_while_stalled("me", signal_number=signal_number)
                self.assertLess(seconds, harness.ROOM)
                self.expect(run, b"\r1/2\r2/2", b"", 252)
                self.assertEqual(["friends_a.txt", "friends_me.txt"], self.files())

if __name__ == "__main__":
    unittest.main()
