#!/usr/bin/env python3
"""Soak test of a running web server (outside CI): 10 clients, each on one
keep-alive connection, poll GETSTATUS and GETWERT0 five times a second for
ten minutes. Fails on any lost session (403), any other error status or any
connection error. Prints the answers' latency (median, 99th percentile,
maximum) and, with --pid, the server process's resident memory once a
minute, and fails when it grew by more than --rss-growth-mb.

    bench/web_soak.py 127.0.0.1 80 [--clients 10] [--hz 5] [--minutes 10] [--pid N]

build-bench/bench/web_soak_peer serves the web server on its own for this.
"""
import argparse
import http.client
import sys
import threading
import time


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def client(host, port, hz, seconds, failures, latencies, index):
    conn = http.client.HTTPConnection(host, port, timeout=10)
    try:
        conn.request("GET", "/")
        page = conn.getresponse()
        page.read()
        cookie = (page.getheader("Set-Cookie") or "").split(";")[0]
        if page.status != 200 or not cookie.startswith("VELTARO="):
            failures.append(f"client {index}: start page {page.status}")
            return
        headers = {"Cookie": cookie, "Content-Length": "0"}
        end = time.monotonic() + seconds
        next_poll = time.monotonic()
        while time.monotonic() < end:
            for word in ("/GETSTATUS", "/GETWERT0"):
                start = time.monotonic()
                conn.request("POST", word, headers=headers)
                answer = conn.getresponse()
                answer.read()
                latencies.append(time.monotonic() - start)
                if answer.status == 403:
                    failures.append(f"client {index}: session lost ({word})")
                    return
                if answer.status != 200:
                    failures.append(f"client {index}: {word} answered {answer.status}")
                    return
            next_poll += 1.0 / hz
            time.sleep(max(0.0, next_poll - time.monotonic()))
    except (OSError, http.client.HTTPException) as error:
        failures.append(f"client {index}: {error!r}")
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    parser.add_argument("--clients", type=int, default=10)
    parser.add_argument("--hz", type=float, default=5.0)
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--pid", type=int, help="the server process, whose memory is sampled")
    parser.add_argument("--rss-growth-mb", type=float, default=5.0)
    args = parser.parse_args()
    failures = []
    latencies = []
    threads = [threading.Thread(target=client,
                                args=(args.host, args.port, args.hz, args.minutes * 60, failures, latencies, i))
               for i in range(args.clients)]
    for t in threads:
        t.start()
    samples = []
    while any(t.is_alive() for t in threads):
        if args.pid:
            samples.append(rss_kib(args.pid))
            print(f"minute {len(samples) - 1}: RSS {samples[-1] / 1024:.1f} MiB", flush=True)
        for t in threads:
            t.join(timeout=60.0 / len(threads))
    if args.pid:
        samples.append(rss_kib(args.pid))
        print(f"end: RSS {samples[-1] / 1024:.1f} MiB")
        # The first minute fills the caches; growth is counted from there.
        base = samples[min(1, len(samples) - 1)]
        growth = (max(samples) - base) / 1024
        print(f"RSS first {samples[0] / 1024:.1f} MiB, after a minute {base / 1024:.1f}, "
              f"highest {max(samples) / 1024:.1f}, last {samples[-1] / 1024:.1f} (growth {growth:.1f} MiB)")
        if growth > args.rss_growth_mb:
            failures.append(f"RSS grew by {growth:.1f} MiB")
    if latencies:
        ordered = sorted(latencies)
        def at(q):
            return ordered[min(len(ordered) - 1, int(q * len(ordered)))] * 1000
        print(f"{len(ordered)} answers: median {at(0.5):.2f} ms, p99 {at(0.99):.2f} ms, max {ordered[-1] * 1000:.2f} ms")
    for f in failures:
        print(f, file=sys.stderr)
    print(f"errors: {len(failures)}")
    print("soak " + ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
