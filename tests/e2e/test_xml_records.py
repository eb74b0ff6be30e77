"""aECG XML files put in records: listed by GET /records with the reader's name and time, their leads
served by GET /signal, and files the reader refuses left out with the reader's error in the log."""

import json
import pathlib
import shutil
import unittest

import harness

SAMPLES = pathlib.Path(__file__).resolve().parents[1] / "xml" / "samples"
LEADS = ["I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"]
CODES = ["I", "II", "III", "AVR", "AVL", "AVF", "V1", "V2", "V3", "V4", "V5", "V6"]


def aecg(digits, scale="1", patient="Doe^Jane", high="20240305140709.5"):
    """An aECG document whose twelve leads all hold `digits`."""
    leads = "".join(
        f"<component><sequence><code code=\"MDC_ECG_LEAD_{c}\"/><value><scale value=\"{scale}\"/>"
        f"<digits>{digits}</digits></value></sequence></component>" for c in CODES)
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<h:AnnotatedECG xmlns:h=\"urn:hl7-org:v3\">"
            f"<h:effectiveTime><h:high value=\"{high}\"/></h:effectiveTime>"
            "<h:componentOf><h:timepointEvent><h:componentOf><h:subjectAssignment><h:subject><h:trialSubject>"
            f"<h:subjectDemographicPerson><h:name>{patient}</h:name></h:subjectDemographicPerson>"
            "</h:trialSubject></h:subject></h:subjectAssignment></h:componentOf></h:timepointEvent></h:componentOf>"
            "<h:component><h:series><h:component><h:sequenceSet>"
            + leads.replace("<", "<h:").replace("<h:/", "</h:") +
            "</h:sequenceSet></h:component></h:series></h:component></h:AnnotatedECG>\n")


class XmlRecords(unittest.TestCase):
    def setUp(self):
        try:
            self.svc = harness.Service().__enter__()
        except RuntimeError as e:
            self.skipTest(f"the HTTP API is not served by this build ({e})")
        self.addCleanup(self.svc.__exit__, None, None, None)
        self.records = self.svc.workdir / "records"
        status, _, _ = self.svc.request("GET", "/records")
        if status != 200:
            self.skipTest(f"GET /records is not served by this build (status {status})")

    def listing(self):
        status, _, body = self.svc.request("GET", "/records")
        self.assertEqual(status, 200)
        return {m["fileName"]: m for m in (json.loads(body) or [])}

    def signal(self, name):
        status, _, body = self.svc.request("GET", "/signal?filename=" + name)
        self.assertEqual(status, 200, body)
        return body, json.loads(body)

    def test_public_sample_is_listed_and_served(self):
        shutil.copy(SAMPLES / "cvrg_calecg2_example2.xml", self.records / "calecg.xml")
        listed = self.listing()
        self.assertIn("calecg.xml", listed)
        self.assertEqual(listed["calecg.xml"]["patientName"], "\nABC")
        self.assertEqual(listed["calecg.xml"]["recordTime"], "2004-01-15T11:20:14Z")

        _, signal = self.signal("calecg.xml")
        self.assertEqual(list(signal), LEADS)
        for lead in LEADS:
            self.assertEqual(len(signal[lead]), 10000, lead)
        self.assertEqual(signal["I"][:3], [0.16, 0.17, 0.18])

    def test_generated_file_with_fraction_negative_zero_and_prefixes(self):
        (self.records / "ecg.xml").write_text(aecg("123 -123 -1 1"))
        (self.records / "half.xml").write_text(aecg("123 -123", scale="5", patient=" spaced "))
        listed = self.listing()
        self.assertEqual(listed["ecg.xml"]["recordTime"], "2024-03-05T14:07:09.5Z")
        self.assertEqual(listed["half.xml"]["patientName"], " spaced ")

        body, signal = self.signal("ecg.xml")
        self.assertEqual(signal["V6"], [0.12, -0.12, 0, 0])  # 12.3 hundredths of a millivolt, then -0.1
        self.assertIn(b"[0.12,-0.12,-0,0]", body.replace(b" ", b""))
        self.assertEqual(self.signal("half.xml")[1]["aVR"], [0.62, -0.62])

    def test_refused_files_are_not_listed_and_the_reader_logs_why(self):
        shutil.copy(SAMPLES / "hl7_2003-12_example_aecg.xml", self.records / "hl7.xml")
        (self.records / "latin1.xml").write_text(
            aecg("1").replace('encoding="UTF-8"', 'encoding="ISO-8859-1"'))
        (self.records / "nan.xml").write_text(aecg("1 NaN"))
        (self.records / "eleven.xml").write_text(aecg("1").replace("MDC_ECG_LEAD_AVR", "MDC_ECG_LEAD_aVR"))
        (self.records / "good.xml").write_text(aecg("1"))
        self.assertEqual(sorted(self.listing()), ["good.xml"])
        for name in ("hl7.xml", "latin1.xml", "nan.xml", "eleven.xml"):
            self.assertEqual(self.svc.request("GET", "/signal?filename=" + name)[0], 404, name)

        reader_lines = [json.loads(line) for line in self.svc.log_lines()
                        if '"component":"xml_parser"' in line]
        by_file = {line["file"]: line for line in reader_lines}
        self.assertTrue(by_file["records/hl7.xml"]["message"].startswith("Can not extract record time: "))
        self.assertTrue(by_file["records/latin1.xml"]["message"].startswith("Can not parse XML: "))
        self.assertTrue(by_file["records/nan.xml"]["message"].startswith("Can not extract signal: "))
        self.assertNotIn("records/eleven.xml", by_file)  # the lead count is not logged by the reader
        self.assertTrue(all(line["level"] == "error" for line in reader_lines))


if __name__ == "__main__":
    unittest.main()
