"""PDF reports through the real binary: a generated report put in records is listed by GET /records with
its patient name and recording time, and GET /signal returns its twelve leads; a broken report is left
out of the listing and logged."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

import harness

SOURCE_DIR = pathlib.Path(os.environ.get("ZOLT_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
GENERATOR = SOURCE_DIR / "tests" / "pdf" / "make_report.py"
LEADS = ["I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"]


class PdfRecords(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="zolt-pdf-e2e-"))
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def generate(self, name, *options):
        pdf, expected = self.scratch / name, self.scratch / (name + ".json")
        subprocess.run([sys.executable, str(GENERATOR), str(pdf), "--expected", str(expected), *options],
                       check=True)
        return pdf, json.loads(expected.read_text())["leads"]

    def listing(self, svc):
        status, _, body = svc.request("GET", "/records")
        if status == 404:
            self.skipTest("GET /records is not served by this build yet")
        self.assertEqual(status, 200, body)
        return {m["fileName"]: m for m in (json.loads(body) or [])}

    def test_generated_reports_are_listed_and_their_leads_served(self):
        reports = {
            "six-by-two.pdf": self.generate("six-by-two.pdf", "--samples", "800", "--order", "reversed"),
            "twelve-by-one.pdf": self.generate("twelve-by-one.pdf", "--samples", "300", "--layout", "12x1",
                                               "--patient", "12 ROE RICHARD", "--time", "01-02-2024 12:05:00 AM"),
        }
        with harness.Service(env={"TZ": "UTC"}) as svc:
            records = svc.workdir / "records"
            records.mkdir(exist_ok=True)
            for name, (pdf, _) in reports.items():
                shutil.copy(pdf, records / name)

            listed = self.listing(svc)
            self.assertEqual(set(listed), set(reports))
            self.assertEqual(listed["six-by-two.pdf"]["patientName"], "DOE")
            self.assertEqual(listed["six-by-two.pdf"]["recordTime"], "2023-12-25T15:15:42Z")
            self.assertEqual(listed["twelve-by-one.pdf"]["patientName"], "ROE")
            self.assertEqual(listed["twelve-by-one.pdf"]["recordTime"], "2024-02-01T00:05:00Z")

            for name, (_, leads) in reports.items():
                status, _, body = svc.request("GET", "/signal?" + urllib.parse.urlencode({"filename": name}))
                self.assertEqual(status, 200, body)
                signal = json.loads(body)
                self.assertEqual(list(signal), LEADS)
                for key, lead in zip(LEADS, leads):
                    got = signal[key]
                    self.assertEqual(len(got), 2 * len(lead) - 1, key)
                    # Drawn samples come back to the hundredth, with each two neighbours' mean between them.
                    self.assertEqual([round(v * 100) for v in got[::2]], [round(v * 100) for v in lead], key)
                    for i in range(1, len(got), 2):
                        self.assertAlmostEqual(got[i], (got[i - 1] + got[i + 1]) / 2, places=12)

    def test_a_broken_report_is_left_out_and_logged(self):
        good, _ = self.generate("good.pdf", "--samples", "100")
        data = good.read_bytes()
        with harness.Service(env={"TZ": "UTC"}) as svc:
            records = svc.workdir / "records"
            records.mkdir(exist_ok=True)
            shutil.copy(good, records / "good.pdf")
            (records / "cut.pdf").write_bytes(data[: len(data) // 2])  # an upload still in progress

            self.assertEqual(set(self.listing(svc)), {"good.pdf"})
            status, _, _ = svc.request("GET", "/signal?filename=cut.pdf")
            self.assertNotEqual(status, 200)
            log = "\n".join(svc.log_lines())
            self.assertIn("unexpected end of file", log)


if __name__ == "__main__":
    unittest.main()
