"""End-to-end tests of the FTP server component with real clients (ftplib, curl, lftp).

Each test class starts ftp_test_server on a free loopback port over a temporary directory. Stopping a
server checks that the driver saw ClientDisconnected once for every connection.
"""
import ftplib
import io
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

SERVER = os.environ.get("FTP_TEST_SERVER", "build/tests/ftp/ftp_test_server")


class Server:
    def __init__(self, *args, tls=False, preexec_fn=None):
        self.dir = tempfile.mkdtemp(prefix="ftp-e2e-")
        self.root = os.path.join(self.dir, "root")
        os.mkdir(self.root)
        self.tls_dir = os.path.join(self.dir, "tls")
        os.mkdir(self.tls_dir)
        if tls:
            make_cert(self.tls_dir)
        self.log = os.path.join(self.dir, "log")
        self.proc = subprocess.Popen(
            [SERVER, self.root, "--tls-dir", self.tls_dir, "--log", self.log, *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, preexec_fn=preexec_fn)
        line = self.proc.stdout.readline()
        assert line.startswith("PORT "), line
        self.port = int(line.split()[1])

    def path(self, name):
        return os.path.join(self.root, name)

    def url(self, name="", auth="user:pass"):
        return f"ftp://{auth}@127.0.0.1:{self.port}/{name}"

    def fds(self):
        return len(os.listdir(f"/proc/{self.proc.pid}/fd"))

    def stop(self):
        """Ends the server; returns (disconnected, connected)."""
        self.proc.stdin.close()
        out = self.proc.stdout.read()
        self.proc.stdout.close()
        self.proc.wait(timeout=60)
        shutil.rmtree(self.dir, ignore_errors=True)
        for line in out.splitlines():
            if line.startswith("DISCONNECTS "):
                d, c = line.split()[1].split("/")
                return int(d), int(c)
        raise AssertionError("server did not report: " + out)


def make_cert(directory):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                    "-keyout", os.path.join(directory, "key.pem"), "-out", os.path.join(directory, "cert.pem")],
                   check=True, capture_output=True)


