"""Starts the real zolt-driver in a temporary working directory and talks to it.

Usage in a test:
    with Service() as svc:            # env overrides via Service(env={...}), extra LD_PRELOAD for faketime, ...
        status, headers, body = svc.request("GET", "/records")
        svc.workdir / "records"

The HTTP port 28980 is fixed, so only one service may run at a time on the machine: Service holds an
exclusive lock on /tmp/zolt-driver-http28980.lock while it runs (ctest's RESOURCE_LOCK only orders tests of one
ctest run). The process is stopped by its own process id.
"""

import fcntl
import http.client
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile
import time

HTTP_PORT = 28980
BINARY = os.environ.get("ZOLT_DRIVER_BINARY", "")
LOCK_PATH = "/tmp/zolt-driver-http28980.lock"
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"


def free_port():
    """A free TCP port on loopback, for ZOLT_DRIVER_LISTEN_ADDR."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, timeout=20.0, host="127.0.0.1"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection((host, port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


class Service:
    def __init__(self, env=None, workdir=None, ftp_port=None, faketime=None, keep=False):
        """env: extra environment; ftp_port: FTP listen port on 127.0.0.1 (a free one by default);
        faketime: a libfaketime FAKETIME value such as "+2d" to run the service in another day."""
        self.binary = BINARY
        if not self.binary:
            raise RuntimeError("ZOLT_DRIVER_BINARY is not set")
        self._own_dir = workdir is None
        self.workdir = pathlib.Path(workdir or tempfile.mkdtemp(prefix="zolt-e2e-"))
        self.ftp_port = ftp_port or free_port()
        self.env = dict(os.environ)
        self.env["ZOLT_DRIVER_LISTEN_ADDR"] = f"127.0.0.1:{self.ftp_port}"
        if faketime:
            self.env["LD_PRELOAD"] = FAKETIME_LIB
            self.env["FAKETIME"] = faketime
            self.env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
            self.env["FAKETIME_NO_CACHE"] = "1"
        self.env.update(env or {})
        self.keep = keep
        self.proc = None
        self._lock = None

    def __enter__(self):
        self._lock = open(LOCK_PATH, "w")
        fcntl.flock(self._lock, fcntl.LOCK_EX)
        self.proc = subprocess.Popen([self.binary], cwd=self.workdir, env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        if not wait_for_port(HTTP_PORT):
            self.stop()
            raise RuntimeError("zolt-driver did not start listening on %d" % HTTP_PORT)
        return self

    def __exit__(self, *exc):
        self.stop()
        if self._own_dir and not self.keep:
            shutil.rmtree(self.workdir, ignore_errors=True)
        return False

    def stop(self):
        """Stops the process by its pid; returns (stdout, stderr) it wrote (both must stay empty)."""
        out = (b"", b"")
        if self.proc is not None:
            if self.proc.poll() is None:
                os.kill(self.proc.pid, signal.SIGTERM)
            try:
                out = self.proc.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                out = self.proc.communicate()
            self.console = out
            self.proc = None
        if self._lock is not None:
            fcntl.flock(self._lock, fcntl.LOCK_UN)
            self._lock.close()
            self._lock = None
        return out

    def request(self, method, path, headers=None, body=None, timeout=30):
        """One HTTP request on a fresh connection: (status, list of (name, value) headers, body bytes)."""
        conn = http.client.HTTPConnection("127.0.0.1", HTTP_PORT, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, resp.getheaders(), resp.read()
        finally:
            conn.close()

    def log_lines(self):
        p = self.workdir / "logs" / "zolt-driver.log"
        return p.read_text(encoding="utf-8", errors="replace").splitlines() if p.exists() else []
