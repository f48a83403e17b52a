"""The cache files on the disk: each one flushed before the next download, and cache
files that no run of the program writes refused at once, and left as they are."""

import os
import re
import shutil
import subprocess
import tempfile
import threading
import unittest

import harness
from harness import DONE, ProgramTestCase, ScriptedPeer, document

LINUX_ONLY = unittest.skipIf(harness.WINDOWS, "Linux system calls and special files")

# The largest cache file a run writes under a UTF-8 or single-byte code page (the
# harness's C.UTF-8, Wine's code page 1252): a 64 MiB answer whose every byte becomes
# two (CR LF for an LF, two UTF-8 bytes for U+0080 to U+00FF).
MAX_CACHE_FILE_BYTES = 2 * (64 << 20)

NOT_REGULAR = b"friends_me.txt: openFile: inappropriate type (not a regular file)"
TOO_LARGE = (b"friends_me.txt: hGetContents: resource exhausted "
             b"(larger than any friend-data document)")


def progress(total, rounds=2):
    one = b"".join(b"\r%d/%d" % (i, total) for i in range(1, total + 1))
    return one * rounds


# One traced call: "[pid] name(arguments) = result".
CALL = re.compile(r"^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+)")


@LINUX_ONLY
@unittest.skipUnless(shutil.which("strace"), "needs strace (tools/test.sh installs it)")
class DurabilityTest(ProgramTestCase):
    def traced_calls(self, *args):
        """Runs the program under strace; returns the run and its calls, in order, as
        (name, arguments, result)."""
        log = os.path.join(tempfile.mkdtemp(prefix="kinreaders-strace-"), "calls")
        self.addCleanup(shutil.rmtree, os.path.dirname(log), ignore_errors=True)
        trace = ["strace", "-f", "-qq", "-o", log, "-e",
                 "trace=open,openat,fdatasync,fsync,rename,renameat,renameat2,connect,close"]
        env = harness.clean_env()
        if harness.SANITIZED:
            # LeakSanitizer cannot work under ptrace; every other run checks for leaks.
            env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        proc = subprocess.run(trace + self.command(args), cwd=self.dir, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        calls = []
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                match = CALL.match(line)
                if match:
                    calls.append((match.group(1), match.group(2), int(match.group(3))))
        return harness.Run(proc.stdout, proc.stderr, proc.returncode), calls

    def test_each_cache_file_is_on_the_disk_before_the_next_connection(self):
        # Per cache file: its data flushed, the rename, the directory flushed; only then
        # the next download's connection, or the end of the run. The report, renamed into
        # place as well, is not flushed.
        documents = {b"me": document(reads=[b"a", b"b"]), b"a": document(reads=[b"b"]),
                     b"b": document(read_by=[b"a"])}
        with ScriptedPeer(documents) as peer:
            run, calls = self.traced_calls("me")
        self.expect(run, progress(2) + DONE)
        self.assertEqual([b"me", b"a", b"b"], peer.requested_users())

        names = [name for name, _, _ in calls]
        connects = [i for i, name in enumerate(names) if name == "connect"]
        renames = [i for i, (name, args, _) in enumerate(calls)
                   if name.startswith("rename") and "friends_" in args]
        self.assertEqual(3, len(connects))
        self.assertEqual(3, len(renames))
        descriptors = {}  # descriptor -> the path it was opened for, while open
        flushed_files, flushed_directories = [], []
        for i, (name, args, result) in enumerate(calls):
            if name in ("open", "openat") and result >= 0:
                descriptors[result] = re.search(r'"([^"]*)"', args).group(1)
            elif name == "close" and args.isdigit():
                descriptors.pop(int(args), None)
            elif name == "fdatasync" and result == 0:
                flushed_files.append((i, descriptors.get(int(args))))
            elif name == "fsync" and result == 0:
                flushed_directories.append((i, descriptors.get(int(args))))
        users = [b"me", b"a", b"b"]
        for n, rename in enumerate(renames):
            target = "friends_%s.txt" % users[n].decode()
            temporary = re.search(r'"([^"]*)"', calls[rename][1]).group(1)
            self.assertIn('"%s"' % target, calls[rename][1])
            self.assertTrue(temporary.startswith(".kinreaders-"), temporary)
            # After this download's connection, before the next one.
            end = connects[n + 1] if n + 1 < len(connects) else len(calls)
            self.assertLess(connects[n], rename)
            self.assertIn(temporary, [path for i, path in flushed_files
                                      if connects[n] < i < rename], target)
            self.assertIn(".", [path for i, path in flushed_directories
                                if rename < i < end], target)
        # Nothing else is flushed: not the report, not the cache files read.
        self.assertEqual(3, len(flushed_files))
        self.assertEqual(3, len(flushed_directories))

    def test_a_run_from_the_cache_flushes_nothing(self):
        self.write("friends_me.txt", b"> a\r\n")
        self.write("friends_a.txt", b"")
        run, calls = self.traced_calls("me")
        self.expect(run, progress(1) + DONE)
        self.assertEqual([], [c for c in calls if c[0] in ("fdatasync", "fsync", "connect")])


class PlantedCacheFileTest(ProgramTestCase):
    """Cache files that no run writes: each is refused at once with one line and status
    1, left as it is, and not downloaded instead."""

    def expect_refused(self, line, peer):
        run = self.run_program("me", timeout=120)  # a guard against a hang, not a limit
        self.expect(run, b"", self.failure_line(line), 1)
        self.assertEqual([], peer.requests)

    def sparse(self, name, size):
        with open(self.path(name), "wb") as f:
            f.truncate(size)

    # Wine opens none of these for a Windows program ("permission denied"), so there the
    # program's own check is never reached.
    @LINUX_ONLY
    def test_special_files_are_refused_without_waiting(self):
        cases = [("fifo", lambda path: os.mkfifo(path)),
                 ("link to /dev/zero", lambda path: os.symlink("/dev/zero", path)),
                 ("link to /dev/null", lambda path: os.symlink("/dev/null", path))]
        for label, make in cases:
            path = self.path("friends_me.txt")
            make(path)
            try:
                with self.subTest(label), ScriptedPeer({b"me": document()}) as peer:
                    before = os.lstat(path)
                    self.expect_refused(NOT_REGULAR, peer)
                    after = os.lstat(path)
                    self.assertEqual((before.st_mode, before.st_ino),
                                     (after.st_mode, after.st_ino))
                    self.assertEqual(["friends_me.txt"], self.files())
            finally:
                os.remove(path)

    def test_a_file_larger_than_any_run_writes_is_refused(self):
        self.sparse("friends_me.txt", MAX_CACHE_FILE_BYTES + 1)
        with ScriptedPeer({b"me": document()}) as peer:
            self.expect_refused(TOO_LARGE, peer)
        self.assertEqual(MAX_CACHE_FILE_BYTES + 1, os.path.getsize(self.path("friends_me.txt")))
        self.assertEqual(["friends_me.txt"], self.files())

    @LINUX_ONLY
    def test_the_largest_file_a_run_writes_reads_within_its_memory_bound(self):
        # NUL bytes, one line without a name: read whole, nothing downloaded. The memory
        # is the file's size once, plus a little (the README's bound).
        self.sparse("friends_me.txt", MAX_CACHE_FILE_BYTES)
        with ScriptedPeer() as peer, tempfile.TemporaryFile() as out, \
                tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(self.command(["me"]), cwd=self.dir,
                                    env=harness.clean_env(), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err)
            guard = threading.Timer(120, proc.kill)  # against a hang, not a limit
            guard.start()
            _, status, usage = os.wait4(proc.pid, 0)
            guard.cancel()
            proc.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            err.seek(0)
            run = harness.Run(out.read(), err.read(), proc.returncode)
        self.expect(run, DONE)
        self.assertEqual([], peer.requests)
        self.assertEqual(MAX_CACHE_FILE_BYTES, os.path.getsize(self.path("friends_me.txt")))
        if not harness.SANITIZED:
            peak_mib = usage.ru_maxrss / 1024
            self.assertLess(peak_mib, 128 + 16, "peak resident memory in MiB")

    def test_a_directory_counts_as_no_file_as_ever(self):
        # The existence test passes it by, so the document is downloaded, and the cache
        # file cannot take the directory's place.
        os.mkdir(self.path("friends_me.txt"))
        with ScriptedPeer({b"me": document()}) as peer:
            run = self.run_program("me", timeout=120)
        self.expect(run, b"", self.failure_line(
            b"friends_me.txt: openFile: inappropriate type (Is a directory)"), 1)
        self.assertEqual([b"me"], peer.requested_users())
        self.assertEqual(["friends_me.txt"], self.files())
        self.assertEqual([], os.listdir(self.path("friends_me.txt")))

    @LINUX_ONLY
    def test_a_link_to_a_directory_counts_as_no_file_and_is_replaced(self):
        # As a directory, it is passed by; the rename then puts the cache file in place
        # of the link itself, and the directory it named stays as it was.
        os.mkdir(self.path("elsewhere"))
        os.symlink("elsewhere", self.path("friends_me.txt"))
        with ScriptedPeer({b"me": document(reads=[b"a"])}) as peer:
            self.write("friends_a.txt", b"")
            run = self.run_program("me", timeout=120)
        self.expect(run, progress(1) + DONE)
        self.assertEqual([b"me"], peer.requested_users())
        self.assertFalse(os.path.islink(self.path("friends_me.txt")))
        self.assertEqual(b"# Note: comment line\r\n> a\r\n", self.read("friends_me.txt"))
        self.assertEqual([], os.listdir(self.path("elsewhere")))


if __name__ == "__main__":
    unittest.main()
