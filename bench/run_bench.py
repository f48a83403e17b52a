#!/usr/bin/env python3
"""The benchmark, in one run: builds the program (its friend-data host set to a local
port, so that nothing can leave the machine) and the floor program, generates the large
synthetic circle, and measures on the same files

  - the program's warm run (every document cached): median wall time of several runs
    after a warm-up, and its peak memory;
  - the floor: floor.c opening, reading and closing the same files as often as the run
    does, with one reused buffer;
  - the coreutils pipeline (grep, cut, sort, uniq -c, sort; LC_ALL=C) counting both
    directions;
  - the cold run (every document downloaded) against a local server that delays each
    answer by a fixed time, and the program's own share of it;

prints every figure and the ratios, and checks that the program's ranking (read back
from kinreaders.html) equals the pipeline's.

Usage: bench/run_bench.py [--runs N] [--friends N] [--delay-ms D] [--no-cold]
                          [--cold-dir DIRECTORY]
Needs g++/cc, cmake, make, python3 and coreutils; Linux. Peak memory comes from GNU time
(/usr/bin/time) when installed.
"""

import argparse
import hashlib
import html
import http.server
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "bench")
BUILD = os.path.join(ROOT, "build-bench")
PORT = 47790
DOMAIN = "journal.bench"
ROW = re.compile(r'^(\d+) <a href="http://(.*)\.' + re.escape(DOMAIN) + r'">(.*)</a> (\*?)<br>$')


def sh(*args, **kwargs):
    subprocess.run(args, check=True, **kwargs)


def build():
    sh("cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
       "-DKINREADERS_BUILD_TESTS=OFF",
       "-DKINREADERS_FRIEND_DATA_HOST=127.0.0.1:%d" % PORT,
       "-DKINREADERS_JOURNAL_LINK_DOMAIN=" + DOMAIN, stdout=subprocess.DEVNULL)
    sh("cmake", "--build", BUILD, "--target", "kinreaders", "-j", str(os.cpu_count() or 2),
       stdout=subprocess.DEVNULL)
    floor = os.path.join(BUILD, "floor")
    sh(os.environ.get("CC", "cc"), "-O2", "-o", floor, os.path.join(BENCH, "floor.c"))
    return os.path.join(BUILD, "kinreaders"), floor


def generate(directory, friends):
    """Generates the circle once per generator version and size."""
    with open(os.path.join(BENCH, "make_circle.py"), "rb") as f:
        stamp = hashlib.sha256(f.read() + str(friends).encode()).hexdigest()
    stamp_file = os.path.join(directory, ".stamp")
    if os.path.exists(stamp_file) and open(stamp_file).read() == stamp:
        return open(os.path.join(directory, ".subject")).read()
    shutil.rmtree(directory, ignore_errors=True)
    out = subprocess.run([sys.executable, os.path.join(BENCH, "make_circle.py"), directory,
                          str(friends)], check=True, capture_output=True, text=True)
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
    """Runs `command`; returns (wall seconds, peak RSS in KiB, user CPU s, system CPU s).

    The peak comes from GNU time when it is there: a child started straight from this
    (large) Python process inherits its peak, which wait4 then reports as the child's."""
    measure = os.path.exists(GNU_TIME)
    stats = tempfile.NamedTemporaryFile("r", suffix=".time") if measure else None
    prefix = [GNU_TIME, "-q", "-o", stats.name, "-f", "%M %U %S"] if measure else []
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
        return wall, usage.ru_maxrss, usage.ru_utime, usage.ru_stime
    with stats:
        peak, user, system = stats.read().split()
    return wall, int(peak), float(user), float(system)


def median_of(runs, command, cwd, env=None):
    timed(command, cwd, env)  # warm-up: page cache, dynamic loader
    results = [timed(command, cwd, env) for _ in range(runs)]
    return (statistics.median(r[0] for r in results), max(r[1] for r in results),
            [r[0] for r in results])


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

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            time.sleep(delay)
            body = documents.get(self.path.partition("?user=")[2])
            self.send_response(404 if body is None else 200)
            body = b"not found" if body is None else body
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = DelayedServer(("127.0.0.1", PORT), Handler)
    print("ready", flush=True)
    server.serve_forever()


