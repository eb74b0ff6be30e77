"""The HTTP API of the real binary on port 28980: routes, answer forms, cross-origin rules, removals into
the archive, the daily roll-over (run days ahead under libfaketime) and bad input."""

import calendar
import json
import os
import pathlib
import socket
import subprocess
import time
import unittest

import harness

ALLOWED = "http://localhost:5173"
LEADS = ["I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"]
LEAD_CODES = ["I", "II", "III", "AVR", "AVL", "AVF", "V1", "V2", "V3", "V4", "V5", "V6"]


def header_values(headers, name):
    return [v for (k, v) in headers if k.lower() == name.lower()]


def aecg_xml(samples, patient="Doe^Jane"):
    """A minimal HL7 aECG document with all twelve leads of `samples` digits each (scale 5 uV)."""
    digits = " ".join(str((i % 200) - 100) for i in range(samples))
    leads = "".join(
        f"<component><sequence><code code=\"MDC_ECG_LEAD_{code}\"/><value><origin value=\"0\"/>"
        f"<scale value=\"5\"/><digits>{digits}</digits></value></sequence></component>"
        for code in LEAD_CODES)
    return (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AnnotatedECG xmlns=\"urn:hl7-org:v3\">"
        "<effectiveTime><low value=\"20240305140659\"/><high value=\"20240305140709\"/></effectiveTime>"
        "<componentOf><timepointEvent><componentOf><subjectAssignment><subject><trialSubject>"
        f"<subjectDemographicPerson><name>{patient}</name></subjectDemographicPerson>"
        "</trialSubject></subject></subjectAssignment></componentOf></timepointEvent></componentOf>"
        "<component><series><component><sequenceSet>"
        "<component><sequence><code code=\"TIME_ABSOLUTE\"/></sequence></component>"
        f"{leads}</sequenceSet></component></series></component></AnnotatedECG>\n")


def raw_exchange(data, read_timeout=10.0):
    """Sends raw bytes on a fresh connection, half-closes, and returns everything the server sends."""
    with socket.create_connection(("127.0.0.1", harness.HTTP_PORT), timeout=read_timeout) as s:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        chunks = []
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
        return b"".join(chunks)


def archive_folder(path):
    """archive/<year>/<month> of a file's last-write time (the service runs with TZ=UTC)."""
    t = time.gmtime(os.stat(path).st_mtime)
    return pathlib.Path("archive") / f"{t.tm_year:04d}" / f"{t.tm_mon:02d}"


class ServiceCase(unittest.TestCase):
    """One service for the whole class; its console must stay silent."""
    faketime = None

    @classmethod
    def setUpClass(cls):
        cls.svc = harness.Service(env={"TZ": "UTC"}, faketime=cls.faketime)
        cls.svc.__enter__()
        cls.records = cls.svc.workdir / "records"

    @classmethod
    def tearDownClass(cls):
        out, err = cls.svc.stop()
        cls.svc.__exit__(None, None, None)
        assert out == b"" and err == b"", (out, err)

    def get(self, path, headers=None):
        return self.svc.request("GET", path, headers=headers)

    def listing_names(self):
        status, _, body = self.get("/records")
        self.assertEqual(status, 200)
        if body == b"null\n":
            return []
        return [m["fileName"] for m in json.loads(body)]


