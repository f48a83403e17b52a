"""Shared pieces of the end-to-end tests: the program under test, a scripted HTTP peer
on 127.0.0.1 that records every request byte for byte, and a test case that runs the
program in a fresh temporary directory and compares exact bytes."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

PROGRAM = os.environ.get("KINREADERS_E2E_PROGRAM", "")
UNRESOLVABLE_PROGRAM = os.environ.get("KINREADERS_E2E_UNRESOLVABLE_PROGRAM", "")
# The same program as PROGRAM with a whole download limit of 3 seconds.
DOWNLOAD_LIMIT_PROGRAM = os.environ.get("KINREADERS_E2E_DOWNLOAD_LIMIT_PROGRAM", "")
# The same program as PROGRAM with a receive limit of 60 seconds, for what must end at
# once (an interrupt, an error answer left unread): a run that waited out its receive
# limit instead stands far apart from anything a loaded machine adds.
PATIENT_PROGRAM = os.environ.get("KINREADERS_E2E_PATIENT_PROGRAM", "")
PORT = int(os.environ.get("KINREADERS_E2E_PORT", "47613"))
TOKEN = os.environ.get("KINREADERS_E2E_TOKEN", "")
HOST = "127.0.0.1:%d" % PORT
# How the program is started; a wrapper such as wine can be put in front of it.
LAUNCHER = os.environ.get("KINREADERS_E2E_LAUNCHER", "").split()
# True when the program under test is the Windows build.
WINDOWS = PROGRAM.lower().endswith(".exe")
# True when the programs run under Wine: the one test of it for every end-to-end test.
WINE = any("wine" in os.path.basename(part) for part in LAUNCHER)
# Wine turns SIGINT into Ctrl+C for a Windows program; a Windows program started on
# Windows gets no SIGINT.
SIGINT_ONLY = unittest.skipIf(WINDOWS and not WINE, "SIGINT: POSIX or Wine")
# True when the program is built with AddressSanitizer and UBSan.
SANITIZED = os.environ.get("KINREADERS_E2E_SANITIZED", "") == "1"

# Wall-clock bounds tell a program that ends from one that hangs or waits out a limit;
# they say nothing of speed. Starting a program, ending it or handing it a signal takes
# seconds on a loaded machine, and more under Wine (6.5 s seen), so a step that should
# take no time is given ROOM seconds, and a time limit of N seconds N + ROOM. Both stay
# far below the patient programs' receive limit.
ROOM = 20
# How long a test waits for a program or a peer to get somewhere before calling it hung:
# longer than the patient programs' receive limit, so that a run that waits it out still
# ends and shows its time.
HUNG_AFTER = 90

USAGE = b"usage: kinreaders username\r\n"
DONE = b"\r\ndone!\r\n\r\n"


def request_head(user: bytes) -> bytes:
    """The exact request the program sends for `user`."""
    return (b"GET /misc/fdata.bml?user=" + user + b" HTTP/1.1\r\n"
            b"Connection: close\r\n"
            b"User-Agent: " + TOKEN.encode() + b"\r\n"
            b"Host: " + HOST.encode() + b"\r\n"
            b"Content-Length: 0\r\n"
            b"\r\n")


def friend_data_url(user: bytes) -> bytes:
    """The URL the program asks for `user`, as its failure lines name it."""
    return b"http://" + HOST.encode() + b"/misc/fdata.bml?user=" + user


def ok_response(body: bytes) -> bytes:
    return (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
            + str(len(body)).encode() + b"\r\n\r\n" + body)


def document(reads=(), read_by=()) -> bytes:
    """A friend-data document shaped like the service's, LF line ends."""
    lines = [b"# Note: comment line"]
    lines += [b"> " + name for name in reads]
    lines += [b"< " + name for name in read_by]
    return b"".join(line + b"\n" for line in lines)


