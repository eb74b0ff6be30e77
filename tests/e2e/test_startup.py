"""Start-up: working directories, a silent console, and exit status 1 with one fatal line when a
working directory cannot be created."""

import fcntl
import json
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import harness

TIME_FORM = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$")


class PortLock:
    """The harness's machine-wide lock on port 28980, also for runs that end before listening."""

    def __enter__(self):
        self._file = open(harness.LOCK_PATH, "w")
        fcntl.flock(self._file, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        fcntl.flock(self._file, fcntl.LOCK_UN)
        self._file.close()
        return False


def env_for_test():
    env = dict(os.environ)
    env["ZOLT_DRIVER_LISTEN_ADDR"] = f"127.0.0.1:{harness.free_port()}"
    return env


def port_open():
    try:
        with socket.create_connection(("127.0.0.1", harness.HTTP_PORT), timeout=0.5):
            return True
    except OSError:
        return False


def run_until_serving_or_exit(argv, cwd, timeout=20.0):
    """Starts the binary; returns (returncode, or None once it serves on port 28980, stdout, stderr). A
    serving process is stopped by its pid after the check."""
    proc = subprocess.Popen(argv, cwd=cwd, env=env_for_test(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + timeout
    serving = False
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            break
        if port_open():
            serving = True
            break
        time.sleep(0.05)
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGTERM)
    try:
        out, err = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        os.kill(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
    return (None if serving else proc.returncode), out, err


def log_records(workdir):
    path = pathlib.Path(workdir) / "logs" / "zolt-driver.log"
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines()]


class StartupTest(unittest.TestCase):
    def setUp(self):
        if not harness.BINARY:
            self.fail("ZOLT_DRIVER_BINARY is not set")
        self.workdir = pathlib.Path(tempfile.mkdtemp(prefix="zolt-e2e-startup-"))

    def tearDown(self):
        subprocess.run(["chattr", "-i", str(self.workdir)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def test_creates_working_directories_ignores_arguments_and_writes_nothing_to_console(self):
        with PortLock():
            status, out, err = run_until_serving_or_exit([harness.BINARY, "--help", "-v"], self.workdir)
        self.assertIsNone(status, "the service must be serving on port 28980")
        for name in ("logs", "records", "archive"):
            self.assertTrue((self.workdir / name).is_dir(), name)
        self.assertEqual((out, err), (b"", b""))
        self.assertEqual([r for r in log_records(self.workdir) if r["level"] == "fatal"], [])

    def test_existing_names_of_any_kind_are_fine(self):
        for name in ("logs", "archive"):
            (self.workdir / name).mkdir()
        (self.workdir / "records").write_text("a plain file")
        with PortLock():
            status, out, err = run_until_serving_or_exit([harness.BINARY], self.workdir)
        self.assertIsNone(status, "the service must be serving on port 28980")
        self.assertEqual((out, err), (b"", b""))
        self.assertEqual([r for r in log_records(self.workdir) if r["level"] == "fatal"], [])
        self.assertTrue((self.workdir / "records").is_file())

    def test_logs_not_creatable_exits_with_status_1_and_attempts_nothing_else(self):
        # A working directory that has been removed: creating "logs" fails with ENOENT, and so does the
        # log file, so the fatal line is lost.
        gone = self.workdir / "gone"
        gone.mkdir()
        with PortLock():
            proc = subprocess.run(["/bin/sh", "-c", 'cd "$1" && rmdir "$1" && exec "$2"', "sh", str(gone),
                                   harness.BINARY], env=env_for_test(), stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual((proc.stdout, proc.stderr), (b"", b""))
        self.assertFalse(port_open())

    def test_records_not_creatable_writes_one_fatal_line_and_exits_with_status_1(self):
        (self.workdir / "logs").mkdir()
        if subprocess.run(["chattr", "+i", str(self.workdir)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("chattr +i is not available here (needs root and a file system that supports it)")
        with PortLock():
            proc = subprocess.run([harness.BINARY], cwd=self.workdir, env=env_for_test(),
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        subprocess.run(["chattr", "-i", str(self.workdir)], check=True)

        self.assertEqual(proc.returncode, 1)
        self.assertEqual((proc.stdout, proc.stderr), (b"", b""))
        self.assertEqual(sorted(p.name for p in self.workdir.iterdir()), ["logs"])
        raw = (self.workdir / "logs" / "zolt-driver.log").read_bytes()
        self.assertTrue(raw.endswith(b"}\n") and raw.count(b"\n") == 1, raw)
        record = json.loads(raw)
        self.assertEqual(list(record), ["level", "time", "message"])
        self.assertEqual(record["level"], "fatal")
        self.assertEqual(record["message"], "Can not create directory records: Operation not permitted")
        self.assertRegex(record["time"], TIME_FORM)


if __name__ == "__main__":
    unittest.main()
