#!/usr/bin/env python3
"""Writes a one-page 12-lead ECG report PDF in the recorders' layout.

The page drawing is one FlateDecode content stream with one operator per line: the patient and time
text lines, further text, a grid of rectangles, colours, line widths and a transformation, the
calibration pulses (each two vertical strokes and a horizontal one on top, every stroke a path of its
own) and twelve waveform paths. The file has a classic cross-reference table with CR LF entries and
its objects in table order, each stream written as "stream" CR LF <zlib data> CR LF "endstream" CR LF
"endobj" CR LF.

Leads are in millivolts, twelve lists in the order I, II, III, aVR, aVL, aVF, V1..V6. Every sample is
drawn as one line-to point; the move-to point in front of it is not a sample.

    make_report.py out.pdf [--leads leads.json | --samples N] [--layout 6x2|12x1] [--pulses 6|12]
                   [--scale UNITS_PER_MV] [--order page|reversed|interleaved] [--pulse-side left|right]
                   [--expected expected.json] [--patient "507 DOE JOHN"] [--time "25-12-2023 03:15:42 PM"]

leads.json holds {"leads": [[...], ... twelve lists]}; --expected writes the leads drawn in that form.
Standard library only (zlib, struct, json).
"""

import argparse
import json
import math
import sys
import zlib

LEAD_NAMES = ["I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"]


def fmt(v):
    """Coordinates as the recorders write them: two decimals."""
    s = "%.2f" % v
    return "0.00" if s == "-0.00" else s


def synthetic_leads(samples):
    """ECG-like leads in hundredths of a millivolt: P wave, QRS and T wave at 72 beats a minute, 500 Hz."""
    gains = [1.0, 1.3, 0.4, -0.9, 0.5, 0.8, -0.6, 0.3, 0.7, 1.1, 1.0, 0.8]
    leads = []
    for k, gain in enumerate(gains):
        lead = []
        for i in range(samples):
            t = (i / 500.0 + 0.013 * k) % (60.0 / 72.0)
            v = (0.12 * math.exp(-((t - 0.10) / 0.025) ** 2)
                 + 1.0 * math.exp(-((t - 0.25) / 0.012) ** 2)
                 - 0.15 * math.exp(-((t - 0.27) / 0.010) ** 2)
                 + 0.25 * math.exp(-((t - 0.50) / 0.045) ** 2))
            lead.append(round(gain * v + 0.01 * math.sin(i / 37.0), 2))
        leads.append(lead)
    return leads


class Layout:
    """Where each lead, its zero level and the calibration pulses go on the page."""

    def __init__(self, name, pulses, scale, samples, pulse_side):
        self.name = name
        self.scale = scale
        self.dx = 0.14  # 25 mm/s at 500 Hz, to two decimals
        if name == "6x2":
            if pulses != 6:
                raise SystemExit("the 6x2 placement carries 6 calibration pulses")
            self.rows, self.columns = 6, 2
            row_step = 80.0
        elif name == "12x1":
            if pulses != 12:
                raise SystemExit("the 12x1 placement carries 12 calibration pulses")
            self.rows, self.columns = 12, 1
            row_step = 78.0
        else:
            raise SystemExit("unknown placement " + name)
        self.left = 60.0
        self.column_width = max(samples, 1) * self.dx + 40.0
        self.width = self.left + self.columns * self.column_width + 60.0
        self.height = 120.0 + self.rows * row_step
        top_zero = self.height - 110.0
        self.zeroes = [round(top_zero - r * row_step, 2) for r in range(self.rows)]
        self.pulse_side = pulse_side

    def place(self, k):
        """Row, column and start x of lead k."""
        row = k % self.rows
        column = k // self.rows
        x0 = self.left + column * self.column_width + (20.0 if self.pulse_side == "left" else 0.0)
        return row, column, x0

    def pulse_x(self, row):
        if self.pulse_side == "left":
            return self.left - 30.0
        return self.left + self.columns * self.column_width + 10.0


