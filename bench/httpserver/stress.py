#!/usr/bin/env python3
"""Stress run of the HTTP API: concurrent clients mixing listings, removals and signal requests while
files keep arriving in records/.

Starts httpserver_bench_server (the API with a synthetic reader for .pdf/.xml files) on a free loopback
port in a temporary directory and checks, at the end, that
  - the server is still alive and answered every request with a well-formed answer,
  - every file that was put into records/ is either still there or in archive/<year>/<month>/ (none lost,
    none duplicated),
  - the server wrote nothing but its "ready" line (under ThreadSanitizer: no report).

Usage: stress.py --server PATH [--clients 32] [--seconds 30]
Exit status 0 when every check holds; the summary goes to stdout.
"""

import argparse
import http.client
import json
import os
import pathlib
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

LEADS = ["I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Run:
    def __init__(self, port, records, seconds):
        self.port = port
        self.records = records
        self.deadline = time.monotonic() + seconds
        self.lock = threading.Lock()
        self.created = []
        self.counts = {}
        self.failures = []
        self.next_id = 0

    def new_name(self):
        with self.lock:
            self.next_id += 1
            n = self.next_id
        return f"up{n}" + random.choice([".pdf", ".xml", ".txt"])

    def note(self, kind):
        with self.lock:
            self.counts[kind] = self.counts.get(kind, 0) + 1

    def fail(self, text):
        with self.lock:
            if len(self.failures) < 20:
                self.failures.append(text)

    def known_name(self):
        with self.lock:
            if self.created and random.random() < 0.8:
                return random.choice(self.created)
        return random.choice(["missing.pdf", "..", "", "a/b", "up0.xml"])

    def uploader(self):
        while time.monotonic() < self.deadline:
            name = self.new_name()
            (self.records / name).write_bytes(b"synthetic")
            with self.lock:
                self.created.append(name)
            time.sleep(0.02)

    def check_listing(self, status, headers, body):
        if status != 200 or headers.get("Content-Type") != "application/json" or not body.endswith(b"\n"):
            return f"listing: {status} {headers} {body[:100]!r}"
        value = json.loads(body)
        if value is None:
            return None
        if not isinstance(value, list) or not value:
            return f"listing: not a non-empty array: {body[:100]!r}"
        for item in value:
            if list(item) != ["fileName", "patientName", "recordTime", "modificationTime"]:
                return f"listing: bad item {item}"
        return None

    def check_signal(self, status, headers, body):
        if status == 404:
            return None if body == b"Signal not found\n" else f"signal 404 body {body[:100]!r}"
        if status != 200 or headers.get("Content-Type") != "application/json" or not body.endswith(b"\n"):
            return f"signal: {status} {body[:100]!r}"
        value = json.loads(body)
        if list(value) != LEADS:
            return f"signal: keys {list(value)}"
        return None

    def client(self):
        conn = None
        while time.monotonic() < self.deadline:
            kind = random.choices(["list", "delete", "signal", "ping"], weights=[3, 2, 6, 1])[0]
            name = self.known_name()
            path = {"list": "/records", "delete": "/records?filename=" + name,
                    "signal": "/signal?filename=" + name, "ping": "/ping"}[kind]
            method = "DELETE" if kind == "delete" else "GET"
            try:
                if conn is None or random.random() < 0.05:
                    if conn is not None:
                        conn.close()
                    conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
                conn.request(method, path)
                resp = conn.getresponse()
                body = resp.read()
                headers = dict(resp.getheaders())
            except (OSError, http.client.HTTPException) as e:
                self.fail(f"{method} {path}: {e!r}")
                conn = None
                continue
            if kind in ("list", "delete"):
                problem = self.check_listing(resp.status, headers, body)
            elif kind == "signal":
                problem = self.check_signal(resp.status, headers, body)
            else:
                problem = None if (resp.status, body) == (200, b"pong") else f"ping: {resp.status} {body!r}"
            if problem:
                self.fail(problem)
            self.note(kind)
        if conn is not None:
            conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--clients", type=int, default=32)
    parser.add_argument("--seconds", type=float, default=30)
    args = parser.parse_args()
    args.server = os.path.abspath(args.server)

    workdir = pathlib.Path(tempfile.mkdtemp(prefix="zolt-http-stress-"))
    port = free_port()
    server = subprocess.Popen([args.server, str(port), str(workdir)], cwd=workdir, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    ok = False
    try:
        ready = server.stdout.readline()
        if ready != b"ready\n":
            print("server did not start:", ready, server.stderr.read().decode(errors="replace"))
            return 1
        run = Run(port, workdir / "records", args.seconds)
        threads = [threading.Thread(target=run.uploader)]
        threads += [threading.Thread(target=run.client) for _ in range(args.clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

        alive = server.poll() is None
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            conn.request("GET", "/ping")
            alive = alive and conn.getresponse().read() == b"pong"
            conn.close()
        except OSError:
            alive = False

        in_records = sorted(p.name for p in (workdir / "records").iterdir())
        in_archive = sorted(p.name for p in (workdir / "archive").glob("*/*/*"))
        placed = sorted(in_records + in_archive)
        expected = sorted(run.created + ["ecg.pdf"])
        lost = sorted(set(expected) - set(placed))
        duplicated = len(placed) - len(set(placed))

        print(f"clients {args.clients}, {args.seconds:.0f} s; requests: {json.dumps(run.counts, sort_keys=True)}")
        print(f"files put: {len(expected)}; in records: {len(in_records)}; in archive: {len(in_archive)}; "
              f"lost: {len(lost)}; duplicated: {duplicated}")
        print(f"server alive: {alive}; bad answers or failed requests: {len(run.failures)}")
        for f in run.failures:
            print("  ", f)
        ok = alive and not lost and not duplicated and not run.failures and placed == expected
    finally:
        if server.poll() is None:
            os.kill(server.pid, signal.SIGTERM)
        _, err = server.communicate(timeout=60)
        err = err.decode(errors="replace")
        if err:
            print("server wrote to stderr:\n" + err[:20000])
            ok = False
        shutil.rmtree(workdir, ignore_errors=True)
    print("PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
