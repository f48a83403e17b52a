"""The https build: a whole run through nginx over TLS against the same run over http,
the refused peers with their failure lines, the end of the stream without a close
alert, and the time limit and the interrupt during the handshake. The program trusts
only the build tree's test CA (a second one only the system's store); the servers'
certificates are made here with the openssl command."""

import os
import random
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

import harness
import real_servers
from harness import DONE, ProgramTestCase, document, request_head

HTTPS_PROGRAM = os.environ.get("KINREADERS_E2E_HTTPS_PROGRAM", "")
# The same program trusting the system's store instead of the test CA.
SYSTEM_STORE_PROGRAM = os.environ.get("KINREADERS_E2E_HTTPS_SYSTEM_STORE_PROGRAM", "")
HTTPS_PORT = int(os.environ.get("KINREADERS_E2E_HTTPS_PORT", "0"))
TEST_CA_DIR = os.environ.get("KINREADERS_E2E_TEST_CA_DIR", "")
HTTPS_HOST = b"localhost:%d" % HTTPS_PORT
WINE = any("wine" in os.path.basename(part) for part in harness.LAUNCHER)
# Wine turns SIGINT into Ctrl+C for a Windows program.
SIGINT_ONLY = unittest.skipIf(harness.WINDOWS and not WINE, "SIGINT: POSIX or Wine")

# A circle with two friends, as in the download tests.
CIRCLE = {
    b"me": document(reads=[b"a", b"b"], read_by=[b"fan"]),
    b"a": document(reads=[b"b", b"x"], read_by=[b"r", b"me"]),
    b"b": document(reads=[b"x"], read_by=[b"r", b"s"]) + b"< crlf\r\n",
}

# Certificate and key files by purpose, made once for the module (setUpModule).
CERTIFICATES = {}


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class CertificateMaker:
    """Makes keys and certificates in `directory`: RSA keys, SHA-256 signatures."""

    def __init__(self, directory):
        self.directory = directory

    def files(self, name):
        return {"certificate": os.path.join(self.directory, name + ".pem"),
                "key": os.path.join(self.directory, name + ".key")}

    def authority(self, name):
        made = self.files(name)
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
                "-subj", "/CN=" + name, "-keyout", made["key"], "-out", made["certificate"],
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        return made

    def self_signed(self, name, dns_name):
        made = self.files(name)
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
                "-subj", "/CN=" + dns_name, "-keyout", made["key"], "-out", made["certificate"],
                "-addext", "subjectAltName=DNS:" + dns_name)
        return made

    def leaf(self, name, dns_name, authority, days=2):
        """A server certificate for `dns_name` signed by `authority`; days=-1 makes
        one that expired a day before it became valid."""
        made = self.files(name)
        request = os.path.join(self.directory, name + ".csr")
        extensions = os.path.join(self.directory, name + ".ext")
        with open(extensions, "w") as f:
            f.write("subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n" % dns_name)
        openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + dns_name,
                "-keyout", made["key"], "-out", request)
        openssl("x509", "-req", "-in", request, "-CA", authority["certificate"],
                "-CAkey", authority["key"], "-set_serial", str(random.getrandbits(63)),
                "-days", str(days), "-sha256", "-extfile", extensions,
                "-out", made["certificate"])
        return made


def setUpModule():
    if not HTTPS_PROGRAM:
        raise unittest.SkipTest("KINREADERS_E2E_HTTPS_PROGRAM is not set: not an https build")
    if not os.access(real_servers.NGINX, os.X_OK):
        raise unittest.SkipTest("nginx is not installed (%s)" % real_servers.NGINX)
    directory = tempfile.mkdtemp(prefix="kinreaders-certificates-")
    unittest.addModuleCleanup(shutil.rmtree, directory, ignore_errors=True)
    maker = CertificateMaker(directory)
    test_ca = {"certificate": os.path.join(TEST_CA_DIR, "ca.pem"),
               "key": os.path.join(TEST_CA_DIR, "ca.key")}
    CERTIFICATES.update({
        "good": maker.leaf("good", "localhost", test_ca),
        "other name": maker.leaf("other-name", "example.test", test_ca),
        "expired": maker.leaf("expired", "localhost", test_ca, days=-1),
        "self-signed": maker.self_signed("self-signed", "localhost"),
        "unknown CA": maker.leaf("unknown-ca-leaf", "localhost",
                                 maker.authority("unknown CA")),
    })


