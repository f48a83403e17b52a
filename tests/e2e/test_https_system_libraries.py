"""The Windows https program takes Schannel and the certificate functions from the system
folder only: a secur32.dll planted beside the program is never loaded, and a system
without them gives one clear failure line. Runs under Wine, whose
WINEDLLOVERRIDES="secur32=n,b" has it look for a secur32.dll beside the program first,
as Windows does for every DLL outside its KnownDLLs."""

import os
import shutil
import ssl
import subprocess
import tempfile
import unittest

import harness
import test_https
from harness import DONE, ProgramTestCase, document, ok_response

# A secur32.dll that leaves "planted-library-loaded" in the working directory when loaded.
PLANTED_LIBRARY = os.environ.get("KINREADERS_E2E_PLANTED_LIBRARY", "")

# The certificate for localhost, signed by the test CA (setUpModule).
CERTIFICATE = {}


def setUpModule():
    if not (test_https.HTTPS_PROGRAM and PLANTED_LIBRARY and test_https.WINE):
        raise unittest.SkipTest("the Windows https program under Wine only")
    maker, test_ca = test_https.certificate_maker()
    CERTIFICATE.update(maker.leaf("good", "localhost", test_ca))


class SystemLibraryTest(ProgramTestCase):
    program = test_https.HTTPS_PROGRAM

    def serve_document(self):
        """An https server that answers every request with a small document."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(CERTIFICATE["certificate"], CERTIFICATE["key"])

        def answer(sock):
            with context.wrap_socket(sock, server_side=True) as tls:
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = tls.recv(4096)
                    if not chunk:
                        return
                    head += chunk
                tls.sendall(ok_response(document(read_by=[b"fan"])))

        return test_https.listen(answer)

    def run_with_overrides(self, overrides, program=None):
        env = harness.clean_env()
        env["WINEDLLOVERRIDES"] = overrides
        proc = subprocess.run(self.command(["me"], program), cwd=self.dir, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        return harness.Run(proc.stdout, proc.stderr, proc.returncode)

    def test_a_secur32_dll_beside_the_program_is_not_loaded(self):
        unpacked = tempfile.mkdtemp(prefix="kinreaders-unpacked-")
        self.addCleanup(shutil.rmtree, unpacked, ignore_errors=True)
        program = os.path.join(unpacked, os.path.basename(self.program))
        shutil.copy(self.program, program)
        shutil.copy(PLANTED_LIBRARY, os.path.join(unpacked, "secur32.dll"))
        with self.serve_document():
            run = self.run_with_overrides("secur32=n,b", program)
        self.expect(run, DONE)
        # Without "planted-library-loaded".
        self.assertEqual(["friends_me.txt", "kinreaders.html"], self.files())

    def test_a_system_library_that_cannot_be_loaded_ends_the_run_with_one_line(self):
        for dll in ("secur32", "crypt32"):
            with self.subTest(dll), self.serve_document():
                # Wine's "disabled": the DLL cannot be loaded at all.
                run = self.run_with_overrides(dll + "=")
                start = self.failure_line(
                    b'user error (ErrorTLS "localhost: the system\'s TLS could not be loaded ('
                    + dll.encode() + b".dll: LoadLibraryExW: ")[:-1]
                self.assertEqual((b"", 1), (run.stdout, run.status))
                self.assertTrue(run.stderr.startswith(start), run.stderr)
                self.assertTrue(run.stderr.endswith(b')")\n'), run.stderr)
                self.assertEqual(1, run.stderr.count(b"\n"), run.stderr)
                self.assertEqual([], self.files())


if __name__ == "__main__":
    unittest.main()
