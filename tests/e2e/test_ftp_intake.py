"""The FTP intake end to end: the real zolt-driver, real clients (ftplib, curl, lftp), uploads into records.

Every test starts the binary in a temporary working directory with ZOLT_DRIVER_LISTEN_ADDR on a free
loopback port (harness.Service). TLS material is a self-signed pair made with openssl per test class.
"""

import ftplib
import hashlib
import io
import json
import os
import pathlib
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

from harness import Service

SOURCE_DIR = pathlib.Path(os.environ.get("ZOLT_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BUILD_DIR = pathlib.Path(os.environ.get("ZOLT_BUILD_DIR", "."))
REPORT_GENERATOR = SOURCE_DIR / "tests" / "pdf" / "make_report.py"


def skeleton(relative):
    """True while a module of the source tree is still its placeholder."""
    path = SOURCE_DIR / relative
    return not path.exists() or "TEMPORARY skeleton" in path.read_text(errors="replace")[:200]


# The harness waits for the HTTP port, so every test here needs the HTTP API as well.
MISSING_SERVERS = [m for m in ["src/ftp/server.cpp", "src/httpserver/httpserver.cpp"] if skeleton(m)]
MISSING_ROAD = [m for m in ["src/ftp/server.cpp", "src/httpserver/httpserver.cpp", "src/pdf/pdf_parser.cpp",
                            "src/xml/xml_parser.cpp"] if skeleton(m)]
if not REPORT_GENERATOR.exists():
    MISSING_ROAD.append("tests/pdf/make_report.py")


def fallback_credential():
    """The build's fallback credential (a CMake cache setting), "7391" in a standard build."""
    cache = BUILD_DIR / "CMakeCache.txt"
    if cache.exists():
        m = re.search(r"^ZOLT_FTP_FALLBACK_CREDENTIAL:STRING=(.*)$", cache.read_text(), re.M)
        if m:
            return m.group(1)
    return "7391"


CRED = fallback_credential()


def make_tls_pair(directory):
    """A self-signed certificate and its key, cert.pem and key.pem in `directory`."""
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", str(directory / "key.pem"), "-out", str(directory / "cert.pem"),
                    "-days", "2", "-subj", "/CN=127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def client_tls_context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


def connect(svc, tls=False):
    ftp = ftplib.FTP_TLS(context=client_tls_context(), timeout=20) if tls else ftplib.FTP(timeout=20)
    ftp.connect("127.0.0.1", svc.ftp_port)
    return ftp


def listening(port):
    """True when a TCP socket listens on `port` (read from /proc, so that no probe connection counts as a
    client: the intake numbers its clients from the first connection on)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            rows = pathlib.Path(table).read_text().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                return True
    return False


def wait_for_ftp(svc, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if listening(svc.ftp_port):
            return
        time.sleep(0.05)
    raise AssertionError("the FTP intake is not listening on %d" % svc.ftp_port)


def closed(ftp):
    """True when the server has closed the control connection."""
    try:
        ftp.sock.settimeout(5)
        return ftp.sock.recv(1) == b""
    except OSError:
        return True


def json_lines(svc):
    out = []
    for line in svc.log_lines():
        try:
            out.append(json.loads(line))
        except ValueError:
            pass
    return out


def wait_for_log(svc, predicate, count=1, timeout=10.0):
    """The log lines that satisfy `predicate`, once there are at least `count` of them."""
    deadline = time.monotonic() + timeout
    while True:
        lines = [l for l in json_lines(svc) if predicate(l)]
        if len(lines) >= count or time.monotonic() > deadline:
            return lines
        time.sleep(0.05)


def is_disconnect(line):
    """The driver's own line (the component writes one of its own on the "server" logger)."""
    return line.get("component") == "ftp_driver" and line.get("message") == "Client disconnected"


@unittest.skipIf(MISSING_SERVERS, "still a placeholder: " + ", ".join(MISSING_SERVERS))
class IntakeCase(unittest.TestCase):
    """A service per test; TLS material made once per class in a scratch directory."""

    @classmethod
    def setUpClass(cls):
        cls.material = pathlib.Path(tempfile.mkdtemp(prefix="zolt-ftp-tls-"))
        make_tls_pair(cls.material)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.material, ignore_errors=True)

    def start(self, env=None, tls=False, **kw):
        svc = Service(env=env, **kw)
        if tls:
            shutil.copy(self.material / "cert.pem", svc.workdir / "cert.pem")
            shutil.copy(self.material / "key.pem", svc.workdir / "key.pem")
        svc.__enter__()
        self.addCleanup(svc.__exit__, None, None, None)
        wait_for_ftp(svc)
        return svc

    def payload(self, name, size, pattern=b"zolt"):
        """`size` pseudo-random bytes (every byte value, CR and LF included) in a scratch file."""
        data = bytearray()
        block = pattern
        while len(data) < size:
            block = hashlib.sha256(block).digest()
            data += block
        path = pathlib.Path(tempfile.mkdtemp(prefix="zolt-ftp-data-")) / name
        self.addCleanup(shutil.rmtree, path.parent, True)
        path.write_bytes(bytes(data[:size]))
        return path


class Login(IntakeCase):
    def test_fallback_credential_logs_in_and_stores_into_records(self):
        svc = self.start(env={"ZOLT_DRIVER_FTP_USERNAME": "", "ZOLT_DRIVER_FTP_PASSWORD": ""})
        ftp = connect(svc)
        self.assertEqual(ftp.getwelcome(), "220 Client connected")
        self.assertEqual(ftp.sendcmd("USER " + CRED), "331 OK")
        self.assertEqual(ftp.sendcmd("PASS " + CRED), "230 Password ok, continue")
        ftp.storbinary("STOR first.pdf", io.BytesIO(b"%PDF-1.4\n"))
        self.assertEqual(ftp.quit(), "221 Goodbye")
        self.assertEqual((svc.workdir / "records" / "first.pdf").read_bytes(), b"%PDF-1.4\n")
        self.assertEqual(svc.stop(), (b"", b""))

    def test_wrong_password_and_user_case_are_refused_and_close_the_connection(self):
        svc = self.start()
        for user, password in [(CRED, CRED + "x"), (CRED, ""), (CRED.upper() + "X", CRED)]:
            with self.subTest(user=user, password=password):
                ftp = connect(svc)
                ftp.sendcmd("USER " + user)
                with self.assertRaises(ftplib.error_perm) as cm:
                    ftp.sendcmd("PASS " + password)
                self.assertEqual(str(cm.exception), "530 Authentication error: invalid user or pass")
                self.assertTrue(closed(ftp))
                ftp.close()

    def test_configured_name_with_fallback_password(self):
        svc = self.start(env={"ZOLT_DRIVER_FTP_USERNAME": "Recorder"})
        ftp = connect(svc)
        self.assertEqual(ftp.login("Recorder", CRED), "230 Password ok, continue")
        ftp.quit()
        for user in ["recorder", CRED]:
            with self.subTest(user=user):
                ftp = connect(svc)
                with self.assertRaises(ftplib.error_perm):
                    ftp.login(user, CRED)
                ftp.close()

    def test_configured_pair_and_the_password_never_logged(self):
        secret = "Ecg-S3cret!"
        svc = self.start(env={"ZOLT_DRIVER_FTP_USERNAME": "Recorder", "ZOLT_DRIVER_FTP_PASSWORD": secret})
        ftp = connect(svc)
        with self.assertRaises(ftplib.error_perm):
            ftp.login("Recorder", CRED)
        ftp.close()
        ftp = connect(svc)
        with self.assertRaises(ftplib.error_perm):
            ftp.login("Recorder", secret + "-wrong")
        ftp.close()
        ftp = connect(svc)
        self.assertEqual(ftp.login("Recorder", secret), "230 Password ok, continue")
        ftp.quit()
        disconnects = wait_for_log(svc, is_disconnect, count=3)
        self.assertEqual(len(disconnects), 3)
        for line in disconnects:
            self.assertEqual(line["level"], "info")
            self.assertEqual(line["component"], "ftp_driver")
        log = (svc.workdir / "logs" / "zolt-driver.log").read_text()
        self.assertNotIn(secret, log)

    def test_commands_before_login(self):
        svc = self.start()
        ftp = connect(svc)
        with self.assertRaises(ftplib.error_perm) as cm:
            ftp.sendcmd("LIST")
        self.assertEqual(str(cm.exception), "530 Please login with USER and PASS")
        feat = ftp.sendcmd("FEAT")
        self.assertTrue(feat.startswith("211-"), feat)
        self.assertNotIn("AUTH TLS", feat)  # no cert.pem, key.pem
        self.assertEqual(ftp.sendcmd("NOOP")[:3], "200")
        ftp.quit()


class StartUp(IntakeCase):
    def test_taken_port_logs_an_error_and_the_http_api_goes_on(self):
        blocker = socket.socket()
        self.addCleanup(blocker.close)
        blocker.bind(("127.0.0.1", 0))
        blocker.listen()
        svc = Service(ftp_port=blocker.getsockname()[1])
        svc.__enter__()
        self.addCleanup(svc.__exit__, None, None, None)
        errors = wait_for_log(svc, lambda l: l.get("component") == "server" and l.get("level") == "error")
        self.assertEqual(len(errors), 1, svc.log_lines())
        status, _, body = svc.request("GET", "/ping")
        self.assertEqual((status, body), (200, b"pong"))
        self.assertIsNone(svc.proc.poll())


class Tls(IntakeCase):
    def test_missing_key_is_reported_and_material_added_while_running_is_used(self):
        svc = self.start()
        shutil.copy(self.material / "cert.pem", svc.workdir / "cert.pem")
        ftp = connect(svc)
        with self.assertRaises(ftplib.error_perm) as cm:
            ftp.sendcmd("AUTH TLS")
        self.assertTrue(str(cm.exception).startswith(
            "550 Cannot get a TLS config: could not load key file: open key.pem: "), str(cm.exception))
        # The connection goes on in the clear.
        self.assertNotIn("AUTH TLS", ftp.sendcmd("FEAT"))
        self.assertEqual(ftp.login(CRED, CRED), "230 Password ok, continue")
        ftp.quit()

        shutil.copy(self.material / "key.pem", svc.workdir / "key.pem")
        ftp = connect(svc, tls=True)
        feat = ftp.sendcmd("FEAT").splitlines()
        for line in [" AUTH TLS", " PBSZ", " PROT"]:
            self.assertIn(line, feat)
        self.assertEqual(ftp.auth(), "234 AUTH command ok. Expecting TLS Negotiation.")
        ftp.login(CRED, CRED)
        ftp.prot_p()
        data = self.payload("tls.bin", 300_000)
        with open(data, "rb") as f:
            ftp.storbinary("STOR tls.bin", f)
        self.assertEqual(ftp.size("tls.bin"), 300_000)
        ftp.quit()
        self.assertEqual((svc.workdir / "records" / "tls.bin").read_bytes(), data.read_bytes())

    def test_corrupt_key_is_reported_and_clear_clients_go_on(self):
        svc = self.start(tls=True)
        (svc.workdir / "key.pem").write_text("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")
        ftp = connect(svc)
        with self.assertRaises(ftplib.error_perm) as cm:
            ftp.sendcmd("AUTH TLS")
        self.assertTrue(str(cm.exception).startswith("550 Cannot get a TLS config: could not parse key pairs: "))
        ftp.login(CRED, CRED)
        ftp.storbinary("STOR clear.txt", io.BytesIO(b"clear"))
        ftp.quit()
        self.assertEqual((svc.workdir / "records" / "clear.txt").read_bytes(), b"clear")

    def test_failed_handshake_does_not_disturb_other_clients(self):
        svc = self.start(tls=True)
        bad = socket.create_connection(("127.0.0.1", svc.ftp_port), timeout=10)
        bad.recv(1024)
        bad.sendall(b"AUTH TLS\r\n")
        self.assertTrue(bad.recv(1024).startswith(b"234"))
        bad.sendall(b"USER clear-text-after-auth\r\n")  # not a TLS record: the handshake fails
        bad.settimeout(10)
        ended = False
        try:
            while bad.recv(1024):
                pass
            ended = True
        except ConnectionResetError:
            ended = True
        except socket.timeout:
            pass
        bad.close()
        self.assertTrue(ended, "the server kept a connection whose TLS handshake failed")
        # A client that starts a handshake and vanishes halfway through.
        half = socket.create_connection(("127.0.0.1", svc.ftp_port), timeout=10)
        half.recv(1024)
        half.sendall(b"AUTH TLS\r\n")
        half.recv(1024)
        half.sendall(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")
        half.close()
        ftp = connect(svc, tls=True)
        ftp.login(CRED, CRED)
        ftp.prot_p()
        ftp.storbinary("STOR after.bin", io.BytesIO(b"after"))
        ftp.quit()
        self.assertEqual((svc.workdir / "records" / "after.bin").read_bytes(), b"after")


class Paths(IntakeCase):
    def test_paths_stay_inside_records(self):
        svc = self.start()
        (svc.workdir / "records" / "x").write_bytes(b"inside")
        (svc.workdir / "secret.txt").write_bytes(b"outside")
        os.symlink("../secret.txt", svc.workdir / "records" / "link_out")
        ftp = connect(svc)
        ftp.login(CRED, CRED)
        self.assertEqual(ftp.cwd("/..")[:3], "250")
        self.assertEqual(ftp.pwd(), "/")
        got = bytearray()
        ftp.retrbinary("RETR ../x", got.extend)
        self.assertEqual(bytes(got), b"inside")
        for name in ["../secret.txt", "/../../secret.txt", "link_out", "C:/secret.txt", "..\\secret.txt"]:
            with self.subTest(name=name):
                with self.assertRaises(ftplib.error_perm) as cm:
                    ftp.retrbinary("RETR " + name, got.extend)
                # Refused exactly as a missing file is.
                self.assertTrue(str(cm.exception).startswith("550"), str(cm.exception))
                self.assertIn("No such file or directory", str(cm.exception))
        with self.assertRaises(ftplib.error_perm):
            ftp.storbinary("STOR link_out", io.BytesIO(b"pwned"))
        ftp.storbinary("STOR ../../escaped.txt", io.BytesIO(b"landed"))
        ftp.quit()
        self.assertEqual((svc.workdir / "secret.txt").read_bytes(), b"outside")
        self.assertEqual((svc.workdir / "records" / "escaped.txt").read_bytes(), b"landed")
        self.assertFalse((svc.workdir / "escaped.txt").exists())


class Transfers(IntakeCase):
    def test_ascii_by_default_and_binary_after_type_i(self):
        svc = self.start()
        ftp = connect(svc)
        ftp.login(CRED, CRED)
        text = b"line one\nline two\r\nline three\n"
        # No TYPE command on this connection before the upload: the default type, ASCII, applies.
        conn = ftp.transfercmd("STOR ascii.txt")
        conn.sendall(text)
        conn.close()
        self.assertEqual(ftp.voidresp()[:3], "226")
        data = self.payload("binary.bin", 100_000)
        with open(data, "rb") as f:
            self.assertEqual(ftp.storbinary("STOR binary.bin", f)[:3], "226")  # sends TYPE I first
        ftp.quit()
        records = svc.workdir / "records"
        self.assertEqual((records / "ascii.txt").read_bytes(), b"line one\r\nline two\r\nline three\r\n")
        self.assertEqual((records / "binary.bin").read_bytes(), data.read_bytes())

    def test_two_clients_carry_client_ids_in_order_of_arrival(self):
        svc = self.start()
        first = connect(svc)
        second = connect(svc)
        first.login(CRED, CRED)
        second.login(CRED, CRED)
        a = self.payload("a.bin", 500_000, b"a")
        b = self.payload("b.bin", 500_000, b"b")
        errors = []

        def upload(ftp, path):
            try:
                with open(path, "rb") as f:
                    ftp.storbinary("STOR " + path.name, f)
                ftp.quit()
            except Exception as e:  # reported below
                errors.append(e)

        threads = [threading.Thread(target=upload, args=(first, a)), threading.Thread(target=upload, args=(second, b))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertEqual(errors, [])
        self.assertEqual((svc.workdir / "records" / "a.bin").read_bytes(), a.read_bytes())
        self.assertEqual((svc.workdir / "records" / "b.bin").read_bytes(), b.read_bytes())
        self.assertEqual(len(wait_for_log(svc, is_disconnect, count=2)), 2)
        ids = [int(l["clientId"]) for l in json_lines(svc) if l.get("component") == "server" and "clientId" in l]
        self.assertEqual(set(ids), {1, 2})
        self.assertEqual(ids[0], 1)  # the first to connect is numbered first


def curl(*args, timeout=120):
    return subprocess.run(["curl", "-sS", "--max-time", str(timeout), *args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout + 10)


def lftp(script, timeout=120):
    return subprocess.run(["lftp", "-c", script], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


LFTP_TLS = ("set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate no; "
            "set net:max-retries 1; set net:timeout 20; ")


class RealClients(IntakeCase):
    def test_curl_uploads_under_tls_1_2_and_1_3(self):
        svc = self.start(tls=True)
        data = self.payload("curl.bin", 1 << 20)
        for name, flags in [("tls12.bin", ["--tls-max", "1.2"]), ("tls13.bin", ["--tlsv1.3"])]:
            with self.subTest(name=name):
                r = curl("--ssl-reqd", "-k", *flags, "--user", f"{CRED}:{CRED}", "-T", str(data),
                         f"ftp://127.0.0.1:{svc.ftp_port}/{name}")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual((svc.workdir / "records" / name).read_bytes(), data.read_bytes())

    def test_twenty_tls13_uploads_of_one_mebibyte_land_whole(self):
        svc = self.start(tls=True)
        data = self.payload("mib.bin", 1 << 20)
        for i in range(20):
            name = f"mib-{i:02d}.bin"
            r = curl("--ssl-reqd", "-k", "--tlsv1.3", "--user", f"{CRED}:{CRED}", "-T", str(data),
                     f"ftp://127.0.0.1:{svc.ftp_port}/{name}")
            self.assertEqual(r.returncode, 0, f"{name}: {r.stderr}")
        for i in range(20):
            got = (svc.workdir / "records" / f"mib-{i:02d}.bin").read_bytes()
            self.assertEqual(len(got), 1 << 20, f"upload {i}")
            self.assertEqual(got, data.read_bytes(), f"upload {i}")

    def test_lftp_passive_and_active_under_tls(self):
        svc = self.start(tls=True)
        data = self.payload("lftp.bin", 700_000)
        for name, mode in [("lftp-passive.bin", "on"), ("lftp-active.bin", "off")]:
            with self.subTest(mode=name):
                r = lftp(LFTP_TLS + f"set ftp:passive-mode {mode}; "
                         f"open -u {CRED},{CRED} -p {svc.ftp_port} 127.0.0.1; put {data} -o {name}")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual((svc.workdir / "records" / name).read_bytes(), data.read_bytes())

    def test_python_ftplib_tls_with_protected_data(self):
        svc = self.start(tls=True)
        data = self.payload("ftplib.bin", 400_000)
        ftp = connect(svc, tls=True)
        ftp.login(CRED, CRED)  # AUTH TLS first
        ftp.prot_p()
        with open(data, "rb") as f:
            ftp.storbinary("STOR ftplib.bin", f)
        names = ftp.nlst()
        ftp.quit()
        self.assertIn("ftplib.bin", [n.lstrip("/") for n in names])
        self.assertEqual((svc.workdir / "records" / "ftplib.bin").read_bytes(), data.read_bytes())


LEAD_CODES = ["I", "II", "III", "AVR", "AVL", "AVF", "V1", "V2", "V3", "V4", "V5", "V6"]
LEAD_KEYS = ["I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"]


def aecg_xml(patient, high, digits):
    """An HL7 aECG file with a time sequence and twelve lead sequences (scale 5 uV per digit)."""
    seqs = ['<component><sequence><code code="TIME_ABSOLUTE" codeSystem="2.16.840.1.113883.6.24"/>'
            '<value><head value="%s"/><increment value="0.002" unit="s"/></value></sequence></component>' % high]
    for code in LEAD_CODES:
        seqs.append('<component><sequence><code code="MDC_ECG_LEAD_%s" codeSystem="2.16.840.1.113883.6.24"/>'
                    '<value><origin value="0" unit="uV"/><scale value="5" unit="uV"/>'
                    '<digits>%s</digits></value></sequence></component>' % (code, " ".join(map(str, digits))))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<AnnotatedECG xmlns="urn:hl7-org:v3">'
            '<effectiveTime><low value="%s"/><high value="%s"/></effectiveTime>'
            '<componentOf><timepointEvent><componentOf><subjectAssignment><subject><trialSubject>'
            '<subjectDemographicPerson><name>%s</name></subjectDemographicPerson></trialSubject></subject>'
            '</subjectAssignment></componentOf></timepointEvent></componentOf>'
            '<component><series><component><sequenceSet>%s</sequenceSet></component></series></component>'
            '</AnnotatedECG>\n' % (high, high, patient, "".join(seqs))).encode()


class WholeRoad(IntakeCase):
    @unittest.skipIf(MISSING_ROAD, "not built yet: " + ", ".join(MISSING_ROAD))
    def test_upload_list_signal_delete_and_roll_over(self):
        scratch = pathlib.Path(tempfile.mkdtemp(prefix="zolt-road-"))
        self.addCleanup(shutil.rmtree, scratch, True)
        pdf, expected = scratch / "report.pdf", scratch / "expected.json"
        subprocess.run([sys.executable, str(REPORT_GENERATOR), str(pdf), "--samples", "600", "--patient",
                        "507 DOE JOHN", "--time", "25-12-2023 03:15:42 PM", "--expected", str(expected)],
                       check=True)
        xml = scratch / "aecg.xml"
        xml.write_bytes(aecg_xml("DOE JANE", "20240305140709", [100, -200, 40]))

        env = {"TZ": "UTC"}
        svc = self.start(env=env, keep=True)
        self.addCleanup(shutil.rmtree, svc.workdir, True)
        ftp = connect(svc, tls=False)
        ftp.login(CRED, CRED)
        for path, name in [(pdf, "ecg-report.pdf"), (xml, "ecg-aecg.xml")]:
            with open(path, "rb") as f:
                ftp.storbinary("STOR " + name, f)
        ftp.quit()

        status, _, body = svc.request("GET", "/records")
        self.assertEqual(status, 200, body)
        listing = {m["fileName"]: m for m in json.loads(body)}
        self.assertEqual(set(listing), {"ecg-report.pdf", "ecg-aecg.xml"})
        self.assertEqual(listing["ecg-aecg.xml"]["patientName"], "DOE JANE")
        self.assertEqual(listing["ecg-aecg.xml"]["recordTime"], "2024-03-05T14:07:09Z")
        self.assertEqual(listing["ecg-report.pdf"]["patientName"], "DOE")  # the first word after the number

        status, _, body = svc.request("GET", "/signal?filename=ecg-aecg.xml")
        self.assertEqual(status, 200, body)
        signal = json.loads(body)
        self.assertEqual(list(signal), LEAD_KEYS)
        for key in LEAD_KEYS:
            self.assertEqual(signal[key], [0.5, -1, 0.2])
        status, _, body = svc.request("GET", "/signal?filename=ecg-report.pdf")
        self.assertEqual(status, 200, body)
        signal = json.loads(body)
        want = json.loads(expected.read_text())["leads"]
        self.assertEqual(list(signal), LEAD_KEYS)
        for key, lead in zip(LEAD_KEYS, want):
            # The reader puts a midpoint between every two drawn samples.
            self.assertEqual(len(signal[key]), 2 * len(lead) - 1, key)
            self.assertEqual([round(v * 100) for v in signal[key][::2]], [round(v * 100) for v in lead], key)

        # Removal moves the file into archive/<year>/<month>/ of its last-write time.
        mtime = time.gmtime((svc.workdir / "records" / "ecg-aecg.xml").stat().st_mtime)
        month_dir = svc.workdir / "archive" / f"{mtime.tm_year:04d}" / f"{mtime.tm_mon:02d}"
        status, _, body = svc.request("DELETE", "/records?" + urllib.parse.urlencode({"filename": "ecg-aecg.xml"}))
        self.assertEqual(status, 200, body)
        self.assertEqual([m["fileName"] for m in json.loads(body)], ["ecg-report.pdf"])
        self.assertEqual((month_dir / "ecg-aecg.xml").read_bytes(), xml.read_bytes())
        self.assertFalse((svc.workdir / "records" / "ecg-aecg.xml").exists())
        svc.stop()

        # Two days on, the next listing rolls the report of the earlier day into the archive.
        later = self.start(env=env, workdir=svc.workdir, faketime="+2d")
        status, _, body = later.request("GET", "/records")
        self.assertEqual(status, 200, body)
        self.assertEqual(body, b"null\n")
        self.assertEqual((month_dir / "ecg-report.pdf").read_bytes(), pdf.read_bytes())
        self.assertFalse((later.workdir / "records" / "ecg-report.pdf").exists())


if __name__ == "__main__":
    unittest.main()