class Raw:
    """A bare control connection for exact replies."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.f = self.sock.makefile("rb")

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode() + b"\r\n")

    def reply(self):
        """One whole reply as a list of lines (without line ends); [] when the connection closed."""
        lines = []
        while True:
            line = self.f.readline()
            if not line:
                return lines
            line = line.decode("latin-1").rstrip("\r\n")
            lines.append(line)
            if len(lines) == 1 and line[3:4] != "-":
                return lines
            if len(lines) > 1 and line[:3] == lines[0][:3] and line[3:4] == " ":
                return lines

    def cmd(self, text):
        self.send(text)
        return self.reply()

    def login(self):
        assert self.reply()[0].startswith("220")
        assert self.cmd("USER user")[0].startswith("331")
        assert self.cmd("PASS pass") == ["230 Password ok, continue"]

    def pasv_connect(self):
        r = self.cmd("EPSV")[0]
        port = int(r.split("|||")[1].split("|")[0])
        return socket.create_connection(("127.0.0.1", port), timeout=10)

    def close(self):
        self.f.close()
        self.sock.close()


def curl(*args, check=True):
    return subprocess.run(["curl", "-s", "-S", "--max-time", "60", *args], capture_output=True, check=check)


def lftp(port, script):
    return subprocess.run(["lftp", "-u", "user,pass", "-p", str(port), "-e", script + "; bye", "127.0.0.1"],
                          capture_output=True, text=True, timeout=120)


class Replies(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.c = Raw(self.server.port)

    def tearDown(self):
        self.c.close()
        d, c = self.server.stop()
        self.assertEqual(d, c, "ClientDisconnected once per connection")

    def test_before_login(self):
        c = self.c
        self.assertEqual(c.reply(), ["220 Client connected"])
        self.assertEqual(c.cmd("LIST"), ["530 Please login with USER and PASS"])
        self.assertEqual(c.cmd("noop"), ["200 OK"])
        self.assertEqual(c.cmd("FEAT"), ["211- These are my features", " CLNT", " UTF8", " SIZE", " MDTM",
                                         " REST STREAM", " EPRT", " EPSV", " MLSD", " MLST", " MFMT", "211 end"])
        self.assertEqual(c.cmd("AUTH TLS")[0][:34], "550 Cannot get a TLS config: could")
        self.assertEqual(c.cmd("foo bar"), ['500 Unknown command "FOO"'])
        self.assertEqual(c.cmd("USER user"), ["331 OK"])
        self.assertEqual(c.cmd("PASS wrong"), ["530 Authentication error: invalid user or pass"])
        self.assertEqual(c.reply(), [], "connection closed after a failed login")

    def test_commands_after_login(self):
        c = self.c
        c.login()
        with open(self.server.path("a.txt"), "wb") as f:
            f.write(b"one\ntwo\n")
        os.utime(self.server.path("a.txt"), (1700000000, 1700000000))
        cases = [
            ("TYPE I", "200 Type set to binary"), ("type a", "200 Type set to ASCII"), ("TYPE L8", "200 Type set to binary"),
            ("TYPE X", "504 Unsupported transfer type"), ("PBSZ 0", "200 Whatever"), ("PROT C", "200 OK"),
            ("SIZE a.txt", "213 8"), ("TYPE A", "200 Type set to ASCII"), ("SIZE a.txt", "213 8"),
            ("MDTM a.txt", "213 20231114221320"), ("MFMT 20240102030405 a.txt", "213 Modify=20240102030405; /a.txt"),
            ("MDTM /a.txt", "213 20240102030405"),
            ("HASH", "502 File hash support is disabled"), ("XSHA256 a.txt", "502 File hash support is disabled"),
            ("COMB x a b", "502 COMB support is disabled"), ("AVBL", "202 This extension hasn't been implemented !"),
            ("SITE SYMLINK a b", "502 This extension hasn't been implemented !"),
            ("REIN", "502 This command hasn't been implemented !"), ("STOU", "502 This command hasn't been implemented !"),
            ("PWD", '257 "/" is the current directory'), ("CWD /..", "250 CD worked on /"),
            ("MKD sub", '257 "/sub" created'), ("CWD sub", "250 CD worked on /sub"), ("CDUP", "250 CD worked on /"),
            ("SITE CHMOD 600 a.txt", "200 SITE CHMOD command successful"), ("RMD sub", "250 Deleted directory /sub"),
            ("RNTO b", "503 RNFR is expected before RNTO"), ("RNFR a.txt", "350 Sure, give me a target"),
            ("RNTO ../b.txt", "250 Done !"), ("OPTS UTF8 ON", "200 I'm in UTF8 only anyway"),
            ("PORT 10,0,0,1,4,1", "501 Your request does not meet the configured security requirements"),
            ("EPRT |1|10.0.0.1|1025|", "501 Your request does not meet the configured security requirements"),
            ("PORT 127,0,0,1,4,1", "200 PORT command successful"), ("EPRT |1|127.0.0.1|1025|", "200 EPRT command successful"),
            ("REST 5", "350 OK"), ("RETR nothing", None), ("MODE S", "200 Using stream mode"),
        ]
        for command, expected in cases:
            with self.subTest(command):
                got = c.cmd(command)
                if expected is None:
                    self.assertTrue(got[0].startswith("550 "), got)
                else:
                    self.assertEqual(got, [expected])
        self.assertEqual(os.stat(self.server.path("b.txt")).st_mode & 0o777, 0o600)
        mlst = c.cmd("MLST b.txt")
        self.assertEqual(mlst[1], " type=file;size=8;modify=20240102030405;perm=adfrw; /b.txt")
        self.assertRegex(c.cmd("PASV")[0], r"^227 Entering Passive Mode \(127,0,0,1,\d+,\d+\)$")
        self.assertRegex(c.cmd("EPSV")[0], r"^229 Entering Extended Passive Mode \(\|\|\|\d+\|\)$")
        self.assertEqual(c.cmd("DELE b.txt"), ["250 Removed file /b.txt"])
        self.assertTrue(c.cmd("STAT")[0].startswith("211-"))
        self.assertEqual(c.cmd("QUIT"), ["221 Goodbye"])
        self.assertEqual(c.reply(), [])

    def test_transfer_replies_and_ascii(self):
        c = self.c
        c.login()
        # No TYPE: ASCII; every LF or CR LF is stored as CR LF, also when split over packets.
        data = c.pasv_connect()
        self.assertEqual(c.cmd("STOR t.txt"), ["150 Using transfer connection"])
        for piece in [b"a\r", b"\nb\n", b"\r", b"\n", b"c"]:
            data.sendall(piece)
            time.sleep(0.01)
        data.close()
        self.assertEqual(c.reply(), ["226 Closing transfer connection"])
        with open(self.server.path("t.txt"), "rb") as f:
            self.assertEqual(f.read(), b"a\r\nb\r\n\r\nc")
        with open(self.server.path("lf.txt"), "wb") as f:
            f.write(b"x\ny\n")
        data = c.pasv_connect()
        self.assertEqual(c.cmd("RETR lf.txt"), ["150 Using transfer connection"])
        self.assertEqual(data.makefile("rb").read(), b"x\r\ny\r\n")
        self.assertEqual(c.reply(), ["226 Closing transfer connection"])
        # Image type: unchanged; REST then STOR writes from the offset without truncating.
        c.cmd("TYPE I")
        data = c.pasv_connect()
        c.cmd("STOR t.txt")
        data.sendall(b"0123456789\n")
        data.close()
        self.assertEqual(c.reply(), ["226 Closing transfer connection"])
        self.assertEqual(c.cmd("REST 4"), ["350 OK"])
        data = c.pasv_connect()
        c.cmd("STOR t.txt")
        data.sendall(b"AB")
        data.close()
        c.reply()
        with open(self.server.path("t.txt"), "rb") as f:
            self.assertEqual(f.read(), b"0123AB6789\n")
        # ABOR while a download runs: 426 for the transfer, then 226 for ABOR.
        with open(self.server.path("big"), "wb") as f:
            f.write(os.urandom(20 << 20))
        data = c.pasv_connect()
        self.assertEqual(c.cmd("RETR big"), ["150 Using transfer connection"])
        data.recv(1000)
        c.send(b"\xff\xf4\xff\xf2ABOR\r\n")
        self.assertEqual(c.reply(), ["426 Transfer aborted"])
        self.assertEqual(c.reply(), ["226 ABOR command successful"])
        data.close()
        self.assertEqual(c.cmd("ABOR"), ["225 No transfer to abort"])
        # Out of order: a transfer without a data connection set up.
        self.assertEqual(c.cmd("RETR big"), ["425 Use PASV, EPSV, PORT or EPRT first"])
        # STAT and the urgent ABOR word are answered while a transfer waits; NOOP waits for it.
        data = c.pasv_connect()
        c.cmd("STOR slow")
        self.assertTrue(c.cmd("STAT")[0].startswith("211-"))
        c.send("NOOP")
        data.sendall(b"x")
        data.close()
        self.assertEqual(c.reply(), ["226 Closing transfer connection"])
        self.assertEqual(c.reply(), ["200 OK"])


class RealClients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.tmp = tempfile.mkdtemp()
        cls.blob = os.path.join(cls.tmp, "blob")
        with open(cls.blob, "wb") as f:
            f.write(os.urandom(3 << 20) + b"\r\n\n\r")

    @classmethod
    def tearDownClass(cls):
        d, c = cls.server.stop()
        shutil.rmtree(cls.tmp)
        assert d == c, (d, c)

    def same(self, a, b):
        with open(a, "rb") as x, open(b, "rb") as y:
            self.assertTrue(x.read() == y.read(), f"{a} differs from {b}")

    def test_curl_modes(self):
        s = self.server
        out = os.path.join(self.tmp, "out")
        for name, mode in [("pasv", []), ("eprt", ["-P", "127.0.0.1"]), ("port", ["-P", "127.0.0.1", "--disable-eprt"])]:
            with self.subTest(name):
                curl(*mode, "-T", self.blob, s.url(f"curl-{name}"))
                self.same(self.blob, s.path(f"curl-{name}"))
                curl(*mode, s.url(f"curl-{name}"), "-o", out)
                self.same(self.blob, out)

    def test_curl_ascii_append_resume_listing(self):
        s = self.server
        with open(os.path.join(self.tmp, "text"), "wb") as f:
            f.write(b"l1\nl2\n")
        curl("--use-ascii", "-T", os.path.join(self.tmp, "text"), s.url("text"))
        with open(s.path("text"), "rb") as f:
            self.assertEqual(f.read(), b"l1\r\nl2\r\n")
        curl("--append", "-T", os.path.join(self.tmp, "text"), s.url("text"))
        with open(s.path("text"), "rb") as f:
            self.assertEqual(f.read(), b"l1\r\nl2\r\nl1\nl2\n")
        # Resume: half the file is there; curl asks SIZE and APPE-nds the rest.
        with open(self.blob, "rb") as f:
            whole = f.read()
        with open(s.path("resumed"), "wb") as f:
            f.write(whole[:1000000])
        curl("-C", "-", "-T", self.blob, s.url("resumed"))
        self.same(self.blob, s.path("resumed"))
        listing = curl(s.url()).stdout.decode()
        self.assertRegex(listing, r"-rw-r--r-- 1 ftp ftp +14 \w{3} [ \d]\d \d\d:\d\d text\r?\n")
        mlsd = curl("-X", "MLSD", s.url()).stdout.decode()
        self.assertIn("type=cdir;", mlsd)
        self.assertIn("type=file;size=14;", mlsd)
        self.assertIn(f"type=file;size={len(whole)};", mlsd)
        # A download curl cuts short itself (range): it closes the data connection and sends ABOR.
        part = curl("-r", "0-99", s.url("resumed")).stdout
        self.assertEqual(part, whole[:100])

    def test_lftp(self):
        s = self.server
        local = os.path.join(self.tmp, "lftp-in")
        r = lftp(s.port, f"set ftp:passive-mode off; put {self.blob} -o lftp-active; get lftp-active -o {local}; cls -l")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.same(self.blob, s.path("lftp-active"))
        self.same(self.blob, local)
        self.assertIn("lftp-active", r.stdout)
        with open(self.blob, "rb") as f:
            whole = f.read()
        with open(s.path("lftp-c"), "wb") as f:
            f.write(whole[:12345])
        # put -c continues a partial upload; put -a uploads in ASCII type.
        text = os.path.join(self.tmp, "lines")
        with open(text, "wb") as f:
            f.write(b"a line of text\n" * 100000)
        r = lftp(s.port, f"put -c {self.blob} -o lftp-c; put -a {text} -o lftp-a")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.same(self.blob, s.path("lftp-c"))
        with open(s.path("lftp-a"), "rb") as f:
            self.assertTrue(f.read() == b"a line of text\r\n" * 100000)

    def test_fifty_clients_at_once(self):
        s = self.server
        blobs = []
        for i in range(50):
            p = os.path.join(self.tmp, f"c{i}")
            with open(p, "wb") as f:
                f.write(os.urandom(1 << 20))
            blobs.append(p)
        procs = [subprocess.Popen(["curl", "-s", "-S", "-T", p, s.url(f"many{i}")]) for i, p in enumerate(blobs)]
        self.assertEqual([p.wait(timeout=120) for p in procs], [0] * 50)
        for i, p in enumerate(blobs):
            self.same(p, s.path(f"many{i}"))


class Faults(unittest.TestCase):
    def setUp(self):
        self.server = Server("--data-timeout", "2")

    def tearDown(self):
        d, c = self.server.stop()
        self.assertEqual(d, c)

    def alive(self):
        c = Raw(self.server.port)
        c.login()
        self.assertEqual(c.cmd("NOOP"), ["200 OK"])
        c.close()

    def test_bad_input(self):
        s = self.server
        before = s.fds()
        # A line that does not fit into 4,096 bytes ends the connection; one that fits is answered.
        c = Raw(s.port)
        c.reply()
        c.send(b"NOOP" + b" " * 4090 + b"\r\n")
        self.assertEqual(c.reply(), ["200 OK"])
        c.send(b"NOOP" + b" " * 4091 + b"\r\n")
        try:
            self.assertEqual(c.reply(), [])
        except ConnectionResetError:
            pass  # closed with the rest of the line unread
        c.close()
        # Binary garbage: replies or a closed connection, never a crash.
        for n in range(20):
            c = Raw(s.port)
            c.reply()
            rnd = bytes((n * 7919 + i * 104729) % 256 for i in range(3000)) + b"\r\n"
            try:
                c.send(rnd)
                c.send("QUIT")
                while c.reply():
                    pass
            except OSError:
                pass
            c.close()
        # Commands out of order.
        c = Raw(s.port)
        c.login()
        self.assertEqual(c.cmd("RNTO x"), ["503 RNFR is expected before RNTO"])
        self.assertEqual(c.cmd("STOR x"), ["425 Use PASV, EPSV, PORT or EPRT first"])
        self.assertEqual(c.cmd("PASS pass"), ["230 Password ok, continue"])
        self.assertEqual(c.cmd("PORT 1,2,3"), ["501 Problem parsing PORT: malformed PORT argument"])
        # A data connection from a foreign address is turned away; the client's own still works.
        data_port = int(c.cmd("EPSV")[0].split("|||")[1].split("|")[0])
        c.send("STOR guarded")
        self.assertEqual(c.reply(), ["150 Using transfer connection"])
        intruder = socket.socket()
        intruder.bind(("127.0.0.2", 0))
        intruder.connect(("127.0.0.1", data_port))
        intruder.settimeout(5)
        self.assertEqual(intruder.recv(10), b"")
        intruder.close()
        data = socket.create_connection(("127.0.0.1", data_port))
        data.sendall(b"mine")
        data.close()
        self.assertEqual(c.reply(), ["226 Closing transfer connection"])
        # Nobody connects: the transfer ends after the data-connection time-out.
        c.cmd("EPSV")
        self.assertEqual(c.cmd("RETR guarded"), ["150 Using transfer connection"])
        self.assertTrue(c.reply()[0].startswith("550 Could not transfer file: could not open the data connection: timed out"))
        # Thousands of PASV in a row: each replaced by the next, descriptors stay few, others are served.
        for i in range(3000):
            c.send("PASV")
        replies = [c.reply()[0][:4] for _ in range(3000)]
        self.assertEqual(set(replies), {"227 "})
        self.alive()
        self.assertLess(s.fds(), before + 10)
        c.close()
        time.sleep(0.3)
        self.assertLessEqual(s.fds(), before)

    def test_client_vanishes_mid_transfer(self):
        s = self.server
        before = s.fds()
        c = Raw(s.port)
        c.login()
        c.cmd("TYPE I")
        data = c.pasv_connect()
        c.cmd("STOR partial")
        data.sendall(b"z" * 100000)
        time.sleep(0.2)
        # The control connection goes first, then the data connection: both ends are released.
        c.sock.shutdown(socket.SHUT_RDWR)
        c.close()
        data.close()
        self.alive()
        time.sleep(0.3)
        self.assertEqual(s.fds(), before)
        self.assertEqual(os.path.getsize(s.path("partial")), 100000)


class Listener(unittest.TestCase):
    def test_taken_address_fails_with_an_error_line(self):
        s = Server()
        with tempfile.TemporaryDirectory() as d:
            log = os.path.join(d, "log")
            r = subprocess.run([SERVER, d, "--listen", f"127.0.0.1:{s.port}", "--log", log],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
            self.assertEqual(r.returncode, 1)
            with open(log) as f:
                self.assertIn('"level":"error"', f.read())
        s.stop()

    def test_running_out_of_descriptors_backs_off_and_recovers(self):
        import resource
        s = Server(preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (32, 32)))
        # More connections than descriptors: the accept loop waits instead of spinning or dying.
        crowd = [socket.create_connection(("127.0.0.1", s.port)) for _ in range(60)]
        time.sleep(0.5)
        self.assertIsNone(s.proc.poll())
        for c in crowd:
            c.close()
        time.sleep(1.5)  # the back-off tops out at one second
        c = Raw(s.port)
        c.login()
        self.assertEqual(c.cmd("NOOP"), ["200 OK"])
        c.close()
        with open(s.log) as f:
            self.assertIn("Accept failed, retrying", f.read())
        d, n = s.stop()
        self.assertEqual(d, n)


class IdleTimeout(unittest.TestCase):
    def test_idle_client_gets_421_also_during_a_transfer(self):
        s = Server("--idle", "1")
        c = Raw(s.port)
        c.login()
        time.sleep(1.5)
        self.assertEqual(c.reply(), ["421 command timeout (1 seconds): closing control connection"])
        self.assertEqual(c.reply(), [])
        c.close()
        c = Raw(s.port)
        c.login()
        data = c.pasv_connect()
        c.cmd("STOR slow")
        data.sendall(b"x")
        self.assertEqual(c.reply(), ["421 command timeout (1 seconds): closing control connection"])
        data.settimeout(5)
        self.assertEqual(data.recv(10), b"")
        c.close()
        self.assertEqual(s.stop(), (2, 2))


class Tls(unittest.TestCase):
    def setUp(self):
        self.server = Server(tls=True)
        self.tmp = tempfile.mkdtemp()
        self.blob = os.path.join(self.tmp, "blob")
        with open(self.blob, "wb") as f:
            f.write(os.urandom(2 << 20))

    def tearDown(self):
        d, c = self.server.stop()
        shutil.rmtree(self.tmp)
        self.assertEqual(d, c)

    def context(self, version=None):
        ctx = ssl.create_default_context()
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        if version:
            ctx.minimum_version = ctx.maximum_version = version
        return ctx

    def same(self, a, b):
        with open(a, "rb") as x, open(b, "rb") as y:
            self.assertTrue(x.read() == y.read())

    def test_offer_follows_the_material(self):
        s = self.server
        c = Raw(s.port)
        c.reply()
        self.assertEqual(c.cmd("FEAT")[-4:], [" AUTH TLS", " PBSZ", " PROT", "211 end"])
        os.rename(os.path.join(s.tls_dir, "key.pem"), os.path.join(s.tls_dir, "key.off"))
        self.assertEqual(c.cmd("FEAT")[-2:], [" MFMT", "211 end"])
        r = c.cmd("AUTH TLS")[0]
        self.assertTrue(r.startswith("550 Cannot get a TLS config: could not load key file: "), r)
        os.rename(os.path.join(s.tls_dir, "key.off"), os.path.join(s.tls_dir, "key.pem"))
        self.assertEqual(c.cmd("AUTH TLS"), ["234 AUTH command ok. Expecting TLS Negotiation."])
        c.close()

    def test_real_clients(self):
        s = self.server
        out = os.path.join(self.tmp, "out")
        for name, opt in [("12", "--tls-max"), ("13", "--tlsv1.3")]:
            with self.subTest(name):
                args = ["--ssl-reqd", "-k"] + (["--tls-max", "1.2"] if name == "12" else ["--tlsv1.3"])
                curl(*args, "-T", self.blob, s.url(f"curl{name}"))
                self.same(self.blob, s.path(f"curl{name}"))
                curl(*args, s.url(f"curl{name}"), "-o", out)
                self.same(self.blob, out)
        r = lftp(s.port, "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate no; "
                 f"put {self.blob} -o lftp; set ftp:passive-mode off; put {self.blob} -o lftp-active; cls -l")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.same(self.blob, s.path("lftp"))
        self.same(self.blob, s.path("lftp-active"))
        f = ftplib.FTP_TLS(context=self.context())
        f.connect("127.0.0.1", s.port)
        f.login("user", "pass")
        f.prot_p()
        with open(self.blob, "rb") as src:
            self.assertEqual(f.storbinary("STOR py", src), "226 Closing transfer connection")
        got = io.BytesIO()
        f.retrbinary("RETR py", got.write)
        with open(self.blob, "rb") as src:
            self.assertTrue(got.getvalue() == src.read())
        self.assertEqual(f.quit(), "221 Goodbye")

    def protected_session(self, version):
        ctx = self.context(version)
        c = Raw(self.server.port)
        c.reply()
        self.assertEqual(c.cmd("AUTH TLS")[0][:3], "234")
        c.sock = ctx.wrap_socket(c.sock)
        c.f = c.sock.makefile("rb")
        self.assertEqual(c.cmd("USER user"), ["331 OK"])
        self.assertEqual(c.cmd("PASS pass"), ["230 Password ok, continue"])
        self.assertEqual(c.cmd("PBSZ 0"), ["200 Whatever"])
        self.assertEqual(c.cmd("PROT P"), ["200 OK"])
        c.cmd("TYPE I")
        return ctx, c

    def test_data_connections_resume_the_control_session(self):
        for version in (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_3):
            with self.subTest(version):
                ctx, c = self.protected_session(version)
                c.cmd("NOOP")  # lets the TLS 1.3 tickets arrive on the control connection
                for i in range(3):
                    plain = c.pasv_connect()
                    self.assertEqual(c.cmd(f"STOR r{i}"), ["150 Using transfer connection"])
                    data = ctx.wrap_socket(plain, session=c.sock.session)
                    self.assertTrue(data.session_reused)
                    data.sendall(b"r" * 1000)
                    data.unwrap().close()
                    self.assertEqual(c.reply(), ["226 Closing transfer connection"])
                self.assertEqual(c.cmd("QUIT"), ["221 Goodbye"])
                c.close()

    def test_upload_without_close_notify_fails(self):
        ctx, c = self.protected_session(ssl.TLSVersion.TLSv1_3)
        plain = c.pasv_connect()
        self.assertEqual(c.cmd("STOR cut"), ["150 Using transfer connection"])
        data = ctx.wrap_socket(plain)
        data.sendall(b"c" * 5000)
        time.sleep(0.1)
        raw = socket.socket(fileno=data.detach())
        raw.close()
        r = c.reply()[0]
        self.assertTrue(r.startswith("550 ") and "close_notify" in r, r)
        c.close()


if __name__ == "__main__":
    unittest.main()
