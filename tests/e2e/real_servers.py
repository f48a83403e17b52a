"""HTTP servers that nobody here wrote, started on 127.0.0.1 for one test: nginx (from
Debian's packages) and Python's http.server. Each serves friend-data documents given as
{user: body bytes} for GET /misc/fdata.bml?user=<user>, and 404 for other users."""

import http.server
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from harness import PORT, ClosedOnExit

NGINX = "/usr/sbin/nginx"

NGINX_CONFIG = """
daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 64; }}
http {{
    access_log off;
    # For the tests that check that no TLS session is resumed: "r" for a resumed one.
    log_format sessions "$ssl_session_reused $arg_user";
    client_body_temp_path {dir}/temp/body;
    proxy_temp_path {dir}/temp/proxy;
    fastcgi_temp_path {dir}/temp/fastcgi;
    uwsgi_temp_path {dir}/temp/uwsgi;
    scgi_temp_path {dir}/temp/scgi;
    default_type text/plain;
    server {{
        listen 127.0.0.1:{port}{tls};
        root {dir}/documents;
        location = /misc/fdata.bml {{
            {access_log}
            {framing}
            {rules}
            try_files /$arg_user.txt =404;
        }}
    }}
}}
"""

# Completes the listen line for https (its ";" closes the last line here), with the
# certificate and key files to use.
TLS = """ ssl;
        ssl_certificate {certificate};
        ssl_certificate_key {key};
        ssl_protocols {protocols};
        ssl_session_cache {session_cache};
        ssl_session_tickets {session_tickets};
        ssl_ciphers {ciphers}"""

# The SSI filter may change the body's length, so nginx drops Content-Length and sends
# the body chunked. The documents hold no SSI commands, so their bytes pass unchanged.
CHUNKED = "ssi on; ssi_types text/plain;"


def wait_until_listening(port, alive, timeout=10.0):
    """Waits until something accepts connections on 127.0.0.1:port; False when `alive()`
    turns false or the time is up."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and alive():
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def require_free_port(port):
    """Raises when something already listens on 127.0.0.1:port, which would answer in
    the place of the server about to start."""
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError as error:
            raise RuntimeError("port %d is taken: %s" % (port, error)) from error


class NginxServer(ClosedOnExit):
    """nginx in the foreground, with its configuration, logs and documents in a fresh
    temporary directory. chunked=False answers with Content-Length, True chunked. With
    `tls`, a dict of certificate and key (PEM file names) and optionally protocols,
    ciphers, session_cache and session_tickets (nginx's values), it serves https.
    `rules` are nginx directives put before the document lookup, such as
    `if ($arg_user = "down") { return 503; }`. With log_sessions, every request is
    logged for session_log()."""

    def __init__(self, documents, chunked, port=PORT, tls=None, rules="", log_sessions=False):
        require_free_port(port)
        self.dir = tempfile.mkdtemp(prefix="kinreaders-nginx-")
        os.makedirs(os.path.join(self.dir, "temp"))
        os.makedirs(os.path.join(self.dir, "documents"))
        for user, body in documents.items():
            with open(os.path.join(self.dir, "documents", user.decode() + ".txt"), "wb") as f:
                f.write(body)
        config = os.path.join(self.dir, "nginx.conf")
        with open(config, "w") as f:
            # nginx's own defaults for the session cache and tickets.
            defaults = {"protocols": "TLSv1.2 TLSv1.3", "ciphers": "HIGH:!aNULL",
                        "session_cache": "none", "session_tickets": "on"}
            tls_lines = TLS.format(**dict(defaults, **tls)) if tls else ""
            access_log = ("access_log %s sessions;" % self.session_log_file()
                          if log_sessions else "")
            f.write(NGINX_CONFIG.format(dir=self.dir, port=port, tls=tls_lines,
                                        framing=CHUNKED if chunked else "", rules=rules,
                                        access_log=access_log))
        self.proc = subprocess.Popen(
            [NGINX, "-p", self.dir, "-e", os.path.join(self.dir, "error.log"), "-c", config],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until_listening(port, lambda: self.proc.poll() is None):
            log = self.error_log()
            self.close()
            raise RuntimeError("nginx did not start: " + log)

    def session_log_file(self):
        return os.path.join(self.dir, "sessions.log")

    def session_log(self):
        """One (session reused, user) pair per request logged, in order: nginx's
        $ssl_session_reused is "r" for a resumed session and "." for a full handshake."""
        with open(self.session_log_file()) as f:
            return [tuple(line.split(" ", 1)) for line in f.read().splitlines()]

    def error_log(self):
        try:
            with open(os.path.join(self.dir, "error.log")) as f:
                return f.read()
        except OSError:
            return "(no error log)"

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class _DocumentHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        prefix = "/misc/fdata.bml?user="
        user = self.path[len(prefix):].encode() if self.path.startswith(prefix) else None
        body = self.server.documents.get(user)
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class PythonHttpServer(ClosedOnExit):
    """Python's http.server on 127.0.0.1:PORT, answering in its own thread."""

    def __init__(self, documents):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), _DocumentHandler)
        self.server.documents = dict(documents)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=5)


def raw_exchange(request: bytes, timeout=5.0) -> bytes:
    """Sends `request` to 127.0.0.1:PORT and returns every byte of the answer, as the
    server put it on the wire."""
    with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as sock:
        sock.sendall(request)
        answer = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return answer
            answer += chunk