class RoutesAndForms(ServiceCase):
    def test_ping(self):
        status, headers, body = self.get("/ping")
        self.assertEqual((status, body), (200, b"pong"))
        self.assertEqual(header_values(headers, "Content-Type"), ["text/plain; charset=utf-8"])
        self.assertEqual(header_values(headers, "Vary"), ["Origin"])
        self.assertEqual(header_values(headers, "Access-Control-Allow-Origin"), [])

    def test_empty_listing_is_null_also_with_trailing_slash(self):
        for path in ("/records", "/records/", "/records?filename=x"):
            with self.subTest(path=path):
                status, headers, body = self.get(path)
                self.assertEqual((status, body), (200, b"null\n"))
                self.assertEqual(header_values(headers, "Content-Type"), ["application/json"])

    def test_paths_outside_the_table_are_404(self):
        for path in ("/records/x", "/ping/", "/signal/", "/Records", "/", "/records//"):
            with self.subTest(path=path):
                status, headers, body = self.get(path)
                self.assertEqual((status, body), (404, b"404 page not found\n"))
                self.assertEqual(header_values(headers, "Content-Type"), ["text/plain; charset=utf-8"])
                self.assertEqual(header_values(headers, "X-Content-Type-Options"), ["nosniff"])
                self.assertEqual(header_values(headers, "Vary"), ["Origin"])

    def test_signal_not_found(self):
        (self.records / "unlisted.xml").write_text(aecg_xml(3))
        for path in ("/signal", "/signal?filename=", "/signal?filename=unlisted.xml", "/signal?filename=nothing.pdf"):
            with self.subTest(path=path):
                status, headers, body = self.get(path)
                self.assertEqual((status, body), (404, b"Signal not found\n"))
                self.assertEqual(header_values(headers, "X-Content-Type-Options"), ["nosniff"])
        (self.records / "unlisted.xml").unlink()

    def test_method_not_allowed(self):
        cases = [
            ("POST", "/records", {"GET", "DELETE"}),
            ("PUT", "/records/", {"GET", "DELETE"}),
            ("HEAD", "/ping", {"GET"}),
            ("DELETE", "/signal", {"GET"}),
            ("OPTIONS", "/records", {"GET", "DELETE"}),  # no requested method: not a preflight
            ("PROPFIND", "/ping", set()),
            ("PROPFIND", "/nowhere", set()),
        ]
        for method, path, allow in cases:
            with self.subTest(method=method, path=path):
                status, headers, body = self.svc.request(method, path, body=b"ignored" if method == "POST" else None)
                self.assertEqual((status, body), (405, b""))
                values = header_values(headers, "Allow")
                self.assertEqual(len(values), len(allow))
                self.assertEqual(set(values), allow)

    def test_options_without_requested_method_on_unknown_path_is_404(self):
        status, _, body = self.svc.request("OPTIONS", "/nowhere", headers={"Origin": ALLOWED})
        self.assertEqual((status, body), (404, b"404 page not found\n"))

    def test_keep_alive_connection_serves_several_requests(self):
        import http.client
        conn = http.client.HTTPConnection("127.0.0.1", harness.HTTP_PORT, timeout=10)
        try:
            for method, path, body, want in [("GET", "/ping", None, 200), ("POST", "/ping", b"x" * 100000, 405),
                                             ("GET", "/records", None, 200), ("GET", "/nope", None, 404)]:
                conn.request(method, path, body=body)
                resp = conn.getresponse()
                resp.read()
                self.assertEqual(resp.status, want)
        finally:
            conn.close()


