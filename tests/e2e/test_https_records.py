"""The https build's record layer, with a TLS server whose encrypted bytes the test cuts
into TCP segments itself: records split over many reads and several records in one read
still give the exact body; the server's close alert ends an unframed body although the
connection stays open, while the end of the TCP stream without it is a cut, not the end
of a document; and the program sends its own close alert once it has the answer. The
program trusts only the build tree's test CA."""

import itertools
import os
import socket
import ssl
import threading
import time
import unittest

import harness
import test_https
from harness import DONE, ProgramTestCase, document, ok_response, request_head

# The certificate for localhost, signed by the test CA (setUpModule).
CERTIFICATE = {}


def setUpModule():
    if not test_https.HTTPS_PROGRAM:
        raise unittest.SkipTest("KINREADERS_E2E_HTTPS_PROGRAM is not set: not an https build")
    maker, test_ca = test_https.certificate_maker()
    CERTIFICATE.update(maker.leaf("good", "localhost", test_ca))


def send_in_pieces(sock, data: bytes):
    """Sends `data` a few bytes at a time with short pauses, so that the program's reads
    end inside record headers and bodies."""
    sizes = itertools.cycle([1, 4, 2, 5, 3, 700, 7])
    at = 0
    while at < len(data):
        size = next(sizes)
        sock.sendall(data[at:at + size])
        at += size
        time.sleep(0.001)


class TlsPeer:
    """The server's side of one TLS session on a connected socket, through memory BIOs:
    what the session puts out is sent only when, and as, the test says."""

    def __init__(self, sock):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(CERTIFICATE["certificate"], CERTIFICATE["key"])
        self.sock = sock
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.tls = context.wrap_bio(self.incoming, self.outgoing, server_side=True)

    def _receive(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError("the program closed the connection")
        self.incoming.write(data)

    def handshake(self):
        """Makes the handshake, sending each of the server's flights in pieces."""
        while True:
            try:
                self.tls.do_handshake()
                send_in_pieces(self.sock, self.outgoing.read())
                return
            except ssl.SSLWantReadError:
                send_in_pieces(self.sock, self.outgoing.read())
                self._receive()

    def read_head(self) -> bytes:
        head = b""
        while b"\r\n\r\n" not in head:
            try:
                head += self.tls.read(4096)
            except ssl.SSLWantReadError:
                self._receive()
        return head

    def records(self, data: bytes, size: int) -> bytes:
        """The records that carry `data`, one record per `size` bytes."""
        for at in range(0, len(data), size):
            self.tls.write(data[at:at + size])
        return self.outgoing.read()

    def close_alert(self) -> bytes:
        self.closing = True
        try:
            self.tls.unwrap()
        except ssl.SSLWantReadError:
            pass  # it waits for the program's alert
        return self.outgoing.read()

    closing = False

    def program_sends_close_alert(self) -> bool:
        """Reads what the program sends until its close alert (True) or the end of the
        TCP stream (False)."""
        self.sock.settimeout(10)
        while True:
            try:
                if self.closing:
                    self.tls.unwrap()
                    return True
                # The alert reads as the end of the data.
                if not self.tls.read(4096):
                    return True
            except ssl.SSLWantReadError:
                data = self.sock.recv(65536)
                if not data:
                    return False
                self.incoming.write(data)


class HttpsRecordTest(ProgramTestCase):
    program = test_https.HTTPS_PROGRAM

    def serve(self, answer):
        """A listener on the https port whose connections `answer(peer, head)` serves
        after the handshake; records the request heads."""
        heads = []

        def serve(sock):
            peer = TlsPeer(sock)
            peer.handshake()
            head = peer.read_head()
            heads.append(head)
            answer(peer, head)

        return test_https.listen(serve), heads

    def expect_one_request(self, heads):
        self.assertEqual([request_head(b"me").replace(harness.HOST.encode(),
                                                      test_https.HTTPS_HOST)], heads)

    def test_records_cut_anywhere_or_sent_together_give_the_exact_body(self):
        body = document(read_by=[b"fan%05d" % n for n in range(5000)])
        response = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body

        def answer(peer, head):
            # Twenty small records in one segment, then records of the largest size
            # cut into pieces of a few bytes.
            peer.sock.sendall(peer.records(response[:2000], 100))
            send_in_pieces(peer.sock, peer.records(response[2000:], 16384))

        listener, heads = self.serve(answer)
        with listener:
            run = self.run_program("me", timeout=60)
        self.expect_one_request(heads)
        self.expect(run, DONE)
        self.assertEqual(body.replace(b"\n", b"\r\n"), self.read("friends_me.txt"))

    def test_the_close_alert_ends_an_unframed_body_on_a_connection_left_open(self):
        body = document(read_by=[b"fan"])

        def answer(peer, head):
            peer.sock.sendall(peer.records(b"HTTP/1.1 200 OK\r\n\r\n" + body, 16384))
            peer.sock.sendall(peer.close_alert())
            # Longer than the program's idle limit: only the alert can end its read.
            time.sleep(5)

        listener, heads = self.serve(answer)
        with listener:
            run = self.run_program("me", timeout=30)
        self.expect_one_request(heads)
        self.expect(run, DONE)
        self.assertEqual(b"# Note: comment line\r\n< fan\r\n", self.read("friends_me.txt"))

    def test_a_body_without_framing_is_whole_only_with_the_close_alert(self):
        body = document(read_by=[b"fan"])
        chunked = (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                   b"%x\r\n" % len(body) + body + b"\r\n0\r\n\r\n")
        unframed = b"HTTP/1.1 200 OK\r\n\r\n" + body
        closed = self.failure_line(b"user error (ErrorClosed)")
        cases = [
            # what, response, whether the server sends its close alert, a document or not
            ("unframed, then the close alert", unframed, True, True),
            ("unframed, then the end of the TCP stream", unframed, False, False),
            ("counted, no alert", ok_response(body), False, True),
            ("chunked, no alert", chunked, False, True),
        ]
        for what, response, alert, whole in cases:
            with self.subTest(what):
                for name in self.files():
                    os.remove(self.path(name))
                polite = []
                answered = threading.Event()

                def answer(peer, head):
                    try:
                        peer.sock.sendall(peer.records(response, 16384))
                        if alert:
                            peer.sock.sendall(peer.close_alert())
                        if whole:
                            polite.append(peer.program_sends_close_alert())
                        # A cut answer ends here, with the TCP stream and no alert.
                    finally:
                        answered.set()

                listener, heads = self.serve(answer)
                with listener:
                    run = self.run_program("me", timeout=30)
                    self.assertTrue(answered.wait(10))
                self.expect_one_request(heads)
                if whole:
                    self.expect(run, DONE)
                    self.assertEqual(b"# Note: comment line\r\n< fan\r\n",
                                     self.read("friends_me.txt"))
                    self.assertEqual([True], polite, "the program's close alert")
                else:
                    self.expect(run, b"", closed, 1)
                    self.assertEqual([], self.files())


if __name__ == "__main__":
    unittest.main()