def listen(serve):
    """A `harness.Listener` on the https port."""
    return harness.Listener(serve, HTTPS_PORT)


class HttpsTest(ProgramTestCase):
    program = HTTPS_PROGRAM

    def nginx(self, certificate="good", chunked=False, **tls):
        tls.update(CERTIFICATES[certificate])
        return real_servers.NginxServer(CIRCLE, chunked, port=HTTPS_PORT, tls=tls)

    def outcome(self, server, program):
        """Runs `program` in an emptied directory while `server` answers; returns
        stdout, stderr, status and every file's bytes."""
        for name in self.files():
            os.remove(self.path(name))
        with server:
            run = self.run_program("me", program=program)
        return run.stdout, run.stderr, run.status, {name: self.read(name) for name in self.files()}

    def expect_tls_failure(self, run, words: bytes, detail: bytes):
        """The run failed with the ErrorTLS line for localhost and `words`; the TLS
        library's `detail` is compared on Linux only (Schannel words it otherwise)."""
        start = b'user error (ErrorTLS "localhost: ' + words
        if harness.WINDOWS:
            self.assertEqual((b"", 1), (run.stdout, run.status))
            stderr = run.stderr
            # Wine's Schannel writes GnuTLS's own complaint about a refused handshake to
            # the standard error stream before the program can say a word.
            if WINE:
                while stderr.startswith(b"GnuTLS error: ") and b"\n" in stderr:
                    stderr = stderr.split(b"\n", 1)[1]
            self.assertTrue(stderr.startswith(self.failure_line(start)[:-1]), run.stderr)
            self.assertTrue(stderr.endswith(b'")\n'), run.stderr)
            self.assertEqual(1, stderr.count(b"\n"), run.stderr)
        else:
            self.expect(run, b"", self.failure_line(start + b" (" + detail + b')")'), 1)
        self.assertEqual([], self.files())

    def test_a_whole_run_over_https_matches_the_same_run_over_http(self):
        for chunked in (False, True):
            with self.subTest(chunked=chunked):
                over_http = self.outcome(real_servers.NginxServer(CIRCLE, chunked),
                                         harness.PROGRAM)
                self.assertEqual(DONE, over_http[0][-len(DONE):])
                self.assertEqual(["friends_a.txt", "friends_b.txt", "friends_me.txt",
                                  "kinreaders.html"], sorted(over_http[3]))
                self.assertEqual(over_http,
                                 self.outcome(self.nginx(chunked=chunked), HTTPS_PROGRAM))

    def test_an_error_answer_over_https_ends_the_run_as_over_http(self):
        rules = 'if ($arg_user = "me") { return 503; }'
        with real_servers.NginxServer(CIRCLE, False, port=HTTPS_PORT, tls=CERTIFICATES["good"],
                                      rules=rules):
            run = self.run_program("me", timeout=30)
        self.expect(run, b"", self.failure_line(
            b'user error (ErrorStatus "503 Service Temporarily Unavailable")'), 1)
        self.assertEqual([], self.files())

    def test_refused_certificates_end_the_run_with_their_failure_line(self):
        cases = [
            ("other name", b"certificate for another name", b"hostname mismatch"),
            ("self-signed", b"certificate not trusted", b"self-signed certificate"),
            ("unknown CA", b"certificate not trusted",
             b"unable to get local issuer certificate"),
            ("expired", b"certificate expired", b"certificate has expired"),
        ]
        for certificate, words, detail in cases:
            with self.subTest(certificate=certificate), self.nginx(certificate):
                self.expect_tls_failure(self.run_program("me", timeout=30), words, detail)

    def test_the_system_store_does_not_trust_the_test_ca(self):
        with self.nginx():
            run = self.run_program("me", program=SYSTEM_STORE_PROGRAM, timeout=30)
        self.expect_tls_failure(run, b"certificate not trusted",
                                b"unable to get local issuer certificate")

    def test_a_plain_http_server_on_the_https_port_is_refused(self):
        with real_servers.NginxServer(CIRCLE, False, port=HTTPS_PORT):
            run = self.run_program("me", timeout=30)
        self.expect_tls_failure(run, b"the peer speaks no TLS", b"wrong version number")

    def test_a_server_that_offers_only_tls_1_1_is_refused(self):
        with self.nginx(protocols="TLSv1.1", ciphers="DEFAULT:@SECLEVEL=0"):
            run = self.run_program("me", timeout=30)
        self.expect_tls_failure(run, b"TLS handshake failed",
                                b"tlsv1 alert protocol version")

    def test_the_end_of_the_stream_without_a_close_alert_ends_an_unframed_body(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(CERTIFICATES["good"]["certificate"],
                                CERTIFICATES["good"]["key"])
        heads = []

        def answer(sock):
            with context.wrap_socket(sock, server_side=True) as tls:
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = tls.recv(4096)
                    if not chunk:
                        break
                    head += chunk
                heads.append(head)
                tls.sendall(b"HTTP/1.1 200 OK\r\n\r\n" + document(read_by=[b"fan"]))
                # SSLSocket.shutdown drops the TLS layer and ends the TCP stream
                # without a close alert.
                tls.shutdown(socket.SHUT_RDWR)

        with listen(answer):
            run = self.run_program("me", timeout=30)
        self.assertEqual([request_head(b"me").replace(harness.HOST.encode(), HTTPS_HOST)],
                         heads)
        self.expect(run, DONE)
        self.assertEqual(b"# Note: comment line\r\n< fan\r\n", self.read("friends_me.txt"))

    def test_a_peer_that_closes_during_the_handshake_is_refused(self):
        with listen(lambda sock: sock.recv(4096)):
            run = self.run_program("me", timeout=30)
        self.expect_tls_failure(run, b"TLS handshake failed", b"connection closed by the peer")

    def stall_in_the_handshake(self, started):
        """A listener answer that reads the client's hello, notes it in `started` and
        then says nothing."""
        def serve(sock):
            sock.recv(4096)
            started.set()
            time.sleep(10)
        return serve

    def test_a_stalled_handshake_is_cut_off_by_the_time_limit(self):
        started = threading.Event()
        with listen(self.stall_in_the_handshake(started)):
            run = self.run_program("me", timeout=30)
        self.assertTrue(started.is_set())
        self.expect(run, b"", self.failure_line(
            b"recv: timeout (nothing received for 2 seconds)"), 1)
        self.assertEqual([], self.files())

    @SIGINT_ONLY
    def test_an_interrupt_during_the_handshake_ends_the_run_at_once(self):
        started = threading.Event()
        with listen(self.stall_in_the_handshake(started)):
            proc = subprocess.Popen(self.command(["me"]), cwd=self.dir,
                                    env=harness.clean_env(), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertTrue(started.wait(10))
            time.sleep(0.2)
            sent = time.monotonic()
            proc.send_signal(signal.SIGINT)
            stdout, stderr = proc.communicate(timeout=10)
        self.assertLess(time.monotonic() - sent, 1.5)
        self.expect(harness.Run(stdout, stderr, proc.returncode), b"", b"", 252)
        self.assertEqual([], self.files())


if __name__ == "__main__":
    unittest.main()