class CrossOrigin(ServiceCase):
    def curl_headers(self, *args):
        out = subprocess.run(["curl", "-s", "-i", *args], check=True, capture_output=True, timeout=30).stdout
        head, _, body = out.partition(b"\r\n\r\n")
        lines = head.decode().split("\r\n")
        status = int(lines[0].split()[1])
        headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]]
        return status, headers, body

    def test_preflight_from_allowed_origin(self):
        status, headers, body = self.curl_headers(
            "-X", "OPTIONS", "-H", f"Origin: {ALLOWED}", "-H", "Access-Control-Request-Method: DELETE",
            "-H", "Access-Control-Request-Headers: content-type", "http://127.0.0.1:28980/records")
        self.assertEqual((status, body), (200, b""))
        self.assertEqual(header_values(headers, "Vary"),
                         ["Origin", "Access-Control-Request-Method", "Access-Control-Request-Headers"])
        self.assertEqual(header_values(headers, "Access-Control-Allow-Origin"), [ALLOWED])
        self.assertEqual(header_values(headers, "Access-Control-Allow-Methods"), ["DELETE"])
        self.assertEqual(header_values(headers, "Access-Control-Allow-Headers"), ["Content-Type"])
        for name in ("Access-Control-Allow-Credentials", "Access-Control-Max-Age", "Access-Control-Expose-Headers"):
            self.assertEqual(header_values(headers, name), [])

    def test_preflight_origin_in_upper_case_is_echoed_as_sent(self):
        status, headers, body = self.svc.request("OPTIONS", "/anything", headers={
            "Origin": "HTTP://LOCALHOST:9000", "Access-Control-Request-Method": "get",
            "Access-Control-Request-Headers": "X-CUSTOM,  accept"})
        self.assertEqual((status, body), (200, b""))
        self.assertEqual(header_values(headers, "Access-Control-Allow-Origin"), ["HTTP://LOCALHOST:9000"])
        self.assertEqual(header_values(headers, "Access-Control-Allow-Methods"), ["GET"])
        self.assertEqual(header_values(headers, "Access-Control-Allow-Headers"), ["X-Custom, Accept"])

    def test_refused_preflights_carry_only_vary(self):
        for origin, method in [("http://localhost:5174", "GET"), (ALLOWED, "POST"), ("", "GET"),
                               ("https://viewer.example.org.evil", "GET")]:
            with self.subTest(origin=origin, method=method):
                status, headers, body = self.svc.request("OPTIONS", "/records", headers={
                    "Origin": origin, "Access-Control-Request-Method": method,
                    "Access-Control-Request-Headers": "content-type"})
                self.assertEqual((status, body), (200, b""))
                self.assertEqual([k for (k, _) in headers if k.lower().startswith("access-control")], [])
                self.assertEqual(len(header_values(headers, "Vary")), 3)

    def test_preflight_without_requested_headers(self):
        _, headers, _ = self.svc.request("OPTIONS", "/records", headers={
            "Origin": ALLOWED, "Access-Control-Request-Method": "DELETE"})
        self.assertEqual(header_values(headers, "Access-Control-Allow-Methods"), ["DELETE"])
        self.assertEqual(header_values(headers, "Access-Control-Allow-Headers"), [])

    def test_actual_requests(self):
        cases = [
            ("GET", "/records", {"Origin": ALLOWED}, [ALLOWED]),
            ("GET", "/records", {}, []),
            ("GET", "/nowhere", {"Origin": "http://LOCALHOST:5173"}, ["http://LOCALHOST:5173"]),
            ("GET", "/records", {"Origin": "http://elsewhere"}, []),
            ("POST", "/records", {"Origin": ALLOWED}, []),
        ]
        for method, path, headers, want in cases:
            with self.subTest(method=method, path=path, headers=headers):
                _, got, _ = self.svc.request(method, path, headers=headers)
                self.assertEqual(header_values(got, "Vary"), ["Origin"])
                self.assertEqual(header_values(got, "Access-Control-Allow-Origin"), want)


class Removal(ServiceCase):
    def delete(self, query):
        return self.svc.request("DELETE", "/records" + query)

    def test_removal_of_a_present_file_moves_it_into_the_archive(self):
        for name in ("present.txt", "other.bin"):
            path = self.records / name
            path.write_bytes(b"data")
            os.utime(path, (time.time(), time.time()))
            folder = self.svc.workdir / archive_folder(path)
            status, headers, body = self.delete("?filename=" + name.replace(".", "%2E"))
            self.assertEqual((status, body), (200, b"null\n"))
            self.assertEqual(header_values(headers, "Content-Type"), ["application/json"])
            self.assertFalse(path.exists())
            self.assertEqual((folder / name).read_bytes(), b"data")

    def test_removal_of_missing_or_invalid_names_moves_nothing(self):
        (self.svc.workdir / "secret.txt").write_text("outside records")
        (self.records / "stays.txt").write_text("inside")
        before = sorted(str(p.relative_to(self.svc.workdir)) for p in self.svc.workdir.rglob("*")
                        if "logs" not in p.parts)
        for query in ("", "?filename=", "?filename=.", "?filename=..", "?filename=..%2Fsecret.txt",
                      "?filename=a/b", "?filename=..%5Csecret.txt", "?filename=missing.pdf",
                      "?other=stays.txt", "?filename=stays.txt;x"):
            with self.subTest(query=query):
                status, _, body = self.delete(query)
                self.assertEqual((status, body), (200, b"null\n"))
        after = sorted(str(p.relative_to(self.svc.workdir)) for p in self.svc.workdir.rglob("*")
                       if "logs" not in p.parts)
        self.assertEqual(after, before)
        (self.records / "stays.txt").unlink()


