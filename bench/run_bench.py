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

Usage: bench/run_bench.py [--runs N] [--delay-ms D] [--no-cold] [--no-scaling]
                          [--cold-dir DIRECTORY]
Needs g++/cc, cmake, make, python3 and coreutils; Linux. Peak memory and page faults come
from GNU time (/usr/bin/time) when installed.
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
       "-DKINREADERS_MIN_CONNECTION_INTERVAL_MS=0",
       "-DKINREADERS_JOURNAL_LINK_DOMAIN=" + DOMAIN, stdout=subprocess.DEVNULL)
    sh("cmake", "--build", BUILD, "--target", "kinreaders", "-j", str(os.cpu_count() or 2),
       stdout=subprocess.DEVNULL)
    floor = os.path.join(BUILD, "floor")
    sh(os.environ.get("CC", "cc"), "-O2", "-o", floor, os.path.join(BENCH, "floor.c"))
    return os.path.join(BUILD, "kinreaders"), floor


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
        wall, rss, user, system, _ = timed([program, subject], work)
        # Each download leaves one cache file.
        requests = sum(1 for name in os.listdir(work) if name.startswith("friends_"))
        return wall, rss, user, system, requests
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


# The circles: name, friend-list entries, population (universe and Zipf exponent; the
# generator's own when empty).
LARGE = ("large", 2000, ())
WIDE = ("wide", 2000, (500_000, 1.0))
SCALING = [("small", 250, ()), ("medium", 1000, ()), LARGE, ("4x-large", 8000, ())]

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
    warm = median_of(runs, [program, circle.subject], circle.directory)
    floor_runs = median_of(runs, [floor, circle.floor_files], circle.directory)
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
    print("  floor:     median %.3f s" % floor_runs.wall)
    print("  pipeline:  median %.3f s of 3 runs (both directions)" % pipeline_time)
    floor_ratio = warm.wall / floor_runs.wall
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--delay-ms", type=float, default=20.0)
    parser.add_argument("--no-cold", action="store_true")
    parser.add_argument("--no-scaling", action="store_true")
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
    print("machine: %d cores (nproc), %s" % (os.cpu_count(), os.uname().machine))
    large = Circle(args.work, *LARGE)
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
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