def drawing(leads, layout, order, patient, time_text):
    out = []
    w = out.append
    # Text first, as the recorders print the header before the traces.
    w("BT")
    w("/F1 10 Tf")
    w("0 0 0 rg")
    w("40 %s Td" % fmt(layout.height - 30))
    w("(ID : %s) Tj" % patient)
    w("0 -14 Td")
    w("(%s) Tj" % time_text)
    w("0 -14 Td")
    w("(Vent. rate 72 bpm   PR 160 ms   QRS 92 ms) Tj")
    w("0 -14 Td")
    w("(25 mm/s  10 mm/mV  0.05-150 Hz) Tj")
    w("ET")
    w("q")
    w("1 0 0 1 0 0 cm")
    # Grid: 5 mm rectangles in a light colour.
    w("1 0.75 0.75 RG")
    w("0.3 w")
    w("n")
    gx, gy = 40.0, 40.0
    step = 14.17
    y = gy
    while y + step < layout.height - 70:
        x = gx
        while x + step < layout.width - 30:
            w("%s %s %s %s re" % (fmt(x), fmt(y), fmt(step), fmt(step)))
            x += step
        y += step
    w("S")
    # A separator under the header: a straight segment of its own, horizontal but at no pulse height.
    w("0 0 0 RG")
    w("0.5 w")
    w("n")
    w("%s %s m" % (fmt(40), fmt(layout.height - 75.37)))
    w("%s %s l" % (fmt(layout.width - 40), fmt(layout.height - 75.37)))
    w("S")
    # Calibration pulses: rising stroke, top, falling stroke drawn downwards.
    w("0.8 w")
    for row in range(layout.rows):
        zero = layout.zeroes[row]
        top = zero + layout.scale
        x = layout.pulse_x(row)
        for (x1, y1, x2, y2) in ((x, zero, x, top), (x, top, x + 10, top), (x + 10, top, x + 10, zero)):
            w("n")
            w("%s %s m" % (fmt(x1), fmt(y1)))
            w("%s %s l" % (fmt(x2), fmt(y2)))
            w("S")
    # Column dividers in the 6x2 placement: short vertical strokes, one extent per row, no pair.
    if layout.columns == 2:
        for row in range(layout.rows):
            zero = layout.zeroes[row]
            x = layout.left + layout.column_width - 10
            w("n")
            w("%s %s m" % (fmt(x), fmt(zero - 6 - row * 0.5)))
            w("%s %s l" % (fmt(x), fmt(zero + 6)))
            w("S")
    # Lead labels.
    w("BT")
    w("/F1 8 Tf")
    for k in range(12):
        row, column, x0 = layout.place(k)
        w("1 0 0 1 %s %s Tm" % (fmt(x0), fmt(layout.zeroes[row] + 30)))
        w("(%s) Tj" % LEAD_NAMES[k])
    w("ET")
    # Waveforms.
    if order == "page":
        sequence = list(range(12))
    elif order == "reversed":
        sequence = list(range(11, -1, -1))
    elif order == "interleaved":
        sequence = [k for pair in zip(range(6), range(6, 12)) for k in pair]
    else:
        raise SystemExit("unknown order " + order)
    w("0 0 0.55 RG")
    w("0.6 w")
    for k in sequence:
        lead = leads[k]
        if len(lead) < 2:
            raise SystemExit("every lead needs at least two samples")
        row, column, x0 = layout.place(k)
        zero = layout.zeroes[row]
        w("n")
        w("%s %s m" % (fmt(x0), fmt(zero + lead[0] * layout.scale)))
        for i, mv in enumerate(lead):
            w("%s %s l" % (fmt(x0 + (i + 1) * layout.dx), fmt(zero + mv * layout.scale)))
        w("S")
    w("Q")
    return ("\n".join(out) + "\n").encode("latin-1")


def pdf_file(content, width, height):
    """The file around the page drawing: objects in table order, CR LF xref entries."""
    compressed = zlib.compress(content, 6)
    # A second, small compressed stream: the longest stream must still be the page drawing.
    form = zlib.compress(b"q\n0 0 1 RG\nn\n0 0 m\n5 5 l\nS\nQ\n")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %s %s] /Resources << /Font << /F1 5 0 R >> "
         "/XObject << /Fx 6 0 R >> >> /Contents 4 0 R >>" % (fmt(width), fmt(height))).encode("latin-1"),
        (b"<< /Length %d /Filter /FlateDecode >>\r\nstream\r\n" % len(compressed)) + compressed + b"\r\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        (b"<< /Type /XObject /Subtype /Form /BBox [0 0 5 5] /Length %d /Filter /FlateDecode >>\r\nstream\r\n"
         % len(form)) + form + b"\r\nendstream",
        b"<< /Producer (make_report) /Title (12-lead ECG) >>",
    ]
    out = bytearray(b"%PDF-1.4\r\n%\xe2\xe3\xcf\xd3\r\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\r\n" % number + body + b"\r\nendobj\r\n"
    xref = len(out)
    out += b"xref\r\n0 %d\r\n0000000000 65535 f\r\n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n\r\n" % offset
    out += b"trailer\r\n<< /Size %d /Root 1 0 R /Info 7 0 R >>\r\nstartxref\r\n%d\r\n%%%%EOF\r\n" % (
        len(objects) + 1, xref)
    return bytes(out)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("output")
    p.add_argument("--leads", help="JSON file with the twelve leads in millivolts")
    p.add_argument("--samples", type=int, default=500, help="samples per lead when no leads are given")
    p.add_argument("--layout", default="6x2", choices=["6x2", "12x1"])
    p.add_argument("--pulses", type=int, default=None, help="6 for 6x2 (default), 12 for 12x1 (default)")
    p.add_argument("--scale", type=float, default=28.35, help="page units per millivolt (pulse height)")
    p.add_argument("--order", default="page", choices=["page", "reversed", "interleaved"])
    p.add_argument("--pulse-side", default="left", choices=["left", "right"])
    p.add_argument("--patient", default="507 DOE JOHN")
    p.add_argument("--time", default="25-12-2023 03:15:42 PM")
    p.add_argument("--expected", help="write the drawn leads here as JSON")
    args = p.parse_args(argv)

    if args.leads:
        with open(args.leads) as f:
            leads = json.load(f)["leads"]
        if len(leads) != 12:
            raise SystemExit("twelve leads expected")
    else:
        leads = synthetic_leads(args.samples)
    pulses = args.pulses or (6 if args.layout == "6x2" else 12)
    layout = Layout(args.layout, pulses, args.scale, max(len(l) for l in leads), args.pulse_side)
    content = drawing(leads, layout, args.order, args.patient, args.time)
    with open(args.output, "wb") as f:
        f.write(pdf_file(content, layout.width, layout.height))
    if args.expected:
        with open(args.expected, "w") as f:
            json.dump({"leads": leads}, f)


if __name__ == "__main__":
    main(sys.argv[1:])
