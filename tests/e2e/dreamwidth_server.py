"""A stand-in for Dreamwidth's account hosts: one server on 127.0.0.1 that answers
GET /data/edges for every <label>.dw.test host, telling the accounts apart by the label of
the request's Host field, over http or over TLS with one wildcard certificate. It records
each request head, and over TLS the server name each client asked for."""

import json
import ssl
import threading

import harness

DOMAIN = b"dw.test"

REASONS = {200: b"OK", 403: b"Forbidden", 404: b"Not Found", 410: b"Gone",
           500: b"Internal Server Error"}


class Accounts:
    """Account ids by name, handed out in the order the names are first seen."""

    def __init__(self):
        self.ids = {}

    def id(self, name: str) -> int:
        return self.ids.setdefault(name, 1000 + 7 * len(self.ids))


def response(status: int, body: bytes, content_type=b"application/json; charset=utf-8",
             length=None) -> bytes:
    """An answer as the service's web server sends it; `length` overrides the
    Content-Length field (a body cut short of it)."""
    return (b"HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n"
            b"Connection: close\r\n\r\n" % (status, REASONS.get(status, b"Odd"), content_type,
                                            len(body) if length is None else length)) + body


def edges(accounts: Accounts, name: str, account_type="P", watched=(), watched_by=(),
          trusted=(), trusted_by=(), member_of=(), maintainer=(), moderator=(), member=(),
          display_name=None, types=None, unnamed=()) -> bytes:
    """The JSON body of a successful /data/edges answer for `name`, shaped as the
    service's: ids in the arrays, every named id in `accounts` with its type (`types`
    gives other accounts' types, P by default). `unnamed` ids go into watched_by without
    an `accounts` entry, as a purged account leaves them."""
    types = types or {}
    answer = {"account_id": accounts.id(name), "name": name, "account_type": account_type}
    if account_type == "I":
        answer["display_name"] = display_name or name
    arrays = {"watched_by": watched_by}
    if account_type in ("P", "I"):
        arrays.update(watched=watched, trusted=trusted, trusted_by=trusted_by,
                      member_of=member_of)
    elif account_type == "C":
        arrays.update(maintainer=maintainer, moderator=moderator, member=member)
    named = {}
    for key, names in arrays.items():
        answer[key] = [accounts.id(other) for other in names]
        for other in names:
            named[str(accounts.id(other))] = {"name": other, "type": types.get(other, "P")}
    answer["watched_by"] += list(unnamed)
    answer["accounts"] = named
    return json.dumps(answer).encode()


def error_body(text: str) -> bytes:
    return json.dumps({"error": text}).encode()


def label_of(head: bytes) -> bytes:
    """The account label of a request head's Host field (b"" for another domain)."""
    for line in head.split(b"\r\n")[1:]:
        field, _, value = line.partition(b":")
        if field.lower() == b"host":
            host = value.strip().rsplit(b":", 1)[0] if b":" in value else value.strip()
            suffix = b"." + DOMAIN
            return host[:-len(suffix)] if host.endswith(suffix) else b""
    return b""


class DreamwidthServer(harness.ClosedOnExit):
    """Answers each request for GET /data/edges on <label>.dw.test with `answers[label]`:
    raw answer bytes, or a function (sock, head) that answers itself. A label without an
    answer gets a 404 with an empty body, which no test expects. With `tls` (certificate
    and key files), every connection is TLS."""

    def __init__(self, answers, port=harness.PORT, tls=None):
        self.answers = dict(answers)
        self.requests = []
        self.server_names = []
        self._lock = threading.Lock()
        self._context = None
        if tls:
            self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._context.load_cert_chain(tls["certificate"], tls["key"])
            self._context.sni_callback = self._note_server_name
        self._listener = harness.Listener(self._handle, port)

    def _note_server_name(self, sslobj, server_name, context):
        with self._lock:
            self.server_names.append(server_name)

    def labels(self):
        return [label_of(head) for head in self.requests]

    def accept_times(self):
        return list(self._listener.accept_times)

    def _handle(self, sock):
        sock.settimeout(10)
        if self._context:
            try:
                sock = self._context.wrap_socket(sock, server_side=True)
            except (ssl.SSLError, OSError):
                return
        with sock:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                head += chunk
            # A client that refused the server's certificate after the handshake (as
            # Schannel does) closes having asked nothing.
            if not head:
                return
            with self._lock:
                self.requests.append(head)
            answer = self.answers.get(label_of(head),
                                      b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            if callable(answer):
                answer(sock, head)
            else:
                sock.sendall(answer)
            if self._context:
                try:
                    sock.unwrap()
                except (ssl.SSLError, OSError):
                    pass

    def close(self):
        self._listener.close()
