#!/usr/bin/env python3
"""The benchmark, in one run: builds the program (its friend-data host set to a local
port, so that nothing can leave the machine) and the floor program, generates the
synthetic circles, and measures on the same files

  - the program's warm run (every document cached): median wall time of several runs
    after a warm-up, its peak memory and its minor page faults;
  - the floor: floor.c opening, reading and closing the same files as often as the run
    does, with one reused buffer;
  - the coreutils pipeline (grep, cut, sort, uniq -c, sort; LC_ALL=C) counting both
    directions;

on two circles of the same size: the large one (names from a quarter of a million users)
and a wide one (names from half a million users under a flatter law, so that over
200,000 distinct names come up in each direction, many of them once). It prints every
figure and the ratios, checks that the program's ranking (read back from kinreaders.html)
equals the pipeline's on both, then prints a scaling table (a small, medium, large and a
4x-large circle: time, peak memory and page faults per million lines) and times the cold
run (every document downloaded) against a local server that delays each answer by a
fixed time, with the program's own share of it.

Then the Dreamwidth build: the large circle's documents as a Dreamwidth build caches
them (dreamwidth_<name>.txt, the same names and lines), its warm run against the journal
service build's on the same names (alternated, with both peaks), the two reports
compared, and its cold run against a local server that answers /data/edges with JSON for
every account host, reached through the connect address 127.0.0.1.

Last comes the first run over https: a circle of 400 friends served by a local nginx over
TLS 1.3 (1.2 for Wine, which speaks no 1.3; an RSA-2048 certificate from a CA made here), downloaded with no delay by the
https build trusting the system's store plus that CA, by the https build trusting that
CA alone (embedded), by the plain http build from the same nginx over http, and by curl
in one process, each with CPU time, wall time and peak memory per download.

Usage: bench/run_bench.py [--runs N] [--delay-ms D] [--no-warm] [--no-cold] [--no-scaling]
                          [--no-https] [--https-runs N] [--wine] [--port P]
                          [--https-port P] [--cold-dir DIRECTORY] [--cpu N]
                          [--no-dreamwidth]
Needs g++/cc, cmake, make, python3 and coreutils; Linux. Peak memory and page faults come
from GNU time (/usr/bin/time) when installed. The https run needs libssl-dev, openssl,
nginx and curl; --wine also MinGW-w64 and Wine.
"""

import argparse
import hashlib
import html
import http.server
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "bench")
BUILD = os.path.join(ROOT, "build-bench")
PORT = 47790
# The https builds' friend-data port; the host is localhost, the name the certificate holds.
HTTPS_PORT = 47791
DOMAIN = "journal.bench"
# The journal service's links are http://, Dreamwidth's https://.
ROW = re.compile(r'^(\d+) <a href="https?://(.*)\.' + re.escape(DOMAIN) + r'">(.*)</a> (\*?)<br>$')
# The domain under which the Dreamwidth build's account hosts live (all reached through
# 127.0.0.1), and its tree.
DREAMWIDTH_DOMAIN = "dw.bench"
DREAMWIDTH_BUILD = os.path.join(ROOT, "build-bench-dreamwidth")


def sh(*args, **kwargs):
    subprocess.run(args, check=True, **kwargs)