class ClosedOnExit:
    """Makes a class with a close() method a context manager that closes it on exit."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Listener(ClosedOnExit):
    """A TCP listener on 127.0.0.1:`port` that hands each accepted socket to `serve(sock)`
    in a thread of its own and closes it afterwards; a socket error (TLS errors included)
    ends that connection quietly. `accept_times` holds the monotonic time of each accept."""

    def __init__(self, serve, port=PORT):
        self.serve = serve
        self._server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._server.bind(("127.0.0.1", port))
        self._server.listen(16)
        self._server.settimeout(0.2)
        self._stopping = threading.Event()
        self.accept_times = []
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while not self._stopping.is_set():
            try:
                sock, _ = self._server.accept()
                self.accept_times.append(time.monotonic())
            except socket.timeout:
                continue
            except OSError:
                return
            threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock):
        with sock:
            try:
                self.serve(sock)
            except OSError:
                pass

    def close(self):
        self._stopping.set()
        self._server.close()
        self._thread.join(timeout=5)


class ScriptedPeer(ClosedOnExit):
    """An HTTP peer on 127.0.0.1:PORT (or `port`). For each connection it reads the request head
    (up to the blank line), records it, and hands the socket to `answer(sock, head)`,
    which by default answers with `documents[user]` as a 200 response and closes."""

    def __init__(self, documents=None, answer=None, port=PORT):
        self.documents = dict(documents or {})
        self.answer = answer or self._answer_document
        self.requests = []
        self._lock = threading.Lock()
        self._listener = Listener(self._handle, port)

    @staticmethod
    def user_of(head: bytes) -> bytes:
        target = head.split(b" ", 2)[1] if head.count(b" ") >= 2 else b""
        prefix = b"/misc/fdata.bml?user="
        return target[len(prefix):] if target.startswith(prefix) else b""

    def _answer_document(self, sock, head):
        user = self.user_of(head)
        body = self.documents.get(user)
        if body is None:
            sock.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")
        else:
            sock.sendall(ok_response(body))

    def accept_times(self):
        """The monotonic time at which each connection was accepted, in order."""
        return list(self._listener.accept_times)

    def requested_users(self):
        return [self.user_of(head) for head in self.requests]

    def _handle(self, sock):
        sock.settimeout(10)
        head = b""
        try:
            while b"\r\n\r\n" not in head:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                head += chunk
        except OSError:
            pass
        with self._lock:
            self.requests.append(head)
        self.answer(sock, head)

    def close(self):
        self._listener.close()


class Run:
    def __init__(self, stdout, stderr, status):
        self.stdout, self.stderr, self.status = stdout, stderr, status


def clean_env(locale="C.UTF-8"):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": locale}
    for key in ("WINEPREFIX", "WINEDEBUG", "WINEARCH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                "LSAN_OPTIONS"):
        if key in os.environ:
            env[key] = os.environ[key]
    return env


class ProgramTestCase(unittest.TestCase):
    """Each test runs in a fresh temporary working directory."""

    program = PROGRAM

    def setUp(self):
        if not self.program:
            self.skipTest("KINREADERS_E2E_PROGRAM is not set")
        self.dir = tempfile.mkdtemp(prefix="kinreaders-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data: bytes):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name) -> bytes:
        with open(self.path(name), "rb") as f:
            return f.read()

    def files(self):
        return sorted(os.listdir(self.dir))

    def command(self, args, program=None):
        return LAUNCHER + [program or self.program] + list(args)

    def run_program(self, *args, locale="C.UTF-8", program=None, timeout=60, stdin=None):
        proc = subprocess.run(self.command(args, program), cwd=self.dir, env=clean_env(locale),
                              stdin=stdin if stdin is not None else subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return Run(proc.stdout, proc.stderr, proc.returncode)

    def interrupt_while_stalled(self, *args, signal_number=signal.SIGINT):
        """Runs the patient program against a peer that takes each request and then says
        nothing until the run is over, and sends `signal_number` once a request has come
        in. Returns the run and the seconds from the signal to the program's end."""
        if not PATIENT_PROGRAM:
            self.skipTest("KINREADERS_E2E_PATIENT_PROGRAM is not set")
        asked = threading.Event()
        over = threading.Event()

        def stall(sock, head):
            asked.set()
            over.wait(HUNG_AFTER)

        with ScriptedPeer(answer=stall):
            run, seconds, _ = self.interrupt_once_started(PATIENT_PROGRAM, args, asked, over,
                                                          signal_number)
            return run, seconds

    def interrupt_once_started(self, program, args, started, over,
                               signal_number=signal.SIGINT):
        """Runs `program` with `args`, sends `signal_number` once the peer has set
        `started` (or HUNG_AFTER has passed), and returns the run, the seconds from the
        signal to the program's end, and whether `started` was set. Sets `over` however it
        ends, so that the peer lets go of the connection."""
        proc = subprocess.Popen(self.command(args, program), cwd=self.dir, env=clean_env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            was_started = started.wait(HUNG_AFTER)
            time.sleep(0.2)
            sent = time.monotonic()
            proc.send_signal(signal_number)
            stdout, stderr = proc.communicate(timeout=HUNG_AFTER)
            return Run(stdout, stderr, proc.returncode), time.monotonic() - sent, was_started
        finally:
            over.set()
            if proc.poll() is None:
                proc.kill()
                proc.communicate()

    def expect(self, run, stdout, stderr=b"", status=0):
        self.assertEqual((run.stdout, run.stderr, run.status), (stdout, stderr, status))

    def failure_line(self, message: bytes) -> bytes:
        name = os.path.basename(self.program).encode()
        return name + b": " + message + b"\n"
