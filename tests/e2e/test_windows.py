"""Windows only: the text code page, Unicode arguments and file names, the invocation
name, the console interrupt and DLLs planted beside the program. Run under Wine with standard output not a console, the
text code page is the ANSI code page, 1252 under the default English locale.

Not run here: Ctrl+Break and closing the console window (status 252, like Ctrl+C). Wine
produces those console events only inside a Wine console window, which a test that pipes
the program's output does not have; they reach the same handler as Ctrl+C."""

import os
import subprocess
import unittest

import harness
import planted_libraries
from harness import DONE, ProgramTestCase, ScriptedPeer, document


def windows_path(path):
    """`path` as a Windows program sees it: under Wine, Z: is the root directory."""
    path = os.path.abspath(path)
    return "Z:" + path.replace("/", "\\") if harness.WINE else path


def progress(total, rounds=2):
    one = b"".join(b"\r%d/%d" % (i, total) for i in range(1, total + 1))
    return one * rounds


@unittest.skipUnless(harness.WINDOWS, "the Windows build only")
class CodePageTest(ProgramTestCase):
    def test_document_bytes_become_cache_bytes_under_the_ansi_page(self):
        # 0xE9 is e-acute both as a downloaded byte and in code page 1252, so the cache
        # file holds the byte itself; a second run reads it back and asks for nothing.
        with ScriptedPeer({b"me": b"# caf\xe9\n"}) as peer:
            self.expect(self.run_program("me"), DONE)
            self.expect(self.run_program("me"), DONE)
        self.assertEqual([b"me"], peer.requested_users())
        self.assertEqual(b"# caf\xe9\r\n", self.read("friends_me.txt"))

    def test_document_byte_undefined_in_the_page_fails_the_cache_write(self):
        # Each document byte is the character of its code; 0x81 is U+0081, which code
        # page 1252 leaves out. No partial cache file remains.
        for byte in (b"\x81", b"\x8d", b"\x8f", b"\x90", b"\x9d"):
            with self.subTest(byte=byte), ScriptedPeer({b"me": b"# " + byte + b"\n"}):
                self.expect(self.run_program("me"), b"",
                            self.failure_line(b"friends_me.txt: commitAndReleaseBuffer: "
                                              b"invalid argument "
                                              b"(character is not in the code page)"), 1)
                self.assertEqual([], self.files())

    def test_cache_byte_names_the_file_of_its_character(self):
        # 0xE9 read under code page 1252 is e-acute, whose file name reaches the system
        # as Unicode.
        self.write("friends_me.txt", b"> caf\xe9\r\n")
        self.write("friends_caf\u00e9.txt", b"")
        with ScriptedPeer() as peer:
            self.expect(self.run_program("me"), progress(1) + DONE)
        self.assertEqual([], peer.requests)

    def test_cache_byte_undefined_in_the_page_fails_the_read(self):
        self.write("friends_me.txt", b"> a\r\n# \x81\r\n")
        self.expect(self.run_program("me"), b"",
                    self.failure_line(b"friends_me.txt: hGetContents: invalid argument "
                                      b"(invalid code page byte sequence)"), 1)
        self.assertEqual(b"> a\r\n# \x81\r\n", self.read("friends_me.txt"))