class Records(ServiceCase):
    def test_listed_record_signal_and_removal(self):
        (self.records / "ecg.xml").write_text(aecg_xml(5))
        self.assertEqual(self.svc.request("GET", "/signal?filename=ecg.xml")[0], 404)  # not listed yet
        self.assertIn("ecg.xml", self.listing_names())

        status, headers, body = self.get("/signal?filename=ecg.xml")
        self.assertEqual(status, 200)
        self.assertTrue(body.endswith(b"]}\n"))
        signal = json.loads(body)
        self.assertEqual(list(signal), LEADS)
        self.assertTrue(all(len(signal[k]) == 5 for k in LEADS))

        folder = self.svc.workdir / archive_folder(self.records / "ecg.xml")
        status, _, body = self.svc.request("DELETE", "/records?filename=ecg.xml")
        self.assertEqual((status, body), (200, b"null\n"))
        self.assertTrue((folder / "ecg.xml").exists())
        self.assertEqual(self.get("/signal?filename=ecg.xml")[0], 404)


class RollOver(ServiceCase):
    """Files made by the test are born today (the file system reports a birth time), so the service runs
    two days ahead: for it they belong to an earlier day and go to the folder of their last-write time."""
    faketime = "+2d"

    def test_files_of_an_earlier_day_are_archived_by_last_write_month(self):
        march = {"old.txt": (2023, 3, 15, 12), "older.pdf": (2023, 3, 1, 0), "december.xml": (2022, 12, 31, 23)}
        for name, (y, m, d, h) in march.items():
            (self.records / name).write_text(name)
            stamp = calendar.timegm((y, m, d, h, 0, 0))
            os.utime(self.records / name, (stamp, stamp))
        (self.records / "recent.txt").write_text("last-written now")
        recent_folder = self.svc.workdir / archive_folder(self.records / "recent.txt")

        status, _, body = self.get("/records")
        self.assertEqual((status, body), (200, b"null\n"))
        self.assertEqual(list(self.records.iterdir()), [])
        archive = self.svc.workdir / "archive"
        self.assertEqual(sorted(p.name for p in (archive / "2023" / "03").iterdir()), ["old.txt", "older.pdf"])
        self.assertEqual([p.name for p in (archive / "2022" / "12").iterdir()], ["december.xml"])
        self.assertEqual((recent_folder / "recent.txt").read_text(), "last-written now")


class BadInput(ServiceCase):
    def test_bad_requests_get_an_error_answer_or_a_closed_connection(self):
        cases = [
            (b"\x00\x01garbage\r\n\r\n", b"HTTP/1.1 400 "),
            (b"GET /ping HTTP/9\r\n\r\n", b"HTTP/1.1 400 "),
            (b"GET /ping HTTP/1.1\r\nContent-Length: zz\r\n\r\n", b"HTTP/1.1 400 "),
            (b"GET /ping HTTP/1.1\r\nX: " + b"a" * (1 << 20) + b"\r\n\r\n", b"HTTP/1.1 431 "),
            (b"GET /signal?" + b"%%;&=" * 100000 + b" HTTP/1.1\r\nConnection: close\r\n\r\n", b"HTTP/1.1 404 "),
            (b"GET /ping HTTP/1.1\r\nHost: x", b""),
            (b"POST /ping HTTP/1.1\r\nContent-Length: 1000000\r\n\r\nabc", b""),
        ]
        for data, want in cases:
            with self.subTest(data=data[:40]):
                answer = raw_exchange(data)
                self.assertTrue(answer.startswith(want), answer[:200])
                if not want:
                    self.assertEqual(answer, b"")
        self.assertEqual(self.get("/ping")[2], b"pong")

    def test_clients_vanishing_mid_request_and_mid_answer(self):
        for _ in range(20):
            s = socket.create_connection(("127.0.0.1", harness.HTTP_PORT))
            s.sendall(b"GET /records HTTP/1.1\r\nHost: x\r\n")
            s.close()
            s = socket.create_connection(("127.0.0.1", harness.HTTP_PORT))
            s.sendall(b"GET /records HTTP/1.1\r\n\r\n" * 50)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            s.close()  # reset while the answers are being written
        self.assertEqual(self.get("/ping")[2], b"pong")
        self.assertEqual(self.get("/records")[0], 200)


if __name__ == "__main__":
    unittest.main()