def build_program(directory, host, *settings):
    """Configures and builds the program into `directory` (Release, no tests); returns its
    path. A connection is never held back, so that the cold runs time the program alone."""
    sh("cmake", "-S", ROOT, "-B", directory, "-DCMAKE_BUILD_TYPE=Release",
       "-DKINREADERS_BUILD_TESTS=OFF", "-DKINREADERS_FRIEND_DATA_HOST=" + host,
       "-DKINREADERS_MIN_CONNECTION_INTERVAL_MS=0",
       "-DKINREADERS_JOURNAL_LINK_DOMAIN=" + DOMAIN, *settings,
       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
    sh("cmake", "--build", directory, "--target", "kinreaders", "-j", jobs,
       stdout=subprocess.DEVNULL)
    # A Dreamwidth build's program is kinreaders-dreamwidth.
    name = "kinreaders-dreamwidth" if any(s.endswith("=dreamwidth") for s in settings) \
        else "kinreaders"
    return os.path.join(directory, name + (".exe" if any("mingw" in s for s in settings)
                                           else ""))


def build():
    program = build_program(BUILD, "127.0.0.1:%d" % PORT)
    floor = os.path.join(BUILD, "floor")
    sh(os.environ.get("CC", "cc"), "-O2", "-o", floor, os.path.join(BENCH, "floor.c"))
    return program, floor


def generate(directory, friends, population=()):
    """Generates the circle once per generator version, size and population."""
    arguments = [str(friends)] + [str(a) for a in population]
    with open(os.path.join(BENCH, "make_circle.py"), "rb") as f:
        stamp = hashlib.sha256(f.read() + " ".join(arguments).encode()).hexdigest()
    stamp_file = os.path.join(directory, ".stamp")
    if os.path.exists(stamp_file) and open(stamp_file).read() == stamp:
        return open(os.path.join(directory, ".subject")).read()
    shutil.rmtree(directory, ignore_errors=True)
    out = subprocess.run([sys.executable, os.path.join(BENCH, "make_circle.py"), directory]
                         + arguments, check=True, capture_output=True, text=True)
    subject = out.stdout.strip()
    with open(os.path.join(directory, ".subject"), "w") as f:
        f.write(subject)
    with open(stamp_file, "w") as f:
        f.write(stamp)
    return subject


def friend_list(directory, subject):
    with open(os.path.join(directory, "friends_%s.txt" % subject), "rb") as f:
        lines = f.read().decode("utf-8").split("\r\n")
    return [line[2:] for line in lines if line.startswith(">")]


GNU_TIME = "/usr/bin/time"


def timed(command, cwd, env=None):
    """Runs `command`; returns (wall seconds, peak RSS in KiB, user CPU s, system CPU s,
    minor page faults).

    The peak comes from GNU time when it is there: a child started straight from this
    (large) Python process inherits its peak, which wait4 then reports as the child's."""
    measure = os.path.exists(GNU_TIME)
    stats = tempfile.NamedTemporaryFile("r", suffix=".time") if measure else None
    prefix = [GNU_TIME, "-q", "-o", stats.name, "-f", "%M %U %S %R"] if measure else []
    start = time.perf_counter()
    proc = subprocess.Popen(prefix + command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    stderr = proc.stderr.read()
    proc.stderr.close()
    if proc.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (command[0], proc.returncode,
                                                   stderr.decode(errors="replace")))
    if not measure:
        return wall, usage.ru_maxrss, usage.ru_utime, usage.ru_stime, usage.ru_minflt
    with stats:
        peak, user, system, faults = stats.read().split()
    return wall, int(peak), float(user), float(system), int(faults)


class Runs:
    """The runs of one command: median wall time, every wall time, the highest peak
    memory (KiB) and the median of the minor page faults."""

    def __init__(self, results):
        self.walls = [r[0] for r in results]
        self.wall = statistics.median(self.walls)
        self.peak = max(r[1] for r in results)
        self.faults = statistics.median(r[4] for r in results)


def median_of(runs, command, cwd, env=None):
    timed(command, cwd, env)  # warm-up: page cache, dynamic loader
    return Runs([timed(command, cwd, env) for _ in range(runs)])


def alternating(runs, commands, cwd):
    """The runs of several commands in alternate rounds (each command once a round, after
    one warm-up each), so that a change in the machine's load falls on all of them alike."""
    for command in commands:
        timed(command, cwd)
    results = [[] for _ in commands]
    for _ in range(runs):
        for command, result in zip(commands, results):
            result.append(timed(command, cwd))
    return [Runs(result) for result in results]


def pipeline_command(marker):
    return ("grep -h '^%s' \"${files[@]}\" | cut -c3- | sort | uniq -c | sort -s -k1,1nr"
            % marker)


def run_pipeline(directory, file_list, runs):
    """Counts both directions over the friends' files (each read once per friend-list
    entry, as a tally does), names in byte order, then stably by count."""
    env = dict(os.environ, LC_ALL="C")
    script = 'mapfile -t files < "%s"; %s > .pipeline_read_by; %s > .pipeline_reads' % (
        file_list, pipeline_command("<"), pipeline_command(">"))
    walls = [timed(["bash", "-c", script], directory, env)[0] for _ in range(runs)]
    counts = {}
    for name in ("read_by", "reads"):
        rows = []
        with open(os.path.join(directory, ".pipeline_" + name), "rb") as f:
            for line in f:
                count, _, user = line.decode("utf-8").lstrip(" ").partition(" ")
                rows.append((int(count), user.rstrip("\n").removesuffix("\r")))
        counts[name] = rows
    return statistics.median(walls), counts


def report_columns(path):
    with open(path, "rb") as f:
        page = f.read().decode("utf-8")
    kin_part, _, inf_part = page.partition("<h3>Influencers</h3>")
    columns = []
    for part in (kin_part, inf_part):
        rows = []
        for line in part.split("\r\n"):
            line = line[line.rfind("<p>") + 3:] if "<p>" in line else line
            match = ROW.match(line)
            if match:
                rows.append((int(match.group(1)), html.unescape(match.group(3)),
                             match.group(4) == "*"))
        columns.append(rows)
    return columns


def check_ranking(directory, friends, pipeline):
    friend_set = set(friends)
    want_kin = [(c, n, False) for c, n in pipeline["read_by"] if c >= 2 and n not in friend_set]
    want_inf = [(c, n, n in friend_set) for c, n in pipeline["reads"] if c >= 2]
    kin, inf = report_columns(os.path.join(directory, "kinreaders.html"))
    return kin == want_kin and inf == want_inf, len(kin), len(inf)


class DelayedServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(directory, delay):
    """Serves each user's document (LF line ends, as the service sends them) after
    `delay` seconds, until killed."""
    documents = {}
    for name in os.listdir(directory):
        if name.startswith("friends_") and name.endswith(".txt"):
            with open(os.path.join(directory, name), "rb") as f:
                documents[name[len("friends_"):-len(".txt")]] = f.read().replace(b"\r\n", b"\n")

    serve_answers(lambda handler: documents.get(handler.path.partition("?user=")[2]),
                  "text/plain", b"not found", delay)


def serve_answers(find_body, content_type, missing_body, delay):
    """Answers every GET after `delay` seconds with 200 and the body `find_body(handler)`
    gives, or with 404 and `missing_body` when it gives None, until killed."""

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            time.sleep(delay)
            body = find_body(self)
            self.send_response(404 if body is None else 200)
            body = missing_body if body is None else body
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = DelayedServer(("127.0.0.1", PORT), Handler)
    print("ready", flush=True)
    server.serve_forever()


def dreamwidth_names(circle):
    """The circle's names as Dreamwidth could have them: a name that ends in "_" (about
    one in 37 here) can form no account host, so its last "_" is written "0" (or another
    digit, where that name is taken). Same length, same place in the files."""
    names = set()
    for file_name in os.listdir(circle.directory):
        if file_name.startswith("friends_") and file_name.endswith(".txt"):
            names.add(file_name[len("friends_"):-len(".txt")])
            with open(os.path.join(circle.directory, file_name), "rb") as f:
                names.update(line[2:].decode() for line in f.read().split(b"\r\n")
                             if line[:1] in (b">", b"<"))
    respelled = {}
    for name in sorted(n for n in names if n.endswith("_")):
        respelled[name] = next(name[:-1] + digit for digit in "0123456789"
                               if name[:-1] + digit not in names)
        names.add(respelled[name])
    return respelled


def dreamwidth_circle(circle, work):
    """The circle's documents as a Dreamwidth build caches them: dreamwidth_<name>.txt
    with the same > and < lines (no comment line, which an answer converted from JSON
    does not have) and the names of dreamwidth_names, made once per generated circle.
    Returns its directory and the respelled names."""
    directory = os.path.join(work, "dreamwidth-" + os.path.basename(circle.directory))
    respelled = dreamwidth_names(circle)
    stamp = open(os.path.join(circle.directory, ".stamp")).read()
    stamp_file = os.path.join(directory, ".stamp")
    if os.path.exists(stamp_file) and open(stamp_file).read() == stamp:
        return directory, respelled
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for file_name in os.listdir(circle.directory):
        if file_name.startswith("friends_") and file_name.endswith(".txt"):
            with open(os.path.join(circle.directory, file_name), "rb") as f:
                lines = [line.decode() for line in f.read().split(b"\r\n")
                         if line[:1] in (b">", b"<")]
            name = file_name[len("friends_"):-len(".txt")]
            with open(os.path.join(directory, "dreamwidth_%s.txt"
                                   % respelled.get(name, name)), "wb") as f:
                f.write("".join("%s %s\r\n" % (line[0], respelled.get(line[2:], line[2:]))
                                for line in lines).encode())
    with open(stamp_file, "w") as f:
        f.write(stamp)
    return directory, respelled


def edges_answers(directory):
    """Each account's /data/edges answer as Dreamwidth's JSON (ids, and an accounts map
    naming them) from the Dreamwidth circle in `directory`, by host label."""
    ids = {}
    answers = {}
    for file_name in sorted(os.listdir(directory)):
        if not (file_name.startswith("dreamwidth_") and file_name.endswith(".txt")):
            continue
        name = file_name[len("dreamwidth_"):-len(".txt")]
        with open(os.path.join(directory, file_name), "rb") as f:
            lines = f.read().decode("ascii").split("\r\n")
        watched = [line[2:] for line in lines if line.startswith(">")]
        watched_by = [line[2:] for line in lines if line.startswith("<")]
        answer = {"account_id": ids.setdefault(name, len(ids) + 1), "name": name,
                  "account_type": "P"}
        accounts = {}
        for key, names in (("watched", watched), ("watched_by", watched_by)):
            answer[key] = [ids.setdefault(other, len(ids) + 1) for other in names]
            for other in names:
                accounts[str(ids[other])] = {"name": other, "type": "P"}
        answer.update(trusted=[], trusted_by=[], member_of=[], accounts=accounts)
        answers[name.replace("_", "-")] = json.dumps(answer).encode()
    return answers


def serve_dreamwidth(directory, delay):
    """Answers GET /data/edges on <label>.<DREAMWIDTH_DOMAIN> with the account's JSON after
    `delay` seconds, until killed. The answers are made before the server says it is
    ready."""
    answers = edges_answers(directory)

    def find_body(handler):
        label = handler.headers.get("Host", "").split(":")[0]
        label = label[:-len(DREAMWIDTH_DOMAIN) - 1]
        return answers.get(label) if handler.path == "/data/edges" else None

    serve_answers(find_body, "application/json; charset=utf-8",
                  b'{"error": "invalid account"}', delay)


def cold_run(program, circle, subject, delay, parent, serve_option="--serve",
             cache_prefix="friends_"):
    # The server runs in a process of its own, so that neither its work nor its memory
    # is counted as the program's.
    server = subprocess.Popen([sys.executable, os.path.abspath(__file__), serve_option, circle,
                               "--delay-ms", str(delay * 1000), "--port", str(PORT)],
                              stdout=subprocess.PIPE, text=True)
    work = tempfile.mkdtemp(prefix="kinreaders-cold-", dir=parent)
    try:
        if server.stdout.readline().strip() != "ready":
            raise RuntimeError("the local server did not start")
        wall, rss, user, system, _ = timed([program, subject], work)
        # Each download leaves one cache file.
        requests = sum(1 for name in os.listdir(work) if name.startswith(cache_prefix))
        return wall, rss, user, system, requests
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


def openssl(*args):
    sh("openssl", *args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(directory):
    """A CA and a certificate for localhost signed by it (RSA-2048, SHA-256), made once;
    returns the CA's PEM file and the server's certificate and key files."""
    ca, ca_key = os.path.join(directory, "ca.pem"), os.path.join(directory, "ca.key")
    server, server_key = os.path.join(directory, "server.pem"), os.path.join(directory,
                                                                              "server.key")
    if os.path.exists(os.path.join(directory, "dreamwidth.pem")):
        return ca, server, server_key
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory, exist_ok=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "3650",
            "-subj", "/CN=kinreaders bench CA", "-keyout", ca_key, "-out", ca,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    extensions = os.path.join(directory, "server.ext")
    with open(extensions, "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n")
    request = os.path.join(directory, "server.csr")
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
            "-keyout", server_key, "-out", request)
    openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-set_serial", "1",
            "-days", "3650", "-sha256", "-extfile", extensions, "-out", server)
    # The Dreamwidth build's account hosts: one wildcard certificate for all of them.
    with open(extensions, "w") as f:
        f.write("subjectAltName=DNS:*.%s\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n" % DREAMWIDTH_DOMAIN)
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj",
            "/CN=*." + DREAMWIDTH_DOMAIN, "-keyout", os.path.join(directory, "dreamwidth.key"),
            "-out", request)
    openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-set_serial", "2",
            "-days", "3650", "-sha256", "-extfile", extensions,
            "-out", os.path.join(directory, "dreamwidth.pem"))
    return ca, server, server_key