@unittest.skipUnless(harness.WINDOWS, "the Windows build only")
class UnicodeCommandLineTest(ProgramTestCase):
    def test_argument_outside_the_ansi_page_names_its_cache_file(self):
        # z-caron is not in code page 1252: only the Unicode command line and Unicode
        # file names find the file.
        self.write("friends_\u017e.txt", b"")
        with ScriptedPeer() as peer:
            self.expect(self.run_program("\u017e"), DONE)
        self.assertEqual([], peer.requests)

    def test_invocation_name_is_the_program_file_name(self):
        self.write("friends_me.txt", b"# \x81\r\n")
        run = self.run_program("me")
        self.assertEqual(b"kinreaders.exe: ", run.stderr[:16])

    def test_invocation_name_as_typed_after_a_backslash(self):
        # Typed as a Windows path, in other letter case: the name keeps its spelling.
        typed = windows_path(self.program)
        typed = typed[: -len("kinreaders.exe")] + "KinReaders.EXE"
        proc = subprocess.run(harness.LAUNCHER + [typed, "a b"], cwd=self.dir,
                              env=harness.clean_env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        self.assertEqual((b"", b"KinReaders.EXE: getRequest: Not a valid URL - http://"
                          + harness.HOST.encode() + b"/misc/fdata.bml?user=a b\n", 1),
                         (proc.stdout, proc.stderr, proc.returncode))


@unittest.skipUnless(harness.WINDOWS, "the Windows build only")
class FileNameTest(ProgramTestCase):
    def test_name_ending_in_cr_is_never_cached(self):
        # Stored CR CR LF reads back as CR LF, so the friend's name ends in CR, which no
        # Windows file name can hold: the name is downloaded, and its URL fails the check.
        self.write("friends_me.txt", b"> a\r\n> b\r\r\n")
        self.write("friends_a.txt", b"")
        self.expect(self.run_program("me"), progress(2, rounds=1),
                    self.failure_line(b"getRequest: Not a valid URL - http://"
                                      + harness.HOST.encode() + b"/misc/fdata.bml?user=b\\r"),
                    1)

    def test_name_windows_rejects_is_downloaded_then_fails_to_open(self):
        # '*' passes the URL check but cannot stand in a Windows file name.
        with ScriptedPeer({b"a*b": document(reads=[b"x"])}) as peer:
            self.expect(self.run_program("a*b"), b"",
                        self.failure_line(b"friends_a*b.txt: openFile: invalid argument "
                                          b"(Invalid argument)"), 1)
        self.assertEqual([b"a*b"], peer.requested_users())
        self.assertEqual([], self.files())


@unittest.skipUnless(harness.WINDOWS, "the Windows build only")
class SharingTest(ProgramTestCase):
    """The file that cmd redirects the program's output into stays open for writing
    while the program runs."""

    def run_redirected(self, redirection):
        command = harness.LAUNCHER + ["cmd", "/c", windows_path(self.program) + " me "
                                      + redirection]
        proc = subprocess.run(command, cwd=self.dir, env=harness.clean_env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        return proc.stderr, proc.returncode

    def test_cache_file_open_for_writing_elsewhere_cannot_be_read(self):
        self.write("friends_me.txt", b"# x\r\n")
        self.assertEqual((self.failure_line(b"friends_me.txt: openFile: permission denied "
                                            b"(Permission denied)"), 1),
                         self.run_redirected(">> friends_me.txt"))
        self.assertEqual(b"# x\r\n", self.read("friends_me.txt"))

    def test_report_open_elsewhere_cannot_be_written(self):
        self.write("friends_me.txt", b"# x\r\n")
        self.assertEqual((self.failure_line(b"kinreaders.html: openFile: permission denied "
                                            b"(Permission denied)"), 1),
                         self.run_redirected("> kinreaders.html"))
        self.assertEqual(b"", self.read("kinreaders.html"))


@unittest.skipUnless(harness.WINDOWS and harness.WINE,
                     "Wine turns SIGINT into Ctrl+C")
class InterruptTest(ProgramTestCase):
    def test_ctrl_c_while_waiting_on_the_network_ends_at_once(self):
        # Wine delivers SIGINT to a console program as CTRL_C_EVENT, on a thread of its
        # own, as Windows does for Ctrl+C.
        self.write("friends_me.txt", b"> a\r\n> b\r\n")
        self.write("friends_a.txt", b"")
        run, seconds = self.interrupt_while_stalled("me")
        self.assertLess(seconds, harness.ROOM)
        self.expect(run, b"\r1/2\r2/2", b"", 252)
        self.assertEqual(["friends_a.txt", "friends_me.txt"], self.files())


@unittest.skipUnless(harness.WINDOWS and planted_libraries.DIRECTORY
                     and harness.WINE,
                     "the Windows build under Wine only")
class PlantedLibraryTest(ProgramTestCase):
    def test_no_dll_beside_the_program_is_loaded(self):
        planted_libraries.expect_none_loaded_without_a_peer(self, self.program)

    def test_the_dll_search_is_limited_to_the_system_folder_at_start(self):
        planted_libraries.expect_dll_search_limited_at_start(self, self.program)


if __name__ == "__main__":
    unittest.main()
