"""The https build: a whole run through nginx over TLS against the same run over http,
the refused peers with their failure lines, and the time limit and the interrupt during
the handshake. The program trusts only the build tree's test CA (a second one only the
system's store); the servers' certificates are made here with the openssl command."""

import os
import random
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

import harness
import real_servers
from harness import DONE, ProgramTestCase, document

HTTPS_PROGRAM = os.environ.get("KINREADERS_E2E_HTTPS_PROGRAM", "")
# The same program trusting the system's store instead of the test CA.
SYSTEM_STORE_PROGRAM = os.environ.get("KINREADERS_E2E_HTTPS_SYSTEM_STORE_PROGRAM", "")
# The same program as HTTPS_PROGRAM with a whole download limit of 3 seconds.
DOWNLOAD_LIMIT_PROGRAM = os.environ.get("KINREADERS_E2E_HTTPS_DOWNLOAD_LIMIT_PROGRAM", "")
# The same program as HTTPS_PROGRAM with a receive limit of 60 seconds (harness.PATIENT_PROGRAM).
PATIENT_PROGRAM = os.environ.get("KINREADERS_E2E_HTTPS_PATIENT_PROGRAM", "")
HTTPS_PORT = int(os.environ.get("KINREADERS_E2E_HTTPS_PORT", "0"))
TEST_CA_DIR = os.environ.get("KINREADERS_E2E_TEST_CA_DIR", "")
HTTPS_HOST = b"localhost:%d" % HTTPS_PORT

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
        one that expired a day before it became valid. dns_name=None makes one that
        names localhost in its subject's CN only, without a subjectAltName."""
        made = self.files(name)
        request = os.path.join(self.directory, name + ".csr")
        extensions = os.path.join(self.directory, name + ".ext")
        with open(extensions, "w") as f:
            if dns_name is not None:
                f.write("subjectAltName=DNS:%s\n" % dns_name)
            f.write("basicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n")
        openssl("req", "-new", "-newkey", "rsa:2048", "-nodes",
                "-subj", "/CN=" + (dns_name or "localhost"),
                "-keyout", made["key"], "-out", request)
        openssl("x509", "-req", "-in", request, "-CA", authority["certificate"],
                "-CAkey", authority["key"], "-set_serial", str(random.getrandbits(63)),
                "-days", str(days), "-sha256", "-extfile", extensions,
                "-out", made["certificate"])
        return made


def certificate_maker():
    """A CertificateMaker in a directory removed after the calling module's tests, and
    the test CA of the build tree that signs its leaves."""
    directory = tempfile.mkdtemp(prefix="kinreaders-certificates-")
    unittest.addModuleCleanup(shutil.rmtree, directory, ignore_errors=True)
    test_ca = {"certificate": os.path.join(TEST_CA_DIR, "ca.pem"),
               "key": os.path.join(TEST_CA_DIR, "ca.key")}
    return CertificateMaker(directory), test_ca


def setUpModule():
    if not HTTPS_PROGRAM:
        raise unittest.SkipTest("KINREADERS_E2E_HTTPS_PROGRAM is not set: not an https build")
    if not os.access(real_servers.NGINX, os.X_OK):
        raise unittest.SkipTest("nginx is not installed (%s)" % real_servers.NGINX)
    maker, test_ca = certificate_maker()
    CERTIFICATES.update({
        "good": maker.leaf("good", "localhost", test_ca),
        "other name": maker.leaf("other-name", "example.test", test_ca),
        "expired": maker.leaf("expired", "localhost", test_ca, days=-1),
        "self-signed": maker.self_signed("self-signed", "localhost"),
        "subject only": maker.leaf("subject-only", None, test_ca),
        "unknown CA": maker.leaf("unknown-ca-leaf", "localhost",
                                 maker.authority("unknown CA")),
    })