NGINX_CONFIG = """daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {dir}/temp;
    default_type text/plain;
    server {{
        listen 127.0.0.1:{port};
        root {dir}/documents;
        location = /misc/fdata.bml {{ try_files /$arg_user.txt =404; }}
    }}
    server {{
        listen 127.0.0.1:{https_port} ssl;
        ssl_certificate {certificate};
        ssl_certificate_key {key};
        ssl_protocols TLSv1.2 TLSv1.3;
        root {dir}/documents;
        location = /misc/fdata.bml {{ try_files /$arg_user.txt =404; }}
    }}
    server {{
        listen 127.0.0.1:{port};
        listen 127.0.0.1:{https_port} ssl;
        server_name ~^(?<label>[^.]+)\.{dreamwidth_domain}$;
        ssl_certificate {dreamwidth_certificate};
        ssl_certificate_key {dreamwidth_key};
        ssl_protocols TLSv1.2 TLSv1.3;
        root {dir}/edges;
        default_type "application/json; charset=utf-8";
        location = /data/edges {{ try_files /$label.json =404; }}
    }}
}}
"""


def start_nginx(circle, directory, certificate, key):
    """nginx serving the circle's documents (LF line ends, as the service sends them) over
    http on PORT and https on HTTPS_PORT, and the same circle's Dreamwidth answers on
    <label>.DREAMWIDTH_DOMAIN, in a process of its own."""
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(os.path.join(directory, "temp"))
    os.makedirs(os.path.join(directory, "documents"))
    os.makedirs(os.path.join(directory, "edges"))
    answers = edges_answers(dreamwidth_circle(circle, os.path.dirname(circle.directory))[0])
    for label, body in answers.items():
        with open(os.path.join(directory, "edges", label + ".json"), "wb") as f:
            f.write(body)
    for name in os.listdir(circle.directory):
        if name.startswith("friends_") and name.endswith(".txt"):
            with open(os.path.join(circle.directory, name), "rb") as f:
                body = f.read().replace(b"\r\n", b"\n")
            with open(os.path.join(directory, "documents", name[len("friends_"):]), "wb") as f:
                f.write(body)
    config = os.path.join(directory, "nginx.conf")
    with open(config, "w") as f:
        f.write(NGINX_CONFIG.format(
            dir=directory, port=PORT, https_port=HTTPS_PORT, certificate=certificate, key=key,
            dreamwidth_domain=re.escape(DREAMWIDTH_DOMAIN),
            dreamwidth_certificate=os.path.join(os.path.dirname(certificate), "dreamwidth.pem"),
            dreamwidth_key=os.path.join(os.path.dirname(certificate), "dreamwidth.key")))
    server = subprocess.Popen(["nginx", "-p", directory, "-e",
                               os.path.join(directory, "error.log"), "-c", config],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and server.poll() is None:
        try:
            socket.create_connection(("127.0.0.1", HTTPS_PORT), timeout=1).close()
            return server
        except OSError:
            time.sleep(0.05)
    server.kill()
    server.wait()
    raise RuntimeError("nginx did not start")


def cold_download(command, parent, env=None):
    """Runs `command` in a fresh empty directory; returns (wall, peak KiB, CPU seconds,
    downloads), a download being a cache file left behind."""
    work = tempfile.mkdtemp(prefix="kinreaders-first-run-", dir=parent)
    try:
        wall, peak, user, system, _ = timed(command, work, env)
        downloads = sum(1 for name in os.listdir(work)
                        if name.startswith(("friends_", "dreamwidth_")))
        return wall, peak, user + system, downloads
    finally:
        shutil.rmtree(work, ignore_errors=True)


def first_run_table(programs, circle, runs, parent):
    """The first run over https against the plain one and curl: `programs` are (label,
    command, environment, fixed number of downloads or None) tuples. Prints the median of
    `runs` runs after a warm-up, per download; returns {label: (wall, CPU) per download}."""
    print("first run (%s circle: %d downloads; median of %d runs, CPU = user + system):"
          % (circle.name, len(set(circle.friends)) + 1, runs))
    print("  %-34s %9s %10s %9s %11s %9s"
          % ("", "downloads", "wall ms/dl", "CPU s", "CPU ms/dl", "peak MiB"))
    figures = {}
    for label, command, env, fixed in programs:
        cold_download(command, parent, env)
        results = [cold_download(command, parent, env) for _ in range(runs)]
        downloads = fixed or results[0][3]
        wall = statistics.median(r[0] for r in results)
        cpu = statistics.median(r[2] for r in results)
        peak = max(r[1] for r in results)
        figures[label] = (wall / downloads, cpu / downloads)
        print("  %-34s %9d %10.2f %9.3f %11.3f %9.1f"
              % (label, downloads, 1000 * wall / downloads, cpu, 1000 * cpu / downloads,
                 mib(peak)))
    return figures


def measure_first_run(circle, runs, wine, parent):
    tls = os.path.join(ROOT, "build-bench-tls")
    ca, certificate, key = make_certificates(os.path.join(tls, "certificates"))
    https_host = "localhost:%d" % HTTPS_PORT
    http = build_program(BUILD, "127.0.0.1:%d" % PORT)
    https = ["-DKINREADERS_FRIEND_DATA_SCHEME=https"]
    embedded = build_program(os.path.join(tls, "https-ca"), https_host, *https,
                             "-DKINREADERS_TLS_TRUSTED_CA_FILE=" + ca)
    system = build_program(os.path.join(tls, "https-system"), https_host, *https,
                           "-DKINREADERS_TLS_TRUSTED_CA_FILE=")
    # The system's bundle with the bench CA added, as a user's store would hold it.
    bundle = os.path.join(tls, "bundle.pem")
    with open(bundle, "wb") as out:
        for part in ("/etc/ssl/certs/ca-certificates.crt", ca):
            with open(part, "rb") as f:
                out.write(f.read())
    system_env = dict(os.environ, SSL_CERT_FILE=bundle)
    users = [circle.subject] + list(dict.fromkeys(circle.friends))
    curl_config = os.path.join(tls, "curl.config")
    with open(curl_config, "w") as f:
        for user in users:
            f.write('url = "https://%s/misc/fdata.bml?user=%s"\noutput = "/dev/null"\n'
                    % (https_host, user))
    # One process, a new connection per URL (the server closes each), no session resumed.
    curl = ["curl", "--silent", "--show-error", "--http1.1", "--no-sessionid",
            "--cacert", bundle, "-H", "Connection: close", "--config", curl_config]
    # The Dreamwidth builds: every account host reached through 127.0.0.1.
    dreamwidth = ["-DKINREADERS_FRIEND_DATA_SERVICE=dreamwidth",
                  "-DKINREADERS_FRIEND_DATA_CONNECT_ADDRESS=127.0.0.1"]
    dw_http = build_program(DREAMWIDTH_BUILD, "%s:%d" % (DREAMWIDTH_DOMAIN, PORT),
                            *dreamwidth, "-DKINREADERS_FRIEND_DATA_SCHEME=http")
    dw_https = build_program(os.path.join(tls, "dreamwidth-https-ca"),
                             "%s:%d" % (DREAMWIDTH_DOMAIN, HTTPS_PORT), *dreamwidth, *https,
                             "-DKINREADERS_TLS_TRUSTED_CA_FILE=" + ca)
    programs = [
        ("plain http build", [http, circle.subject], None, None),
        ("https build, the test CA alone", [embedded, circle.subject], None, None),
        ("https build, system bundle + CA", [system, circle.subject], system_env, None),
        ("curl, system bundle + CA", curl, None, len(users)),
        ("Dreamwidth http build", [dw_http, circle.subject], None, None),
        ("Dreamwidth https build, CA alone", [dw_https, circle.subject], None, None),
    ]
    if wine:
        windows = build_program(os.path.join(tls, "windows-https-ca"), https_host, *https,
                                "-DKINREADERS_TLS_TRUSTED_CA_FILE=" + ca,
                                "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(
                                    ROOT, "cmake", "toolchains", "mingw-w64-x86_64.cmake"))
        prefix = os.path.join(tls, "wine-prefix")
        wine_env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
        sh("wineboot", "-i", env=wine_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        programs.append(("Windows https exe, CA (Wine)", ["wine", windows, circle.subject],
                         wine_env, None))
    server = start_nginx(circle, os.path.join(tls, "nginx"), certificate, key)
    try:
        figures = first_run_table(programs, circle, runs, parent)
    finally:
        server.terminate()
        server.wait()
    plain, alone, store, peer = (figures[p[0]] for p in programs[:4])
    ratio = store[1] / alone[1]
    print("  targets:   CPU with the system's bundle / with the CA alone = %.2f (at most 1.1:"
          " %s)" % (ratio, verdict(ratio <= 1.1)))
    print("             ahead of curl: wall %.2f against %.2f ms, CPU %.3f against %.3f ms a"
          " download (%s)" % (1000 * store[0], 1000 * peer[0], 1000 * store[1],
                              1000 * peer[1], verdict(store[0] < peer[0] and
                                                      store[1] < peer[1])))
    extra = 1000 * (alone[1] - plain[1])
    print("             https CPU over plain: %.3f ms a download (aim: at most 1: %s)"
          % (extra, verdict(extra <= 1)))
    dw_plain, dw_alone = figures[programs[4][0]], figures[programs[5][0]]
    print("             Dreamwidth over the journal service, CPU a download: http %.2f"
          " times, https %.2f times" % (dw_plain[1] / plain[1], dw_alone[1] / alone[1]))


# The circles: name, friend-list entries, population (universe and Zipf exponent; the
# generator's own when empty).
LARGE = ("large", 2000, ())
WIDE = ("wide", 2000, (500_000, 1.0))
SCALING = [("small", 250, ()), ("medium", 1000, ()), LARGE, ("4x-large", 8000, ())]
FIRST_RUN = ("first-run", 400, ())

# The targets, from the issue that set them: the warm run at most 5 times the floor, at
# least 9 times faster than the pipeline, in at most 32 MiB, with at most a quarter of
# the 19,164 page faults measured then.
MAX_FLOOR_RATIO = 5
MIN_PIPELINE_RATIO = 9
MAX_PEAK_MIB = 32
MAX_FAULTS = 19164 // 4


class Circle:
    """A generated circle and the files a run reads, in the order it reads them."""

    def __init__(self, work, name, friends, population):
        self.name = name
        self.directory = os.path.join(work, "circle-%s-%d" % (name, friends))
        self.subject = generate(self.directory, friends, population)
        self.friends = friend_list(self.directory, self.subject)
        # The run reads the subject's file once and every friend's file once per tally.
        files = (["friends_%s.txt" % self.subject]
                 + ["friends_%s.txt" % f for f in self.friends] * 2)
        self.floor_files = os.path.join(work, "floor-files-%s" % name)
        with open(self.floor_files, "w") as f:
            f.write("".join(name + "\n" for name in files))
        self.friend_files = os.path.join(work, "friend-files-%s" % name)
        with open(self.friend_files, "w") as f:
            f.write("".join("friends_%s.txt\n" % name for name in self.friends))
        self.documents = len(set(files))
        self.size = 0
        self.lines = 0
        for file_name in set(files):
            with open(os.path.join(self.directory, file_name), "rb") as f:
                data = f.read()
            self.size += len(data)
            self.lines += data.count(b"\n")

    def describe(self):
        return ("%s circle: %d friend-list entries, %d distinct documents, %d lines, %.1f MB"
                % (self.name, len(self.friends), self.documents, self.lines, self.size / 1e6))


def mib(kib):
    return kib / 1024


def verdict(met):
    return "met" if met else "NOT met"


def measure_circle(program, floor, circle, runs):
    """The warm run, the floor and the pipeline on one circle; prints them and returns
    whether the ranking equals the pipeline's."""
    print(circle.describe())
    warm, floor_runs = alternating(runs, [[program, circle.subject],
                                          [floor, circle.floor_files]], circle.directory)
    pipeline_time, pipeline = run_pipeline(circle.directory, circle.friend_files, 3)
    same, kin_rows, inf_rows = check_ranking(circle.directory, circle.friends, pipeline)
    distinct = [len(pipeline["read_by"]), len(pipeline["reads"])]
    once = [sum(1 for c, _ in pipeline[d] if c == 1) for d in ("read_by", "reads")]
    print("  names:     %d and %d distinct (kinreaders, influencers direction), %d and %d"
          " of them counted once" % (distinct[0], distinct[1], once[0], once[1]))
    print("  warm run:  median %.3f s of %d runs (%s)"
          % (warm.wall, runs, " ".join("%.3f" % w for w in warm.walls)))
    print("             peak memory %.1f MiB, %d minor page faults (median)"
          % (mib(warm.peak), warm.faults))
    print("  floor:     median %.3f s (%.3f to %.3f)"
          % (floor_runs.wall, min(floor_runs.walls), max(floor_runs.walls)))
    print("  pipeline:  median %.3f s of 3 runs (both directions)" % pipeline_time)
    floor_ratio = warm.wall / floor_runs.wall
    rounds = sorted(w / f for w, f in zip(warm.walls, floor_runs.walls))
    print("  per round: warm / floor median %.2f (%.2f to %.2f)"
          % (statistics.median(rounds), rounds[0], rounds[-1]))
    pipeline_ratio = pipeline_time / warm.wall
    print("  targets:   warm / floor = %.1f (at most %d: %s); pipeline / warm = %.1f (at least"
          " %d: %s)" % (floor_ratio, MAX_FLOOR_RATIO, verdict(floor_ratio <= MAX_FLOOR_RATIO),
                       pipeline_ratio, MIN_PIPELINE_RATIO,
                       verdict(pipeline_ratio >= MIN_PIPELINE_RATIO)))
    print("             peak %.1f MiB (at most %d: %s); page faults %d (at most %d: %s)"
          % (mib(warm.peak), MAX_PEAK_MIB, verdict(mib(warm.peak) <= MAX_PEAK_MIB),
             warm.faults, MAX_FAULTS, verdict(warm.faults <= MAX_FAULTS)))
    print("  ranking:   %s (%d kinreaders rows, %d influencers rows)"
          % ("equal to the pipeline's" if same else "DIFFERS from the pipeline's",
             kin_rows, inf_rows))
    return same


def scaling_table(program, circles, runs):
    print("scaling (warm run, median of %d runs):" % runs)
    print("  %-9s %10s %9s %9s %9s %12s %14s"
          % ("circle", "lines", "time s", "peak MiB", "faults", "ms / M lines",
             "faults / M lines"))
    for circle in circles:
        warm = median_of(runs, [program, circle.subject], circle.directory)
        per_million = circle.lines / 1e6
        print("  %-9s %10d %9.3f %9.1f %9d %12.1f %14.0f"
              % (circle.name, circle.lines, warm.wall, mib(warm.peak), warm.faults,
                 1000 * warm.wall / per_million, warm.faults / per_million))


# The Dreamwidth build's warm run against the journal service build's on the same names:
# at most this many times the time and the peak memory.
MAX_DREAMWIDTH_RATIO = 1.25


def measure_dreamwidth(program, large, runs, delay_ms, cold, cold_dir):
    """The Dreamwidth build on the large circle's names: the warm run alternated with the
    journal service build's (a warm-up of each first), the reports compared, and, unless
    `cold` is false, the cold run against the JSON server."""
    dreamwidth = build_program(DREAMWIDTH_BUILD, "%s:%d" % (DREAMWIDTH_DOMAIN, PORT),
                               "-DKINREADERS_FRIEND_DATA_SERVICE=dreamwidth",
                               "-DKINREADERS_FRIEND_DATA_CONNECT_ADDRESS=127.0.0.1",
                               "-DKINREADERS_FRIEND_DATA_SCHEME=http")
    directory, respelled = dreamwidth_circle(large, os.path.dirname(large.directory))
    print("dreamwidth: the %s circle as dreamwidth_<name>.txt (%d names ending in _"
          " respelled)" % (large.name, len(respelled)))
    commands = [([program, large.subject], large.directory),
                ([dreamwidth, large.subject], directory)]
    for command, cwd in commands:
        timed(command, cwd)
    results = [[], []]
    for _ in range(runs):
        for i, (command, cwd) in enumerate(commands):
            results[i].append(timed(command, cwd))
    journal, dw = Runs(results[0]), Runs(results[1])
    # The same rows but for the respelled names, which may sort elsewhere among equal
    # counts.
    journal_columns = [sorted((count, respelled.get(name, name), star)
                              for count, name, star in column)
                       for column in report_columns(os.path.join(large.directory,
                                                                 "kinreaders.html"))]
    same = journal_columns == [sorted(column) for column in
                               report_columns(os.path.join(directory, "kinreaders.html"))]
    time_ratio, peak_ratio = dw.wall / journal.wall, dw.peak / journal.peak
    print("  warm run:  journal service %.3f s (%s), Dreamwidth %.3f s (%s), medians of %d"
          " alternated runs" % (journal.wall, " ".join("%.3f" % w for w in journal.walls),
                                dw.wall, " ".join("%.3f" % w for w in dw.walls), runs))
    print("             peak memory %.1f MiB and %.1f MiB; page faults %d and %d"
          % (mib(journal.peak), mib(dw.peak), journal.faults, dw.faults))
    print("  targets:   time %.2f times (at most %.2f: %s); peak %.2f times (at most %.2f: %s)"
          % (time_ratio, MAX_DREAMWIDTH_RATIO, verdict(time_ratio <= MAX_DREAMWIDTH_RATIO),
             peak_ratio, MAX_DREAMWIDTH_RATIO, verdict(peak_ratio <= MAX_DREAMWIDTH_RATIO)))
    print("  ranking:   %s" % ("the same as the journal service build's" if same
                               else "DIFFERS from the journal service build's"))
    if cold:
        delay = delay_ms / 1000
        try:
            wall, rss, user, system, requests = cold_run(
                dreamwidth, directory, large.subject, delay, cold_dir, "--serve-dreamwidth",
                "dreamwidth_")
        except RuntimeError as failure:
            print("  cold run:  not measured: %s" % str(failure).strip())
        else:
            print("  cold run:  %.2f s for %d JSON answers after %.0f ms each (%.2f s of"
                  " waiting), peak memory %.1f MiB" % (wall, requests, delay_ms,
                                                      requests * delay, mib(rss)))
            print("             program CPU: user %.3f s + system %.3f s = %.1f %% of the run"
                  % (user, system, 100 * (user + system) / wall))
    return same


def main():
    global PORT, HTTPS_PORT
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--delay-ms", type=float, default=20.0)
    parser.add_argument("--no-warm", action="store_true")
    parser.add_argument("--no-cold", action="store_true")
    parser.add_argument("--no-scaling", action="store_true")
    parser.add_argument("--no-https", action="store_true")
    parser.add_argument("--https-runs", type=int, default=3)
    # The first run over https also by the Windows exe under Wine.
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--port", type=int, default=PORT)
    parser.add_argument("--https-port", type=int, default=HTTPS_PORT)
    # Where the cold run writes its cache files (default: the temporary directory). The
    # system time of creating them depends much on the file system.
    parser.add_argument("--cold-dir", default=None)
    # Runs every measured process on this one CPU (the build still uses them all).
    parser.add_argument("--cpu", type=int, default=None)
    parser.add_argument("--no-dreamwidth", action="store_true")
    parser.add_argument("--serve", metavar="DIRECTORY", help=argparse.SUPPRESS)
    parser.add_argument("--serve-dreamwidth", metavar="DIRECTORY", help=argparse.SUPPRESS)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(),
                                                       "kinreaders-bench"))
    args = parser.parse_args()
    PORT, HTTPS_PORT = args.port, args.https_port
    if args.serve:
        serve(args.serve, args.delay_ms / 1000)
        return 0
    if args.serve_dreamwidth:
        serve_dreamwidth(args.serve_dreamwidth, args.delay_ms / 1000)
        return 0

    program, floor = build()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
    print("machine: %d cores (nproc), %s" % (os.cpu_count(), os.uname().machine))
    large = Circle(args.work, *LARGE)
    same = True
    if not args.no_warm:
        same = measure_circle(program, floor, large, args.runs)
        same = measure_circle(program, floor, Circle(args.work, *WIDE), args.runs) and same

    if not args.no_scaling:
        circles = [large if entry is LARGE else Circle(args.work, *entry) for entry in SCALING]
        scaling_table(program, circles, max(3, args.runs // 2))

    if not args.no_cold:
        delay = args.delay_ms / 1000
        try:
            wall, cold_rss, user, system, requests = cold_run(program, large.directory,
                                                              large.subject, delay,
                                                              args.cold_dir)
        except RuntimeError as failure:
            print("cold run:  not measured: %s" % str(failure).strip())
        else:
            waiting = requests * delay
            print("cold run:  %.2f s for %d requests answered after %.0f ms each (%.2f s of"
                  " waiting), peak memory %.1f MiB" % (wall, requests, args.delay_ms, waiting,
                                                      mib(cold_rss)))
            print("           program CPU: user %.3f s + system %.3f s = %.1f %% of the run"
                  " (user alone %.1f %%); everything but the delays: %.1f %%"
                  % (user, system, 100 * (user + system) / wall, 100 * user / wall,
                     100 * (wall - waiting) / wall))

    if not args.no_dreamwidth:
        same = measure_dreamwidth(program, large, args.runs, args.delay_ms, not args.no_cold,
                                  args.cold_dir) and same

    if not args.no_https:
        measure_first_run(Circle(args.work, *FIRST_RUN), args.https_runs, args.wine,
                          args.cold_dir)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