def cold_run(program, circle, subject, delay, parent):
    # The server runs in a process of its own, so that neither its work nor its memory
    # is counted as the program's.
    server = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--serve", circle,
                               "--delay-ms", str(delay * 1000)],
                              stdout=subprocess.PIPE, text=True)
    work = tempfile.mkdtemp(prefix="kinreaders-cold-", dir=parent)
    try:
        if server.stdout.readline().strip() != "ready":
            raise RuntimeError("the local server did not start")
        wall, rss, user, system = timed([program, subject], work)
        # Each download leaves one cache file.
        requests = sum(1 for name in os.listdir(work) if name.startswith("friends_"))
        return wall, rss, user, system, requests
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--friends", type=int, default=2000)
    parser.add_argument("--delay-ms", type=float, default=20.0)
    parser.add_argument("--no-cold", action="store_true")
    # Where the cold run writes its cache files (default: the temporary directory). The
    # system time of creating them depends much on the file system.
    parser.add_argument("--cold-dir", default=None)
    parser.add_argument("--serve", metavar="DIRECTORY", help=argparse.SUPPRESS)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(),
                                                       "kinreaders-bench"))
    args = parser.parse_args()
    if args.serve:
        serve(args.serve, args.delay_ms / 1000)
        return 0

    program, floor = build()
    circle = os.path.join(args.work, "circle-%d" % args.friends)
    subject = generate(circle, args.friends)
    friends = friend_list(circle, subject)
    # The run reads the subject's file once and every friend's file once per tally.
    files = ["friends_%s.txt" % subject] + ["friends_%s.txt" % f for f in friends] * 2
    with open(os.path.join(args.work, "floor-files"), "w") as f:
        f.write("".join(name + "\n" for name in files))
    size = sum(os.path.getsize(os.path.join(circle, f)) for f in set(files))
    lines = 0
    for name in set(files):
        with open(os.path.join(circle, name), "rb") as f:
            lines += f.read().count(b"\n")

    print("machine: %d cores (nproc), %s" % (os.cpu_count(), os.uname().machine))
    print("circle: %d friend-list entries, %d distinct documents, %d lines, %.1f MB"
          % (len(friends), len(set(files)), lines, size / 1e6))

    warm, rss, walls = median_of(args.runs, [program, subject], circle)
    floor_time, _, _ = median_of(args.runs, [floor, os.path.join(args.work, "floor-files")],
                                 circle)
    friend_files = os.path.join(args.work, "friend-files")
    with open(friend_files, "w") as f:
        f.write("".join("friends_%s.txt\n" % name for name in friends))
    pipeline_time, pipeline = run_pipeline(circle, friend_files, 3)
    same, kin_rows, inf_rows = check_ranking(circle, friends, pipeline)

    print("warm run:  median %.3f s of %d runs (%s), peak memory %.1f MiB"
          % (warm, args.runs, " ".join("%.3f" % w for w in walls), rss / 1024))
    print("floor:     median %.3f s" % floor_time)
    print("pipeline:  median %.3f s of 3 runs (both directions)" % pipeline_time)
    print("ratios:    warm / floor = %.1f (target <= 8); pipeline / warm = %.1f (target >= 5);"
          " peak %.1f MiB (target < 64)"
          % (warm / floor_time, pipeline_time / warm, rss / 1024))
    print("ranking:   %s (%d kinreaders rows, %d influencers rows)"
          % ("equal to the pipeline's" if same else "DIFFERS from the pipeline's",
             kin_rows, inf_rows))

    if not args.no_cold:
        delay = args.delay_ms / 1000
        try:
            wall, cold_rss, user, system, requests = cold_run(program, circle, subject, delay,
                                                              args.cold_dir)
        except RuntimeError as failure:
            print("cold run:  not measured: %s" % str(failure).strip())
        else:
            waiting = requests * delay
            print("cold run:  %.2f s for %d requests answered after %.0f ms each (%.2f s of"
                  " waiting), peak memory %.1f MiB" % (wall, requests, args.delay_ms, waiting,
                                                      cold_rss / 1024))
            print("           program CPU: user %.3f s + system %.3f s = %.1f %% of the run"
                  " (target < 5 %%; user alone %.1f %%); everything but the delays: %.1f %%"
                  % (user, system, 100 * (user + system) / wall, 100 * user / wall,
                     100 * (wall - waiting) / wall))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