class OpensslServer(harness.ClosedOnExit):
    """`openssl s_server` on the https port with a certificate of CERTIFICATES and its
    `options`. With `documents`, it serves them as files (-WWW), one answer per
    connection; without, it shows what it receives on its standard output and sends what
    its standard input gets (`send`), where the line "r" makes it ask for a
    renegotiation."""

    def __init__(self, certificate, *options, documents=None):
        real_servers.require_free_port(HTTPS_PORT)
        self.dir = tempfile.mkdtemp(prefix="kinreaders-s-server-")
        for user, body in (documents or {}).items():
            os.makedirs(os.path.join(self.dir, "misc"), exist_ok=True)
            with open(os.path.join(self.dir, "misc", "fdata.bml?user=" + user.decode()),
                      "wb") as f:
                f.write(body)
        command = ["openssl", "s_server", "-accept", "127.0.0.1:%d" % HTTPS_PORT,
                   "-cert", CERTIFICATES[certificate]["certificate"],
                   "-key", CERTIFICATES[certificate]["key"]] + list(options)
        if documents is not None:
            command.append("-WWW")
        self.proc = subprocess.Popen(command, cwd=self.dir, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.output = b""
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        if not real_servers.wait_until_listening(HTTPS_PORT, lambda: self.proc.poll() is None):
            self.close()
            raise RuntimeError("openssl s_server did not start: %r" % self.output)

    def _read(self):
        for line in iter(self.proc.stdout.readline, b""):
            self.output += line

    def wait_for_output(self, text: bytes, timeout=harness.HUNG_AFTER):
        deadline = time.monotonic() + timeout
        while text not in self.output and time.monotonic() < deadline:
            time.sleep(0.02)
        return text in self.output

    def send(self, data: bytes):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self._reader.join(timeout=5)
        self.proc.stdin.close()
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def resume_a_session(user: bytes):
    """Fetches `user`'s document twice over https, the second time resuming the first
    session, with Python's TLS client trusting the test CA."""
    context = ssl.create_default_context(cafile=os.path.join(TEST_CA_DIR, "ca.pem"))
    session = None
    for _ in range(2):
        with socket.create_connection(("127.0.0.1", HTTPS_PORT), timeout=10) as tcp, \
                context.wrap_socket(tcp, server_hostname="localhost", session=session) as tls:
            tls.sendall(b"GET /misc/fdata.bml?user=%s HTTP/1.1\r\nHost: %s\r\n"
                        b"Connection: close\r\n\r\n" % (user, HTTPS_HOST))
            try:
                while tls.recv(65536):
                    pass
            except ssl.SSLEOFError:
                pass
            # A TLS 1.3 server's ticket comes after the handshake: the session is whole
            # once the answer has been read.
            session = tls.session


def listen(serve):
    """A `harness.Listener` on the https port."""
    return harness.Listener(serve, HTTPS_PORT)


class HttpsTest(ProgramTestCase):
    program = HTTPS_PROGRAM

    def nginx(self, certificate="good", chunked=False, log_sessions=False, **tls):
        tls.update(CERTIFICATES[certificate])
        return real_servers.NginxServer(CIRCLE, chunked, port=HTTPS_PORT, tls=tls,
                                        log_sessions=log_sessions)

    def outcome(self, server, program):
        """Runs `program` in an emptied directory while `server` answers; returns
        stdout, stderr, status and every file's bytes."""
        for name in self.files():
            os.remove(self.path(name))
        with server:
            run = self.run_program("me", program=program)
        return run.stdout, run.stderr, run.status, {name: self.read(name) for name in self.files()}

    def expect_tls_failure(self, run, words: bytes, detail: bytes, wine_detail=None):
        """The run failed with the ErrorTLS line for localhost and `words`; the TLS
        library's `detail` is compared on Linux only (Schannel words it otherwise), and
        `wine_detail`, when given, under Wine."""
        start = b'user error (ErrorTLS "localhost: ' + words
        if harness.WINDOWS:
            self.assertEqual((b"", 1), (run.stdout, run.status))
            stderr = run.stderr
            # Wine's Schannel writes GnuTLS's own complaint about a refused handshake to
            # the standard error stream before the program can say a word.
            if harness.WINE:
                while stderr.startswith(b"GnuTLS error: ") and b"\n" in stderr:
                    stderr = stderr.split(b"\n", 1)[1]
            self.assertTrue(stderr.startswith(self.failure_line(start)[:-1]), run.stderr)
            self.assertTrue(stderr.endswith(b'")\n'), run.stderr)
            self.assertEqual(1, stderr.count(b"\n"), run.stderr)
            # Wine leaves some numbers 0 (a cipher suite's): those are not shown.
            self.assertNotIn(b" 0x00000000", stderr)
            if harness.WINE and wine_detail is not None:
                self.assertEqual(self.failure_line(start + b" (" + wine_detail + b')")'), stderr)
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

    def test_no_tls_session_is_resumed_from_one_download_to_the_next(self):
        # The server keeps every session and hands out tickets. Python's client then asks
        # to resume its first session, which the log shows, so the log would tell.
        # Wine's Schannel speaks no TLS 1.3 as a client.
        for protocol in ["TLSv1.2"] + ([] if harness.WINE else ["TLSv1.3"]):
            with self.subTest(protocol=protocol):
                for name in self.files():
                    os.remove(self.path(name))
                with self.nginx(protocols=protocol, session_cache="shared:kinreaders:1m",
                                session_tickets="on", log_sessions=True) as server:
                    run = self.run_program("me", timeout=30)
                    resume_a_session(b"a")
                    log = server.session_log()
                self.assertEqual((0, b""), (run.status, run.stderr))
                self.assertEqual(DONE, run.stdout[-len(DONE):])
                self.assertEqual([(".", "me"), (".", "a"), (".", "b"), (".", "a"), ("r", "a")],
                                 log)

    def test_an_error_answer_over_https_ends_the_run_as_over_http(self):
        rules = 'if ($arg_user = "me") { return 503; }'
        with real_servers.NginxServer(CIRCLE, False, port=HTTPS_PORT, tls=CERTIFICATES["good"],
                                      rules=rules):
            run = self.run_program("me", timeout=30)
        self.expect(run, b"", self.failure_line(
            b'user error (ErrorStatus "503 Service Temporarily Unavailable - https://'
            + HTTPS_HOST + b'/misc/fdata.bml?user=me")'), 1)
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
        # Wine's Schannel offers TLS 1.1 although the program asks it not to: the
        # program refuses the session after the handshake.
        self.expect_tls_failure(run, b"TLS handshake failed", b"tlsv1 alert protocol version",
                                b"protocol TLS 1.1 not accepted: TLS 1.2 or newer needed")

    def test_a_tls_1_2_server_with_ecdhe_and_an_aead_cipher_is_accepted(self):
        subject = document(read_by=[b"fan"])
        for cipher in ("ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES256-GCM-SHA384",
                       "ECDHE-RSA-CHACHA20-POLY1305"):
            with self.subTest(cipher=cipher):
                if harness.WINE and "CHACHA20" in cipher:
                    self.skipTest("Wine's Schannel names no ChaCha20 suite, so the program "
                                  "cannot tell it from a refused one")
                for name in self.files():
                    os.remove(self.path(name))
                with OpensslServer("good", "-no_tls1_3", "-cipher", cipher,
                                   documents={b"me": subject}):
                    self.expect(self.run_program("me", timeout=30), DONE)
                self.assertEqual(b"# Note: comment line\r\n< fan\r\n", self.read("friends_me.txt"))

    @unittest.skipUnless(harness.WINE, "Wine's Schannel: a suite it cannot name")
    def test_a_suite_the_system_cannot_name_is_refused_without_a_guess(self):
        # Wine negotiates ChaCha20-Poly1305 but names its cipher "<unknown>" and gives
        # no number: the program cannot tell it from a suite it refuses.
        with OpensslServer("good", "-no_tls1_3", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305",
                           documents={b"me": document()}):
            run = self.run_program("me", timeout=30)
        self.expect_tls_failure(run, b"TLS handshake failed", b"", wine_detail=(
            b"an unnamed cipher suite not accepted: the system does not say which it is"))

    def test_tls_1_2_without_forward_secrecy_or_an_aead_cipher_is_refused(self):
        # Under Wine: Wine's Schannel names a suite in full only when it knows every part;
        # for the others the line names the key exchange and the cipher it does give.
        needs = b" not accepted: TLS 1.2 needs ECDHE with AES-GCM or ChaCha20-Poly1305"
        cases = [
            ("AES128-GCM-SHA256", b"a cipher suite with key exchange RSA and cipher AES-128"),
            ("AES128-SHA", b"a cipher suite with key exchange RSA and cipher AES-128"),
            ("ECDHE-RSA-AES128-SHA", b"cipher suite TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"),
            ("DHE-RSA-AES128-SHA", b"a cipher suite with key exchange DHE and cipher AES-128"),
        ]
        for cipher, wine_detail in cases:
            with self.subTest(cipher=cipher), OpensslServer(
                    "good", "-no_tls1_3", "-cipher", cipher + ":@SECLEVEL=0",
                    documents={b"me": document()}):
                self.expect_tls_failure(self.run_program("me", timeout=30),
                                        b"TLS handshake failed",
                                        b"sslv3 alert handshake failure", wine_detail + needs)

    def test_a_certificate_that_names_the_host_only_in_its_subject_is_refused(self):
        with OpensslServer("subject only", documents={b"me": document()}):
            run = self.run_program("me", timeout=30)
        self.expect_tls_failure(run, b"certificate for another name", b"hostname mismatch")

    def test_a_renegotiation_asked_by_the_server_is_refused(self):
        # Renegotiation exists up to TLS 1.2 only. The server asks once the request is
        # in, then answers; a client that refuses gets the server's fatal alert first.
        with OpensslServer("good", "-no_tls1_3") as server:
            proc = subprocess.Popen(self.command(["me"]), cwd=self.dir,
                                    env=harness.clean_env(), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertTrue(server.wait_for_output(b"Content-Length: 0"), server.output)
            server.send(b"r\n")
            server.wait_for_output(b"SSL_do_handshake")
            time.sleep(1)
            body = document(read_by=[b"fan"])
            server.send(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
            stdout, stderr = proc.communicate(timeout=30)
        if harness.WINDOWS:
            # Schannel hands the request up; the program ends the session itself.
            detail = (b"the peer asked for a new TLS handshake, which is not supported "
                      b"(DecryptMessage: SEC_I_RENEGOTIATE 0x00090321)")
        else:
            # OpenSSL answers with a no_renegotiation alert, which s_server takes as fatal.
            detail = b"sslv3 alert handshake failure"
            self.assertIn(b"no renegotiation", server.output)
        self.expect(harness.Run(stdout, stderr, proc.returncode), b"", self.failure_line(
            b'user error (ErrorMisc "recv: protocol error (' + detail + b')")'), 1)
        self.assertEqual([], self.files())

    def test_a_peer_that_closes_during_the_handshake_is_refused(self):
        with listen(lambda sock: sock.recv(4096)):
            run = self.run_program("me", timeout=30)
        self.expect_tls_failure(run, b"TLS handshake failed", b"connection closed by the peer")

    def stall_in_the_handshake(self, started, over=None):
        """A listener answer that reads the client's hello, notes it in `started` and
        then says nothing for 10 seconds, or until `over` is set."""
        def serve(sock):
            sock.recv(4096)
            started.set()
            if over is None:
                time.sleep(10)
            else:
                over.wait(harness.HUNG_AFTER)
        return serve

    def test_a_stalled_handshake_is_cut_off_by_the_time_limit(self):
        started = threading.Event()
        with listen(self.stall_in_the_handshake(started)):
            run = self.run_program("me", timeout=30)
        self.assertTrue(started.is_set())
        self.expect(run, b"", self.failure_line(
            b"recv: timeout (nothing received for 2 seconds)"), 1)
        self.assertEqual([], self.files())

    def test_a_handshake_that_trickles_is_cut_off_by_the_whole_download_limit(self):
        # The server's first record promises 16 KiB and then comes a byte a second: each
        # wait is short of the 2 s limit, the whole download is not.
        started = threading.Event()

        def trickle(sock):
            sock.recv(4096)
            started.set()
            sock.sendall(b"\x16\x03\x03\x40\x00")
            for _ in range(10):
                time.sleep(1)
                sock.sendall(b"\x00")

        with listen(trickle):
            began = time.monotonic()
            run = self.run_program("me", program=DOWNLOAD_LIMIT_PROGRAM, timeout=30)
            elapsed = time.monotonic() - began
        self.assertTrue(started.is_set())
        self.expect(run, b"", self.failure_line(
            b"download: timeout (not finished within 3 seconds)"), 1)
        self.assertEqual([], self.files())
        self.assertGreaterEqual(elapsed, 2.9)
        self.assertLess(elapsed, 3 + harness.ROOM)

    @harness.SIGINT_ONLY
    def test_an_interrupt_during_the_handshake_ends_the_run_at_once(self):
        # The patient program would wait a minute for the handshake to go on.
        if not PATIENT_PROGRAM:
            self.skipTest("KINREADERS_E2E_HTTPS_PATIENT_PROGRAM is not set")
        started = threading.Event()
        over = threading.Event()
        with listen(self.stall_in_the_handshake(started, over)):
            run, seconds, was_started = self.interrupt_once_started(PATIENT_PROGRAM, ["me"],
                                                                    started, over)
            self.assertTrue(was_started)
        self.assertLess(seconds, harness.ROOM)
        self.expect(run, b"", b"", 252)
        self.assertEqual([], self.files())


if __name__ == "__main__":
    unittest.main()
