"""The Windows https program takes Schannel and the certificate functions from the system
folder only: no DLL planted beside the program is loaded (planted_libraries.py), and a
system without them gives one clear failure line."""

import ssl
import unittest

import harness
import planted_libraries
import test_https
from harness import DONE, ProgramTestCase, document, ok_response

# The certificate for localhost, signed by the test CA (setUpModule).
CERTIFICATE = {}


def setUpModule():
    if not (test_https.HTTPS_PROGRAM and planted_libraries.DIRECTORY and harness.WINE):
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

    def test_no_dll_beside_the_program_is_loaded_in_a_whole_run(self):
        # Schannel and the certificate functions are loaded once connected.
        program = planted_libraries.unpack_beside_planted_libraries(self, self.program)
        with self.serve_document():
            run = planted_libraries.run_with_overrides(self, ["me"], program)
        self.expect(run, DONE)
        self.assertEqual([], planted_libraries.loaded(self))
        self.assertEqual(["friends_me.txt", "kinreaders.html"], self.files())

    def test_no_dll_beside_the_program_is_loaded_without_a_peer(self):
        planted_libraries.expect_none_loaded_without_a_peer(self, self.program)

    def test_the_dll_search_is_limited_to_the_system_folder_at_start(self):
        planted_libraries.expect_dll_search_limited_at_start(self, self.program)

    def test_a_system_library_that_cannot_be_loaded_ends_the_run_with_one_line(self):
        for dll in ("secur32", "crypt32"):
            with self.subTest(dll), self.serve_document():
                # Wine's "disabled": the DLL cannot be loaded at all.
                run = planted_libraries.run_with_overrides(self, ["me"], None, dll + "=")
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
