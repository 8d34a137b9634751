#!/usr/bin/env python3
"""Soak run: the real shell, under a display of its own, against ov-devsite for a set time.

The site is reached through a small proxy on 127.0.0.1 that adds bench/soak_page.js to every
page: the page sends a steady stream of page messages (valid, invalid, nested and huge ones),
asks for the game view every few seconds (this program closes it again with Escape) and
navigates the site. The shell starts with a kept token, which it renews. Every few seconds the
shell's process tree (the shell and its web view processes) is sampled: proportional set size
(PSS) and open descriptors. At the end it prints the growth per hour, fitted over the samples
after a warm-up, and the memory growth per 10,000 messages.

Run it through bench/soak (which builds, and provides the display and a private keyring).
"""
import argparse
import http.client
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE_SCRIPT = os.path.join(ROOT, "bench", "soak_page.js")


class Counter:
    def __init__(self):
        self.lock = threading.Lock()
        self.sent = 0

    def update(self, value):
        with self.lock:
            self.sent = max(self.sent, value)

    def value(self):
        with self.lock:
            return self.sent


def make_proxy(devsite_port, counter, settings):
    script_tag = ("<script>window.ovSoak=%s</script><script src=\"/soak/page.js\"></script>"
                  % settings).encode()

    class Proxy(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            self.forward_quietly()

        def do_POST(self):
            self.forward_quietly()

        def forward_quietly(self):
            # A page that navigates away drops its requests: nothing to report.
            try:
                self.forward()
            except (BrokenPipeError, ConnectionResetError):
                pass

        def answer(self, status, content_type, body):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def forward(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else None
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/soak/page.js":
                with open(PAGE_SCRIPT, "rb") as script:
                    return self.answer(200, "text/javascript", script.read())
            if url.path == "/soak/sent":
                query = urllib.parse.parse_qs(url.query)
                counter.update(int(query.get("n", ["0"])[0]))
                return self.answer(204, "text/plain", b"")
            upstream = http.client.HTTPConnection("127.0.0.1", devsite_port, timeout=30)
            headers = {k: v for k, v in self.headers.items()
                       if k.lower() not in ("host", "connection", "accept-encoding")}
            upstream.request(self.command, self.path, body=body, headers=headers)
            reply = upstream.getresponse()
            data = reply.read()
            content_type = reply.getheader("Content-Type", "")
            if content_type.startswith("text/html") and b"</body>" in data:
                data = data.replace(b"</body>", script_tag + b"</body>", 1)
            self.send_response(reply.status)
            for name, value in reply.getheaders():
                if name.lower() not in ("content-length", "connection", "transfer-encoding"):
                    self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            upstream.close()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def children_of():
    """Parent pid -> child pids, from /proc."""
    tree = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            tree.setdefault(int(fields[1]), []).append(int(name))
        except OSError:
            continue
    return tree


def process_tree(pid):
    tree = children_of()
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(tree.get(p, []))
    return found


def sample(pid):
    """(PSS in KiB, open descriptors, processes, {program: {"pss", "uss"} in KiB}) of the tree.

    USS (private pages) is kept beside PSS: a process's PSS also moves when another process
    maps or drops the libraries it shares, its USS only with its own memory."""
    pss = fds = count = 0
    by_program = {}
    for p in process_tree(pid):
        try:
            with open("/proc/%d/comm" % p) as comm:
                program = comm.read().strip()
            memory = by_program.setdefault(program, {"pss": 0, "uss": 0})
            with open("/proc/%d/smaps_rollup" % p) as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        kib = int(line.split()[1])
                        pss += kib
                        memory["pss"] += kib
                    elif line.startswith("Private_"):
                        memory["uss"] += int(line.split()[1])
            fds += len(os.listdir("/proc/%d/fd" % p))
            count += 1
        except OSError:
            continue
    return pss, fds, count, by_program


def slope(points):
    """Least-squares slope of (x, y) points."""
    n = len(points)
    if n < 2:
        return 0.0
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else 0.0


def minute_summaries(samples, value, summary):
    """(middle of the minute, summary of value) for each whole minute of samples."""
    minutes = {}
    for s in samples:
        minutes.setdefault(int(s[0] // 60), []).append(value(s))
    return [(m * 60 + 30, summary(v)) for m, v in sorted(minutes.items())]


def count_lines(log, prefix):
    try:
        with open(log, errors="replace") as lines:
            return sum(1 for line in lines if prefix in line)
    except OSError:
        return 0


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return predicate()


def per_10k(growth_per_hour, messages_per_hour):
    if not messages_per_hour:
        return "-"  # a run without messages
    return "%.3f" % (growth_per_hour / messages_per_hour * 10000)


def report(samples, args, log, shown_before):
    """Prints the growth per hour of the tree and of each program, and per 10,000 messages.

    The web view's memory swings by tens of MiB as it collects garbage and the game view comes
    and goes. Each figure is fitted twice: to the median of each minute, and to its minimum (the
    troughs, after a collection, are where memory that is kept shows; the median follows the
    swings too)."""
    fitted = [s for s in samples if s[0] >= args.warm_up] or samples
    hour = 3600.0
    messages = fitted[-1][4] - fitted[0][4]
    seconds = fitted[-1][0] - fitted[0][0]
    rate = messages / seconds * hour if seconds else 0.0
    print()
    print("soak: %.0f s sampled (%d samples, %d fitted after %.0f s)" %
          (samples[-1][0], len(samples), len(fitted), args.warm_up))
    print("soak: page messages sent: %d (%.0f per hour)" % (samples[-1][4], rate))
    print("soak: pages shown: %d, game view started %d / stopped %d times, renewals: %d" % (
        count_lines(log, "page ready: ") - shown_before, count_lines(log, "game view: started"),
        count_lines(log, "game view: stopped"), count_lines(log, "kept token renewed")))

    def growth(name, kind, value):
        medians = minute_summaries(fitted, value, statistics.median)
        minima = minute_summaries(fitted, value, min)
        by_median, by_minimum = slope(medians) * hour, slope(minima) * hour
        print("soak: %-20s %s %7.1f -> %7.1f MiB (minute medians); growth per hour %7.2f MiB "
              "(medians) %7.2f MiB (minima); per 10,000 messages %s / %s MiB" % (
                  name, kind, medians[0][1], medians[-1][1], by_median, by_minimum,
                  per_10k(by_median, rate), per_10k(by_minimum, rate)))

    def of_program(program, kind):
        return lambda s: s[5].get(program, {}).get(kind, 0) / 1024

    growth("all processes", "PSS", lambda s: s[1] / 1024)
    growth("all processes", "USS", lambda s: sum(m["uss"] for m in s[5].values()) / 1024)
    for program in sorted(fitted[-1][5]):
        growth(program, "PSS", of_program(program, "pss"))
        growth(program, "USS", of_program(program, "uss"))
    fds_per_hour = slope(minute_summaries(fitted, lambda s: s[2], statistics.median)) * hour
    print("soak: descriptors %d -> %d (min %d, max %d); growth %.1f per hour" % (
        fitted[0][2], fitted[-1][2], min(s[2] for s in fitted), max(s[2] for s in fitted),
        fds_per_hour))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "dev", "bin"))
    parser.add_argument("--every", type=float, default=5.0, help="seconds between samples")
    parser.add_argument("--warm-up", type=float, default=60.0, help="seconds not fitted")
    parser.add_argument("--interval-ms", type=int, default=20,
                        help="between page messages; 0 sends none (a run to compare with)")
    parser.add_argument("--keep", action="store_true", help="keep the data folder")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="ov-soak.")
    data = os.path.join(work, "data")
    os.makedirs(data)
    env = dict(os.environ, NO_AT_BRIDGE="1",
               PATH=os.path.join(ROOT, "tests", "e2e", "stand-in-browser") + ":" +
               os.environ["PATH"])
    port_file = os.path.join(work, "devsite.port")
    devsite = subprocess.Popen([os.path.join(args.bin, "ov-devsite"), "--port-file", port_file,
                                "--auto-login", "Soak"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shell = None
    try:
        if not wait_for(lambda: os.path.exists(port_file) and os.path.getsize(port_file) > 0, 10):
            sys.exit("soak: ov-devsite did not start")
        devsite_port = int(open(port_file).read().strip())
        counter = Counter()
        settings = '{"intervalMs":%d}' % args.interval_ms
        proxy = make_proxy(devsite_port, counter, settings)
        site = "http://127.0.0.1:%d" % proxy.server_address[1]
        shell_cmd = [os.path.join(args.bin, "ov-shell"), "--url", site, "--no-update",
                     "--data", data]
        log = os.path.join(data, "shell.log")

        # A first, short run logs in through the (stand-in) browser and keeps the token.
        first = subprocess.run(shell_cmd + ["--demo-login", "--demo", "12"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        if first.returncode != 0 or count_lines(log, "login: done in the browser") == 0:
            print("soak: the first run did not log in; its log:", file=sys.stderr)
            print(open(log, errors="replace").read() if os.path.exists(log) else "(none)",
                  file=sys.stderr)

        duration = args.minutes * 60
        shown_before = count_lines(log, "page ready: ")
        shell = subprocess.Popen(shell_cmd + ["--game-view", "--demo", str(int(duration + 60))],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: count_lines(log, "page ready: ") > shown_before, 60):
            sys.exit("soak: the site did not show")
        start = time.monotonic()
        samples = []  # (seconds, pss KiB, fds, processes, messages)
        next_escape = start + 7
        print("soak: %s for %.1f minutes, one page message every %d ms" %
              (site, args.minutes, args.interval_ms))
        print("%8s %10s %10s %6s %6s %10s" % ("seconds", "PSS MiB", "shell MiB", "fds", "procs",
                                               "messages"))
        while time.monotonic() - start < duration and shell.poll() is None:
            now = time.monotonic()
            if now >= next_escape:
                # Closes the game view if it is on (Escape does nothing on the site).
                subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Oakvale$",
                                "windowfocus", "key", "Escape"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
                next_escape = now + 10
            pss, fds, procs, by_program = sample(shell.pid)
            samples.append((now - start, pss, fds, procs, counter.value(), by_program))
            print("%8.0f %10.1f %10.1f %6d %6d %10d" % (
                now - start, pss / 1024, by_program.get("ov-shell", {}).get("pss", 0) / 1024,
                fds, procs, counter.value()), flush=True)
            time.sleep(max(0.0, args.every - (time.monotonic() - now)))
        if shell.poll() is not None:
            print("soak: the shell ended early (status %d)" % shell.returncode)

        report(samples, args, log, shown_before)
    finally:
        for process in (shell, devsite):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("soak: data kept in", work)


if __name__ == "__main__":
    main()
