"""The stand-in server of tools/serve-friend-data.py: the program run against it over the
offline sample downloads the sample back and writes the report of the offline run."""

import os
import shutil
import subprocess
import sys
import tempfile

import harness
from harness import DONE, ProgramTestCase

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SERVER = os.path.join(ROOT, "tools", "serve-friend-data.py")
SAMPLE = os.path.join(ROOT, "examples", "sample")
SUBJECT = "quillfeather"
SAMPLE_FILES = sorted(name for name in os.listdir(SAMPLE) if name.startswith("friends_"))


class StandInServerTest(ProgramTestCase):
    def serve(self, folder):
        server = subprocess.Popen([sys.executable, SERVER, "--port", str(harness.PORT), folder],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)

        def stop():
            server.terminate()
            server.communicate(timeout=harness.HUNG_AFTER)

        self.addCleanup(stop)
        # The first line comes once it listens.
        self.assertEqual(b"serving %s at http://%s/misc/fdata.bml?user=NAME\n"
                         % (folder.encode(), harness.HOST.encode()), server.stdout.readline())

    def offline_report(self):
        """The report of a run on a copy of the sample, every document cached."""
        offline = tempfile.mkdtemp(prefix="kinreaders-e2e-offline-")
        self.addCleanup(shutil.rmtree, offline, ignore_errors=True)
        for name in SAMPLE_FILES:
            shutil.copy(os.path.join(SAMPLE, name), offline)
        run = subprocess.run(self.command([SUBJECT]), cwd=offline, env=harness.clean_env(),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual((b"", 0), (run.stderr, run.returncode))
        with open(os.path.join(offline, "kinreaders.html"), "rb") as f:
            return f.read()

    def test_a_run_against_it_downloads_the_sample_and_writes_the_offline_report(self):
        self.serve(SAMPLE)
        run = self.run_program(SUBJECT)
        self.assertEqual((b"", 0), (run.stderr, run.status))
        self.assertTrue(run.stdout.endswith(b"\r40/40" + DONE), run.stdout)
        self.assertEqual(SAMPLE_FILES + ["kinreaders.html"], self.files())
        for name in SAMPLE_FILES:
            with open(os.path.join(SAMPLE, name), "rb") as f:
                self.assertEqual(f.read(), self.read(name), name)
        self.assertEqual(self.offline_report(), self.read("kinreaders.html"))

    def test_a_user_without_a_document_is_one_the_service_does_not_know(self):
        self.serve(SAMPLE)
        self.expect(self.run_program("nobody"), b"", self.failure_line(
            b'user error (ErrorService "! invalid user, or no such user - '
            b'http://' + harness.HOST.encode() + b'/misc/fdata.bml?user=nobody")'), 1)
        self.assertEqual([], self.files())
