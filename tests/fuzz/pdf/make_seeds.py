#!/usr/bin/env python3
"""Writes starting inputs for pdf_parse_fuzzer into a directory: small generated reports in each
placement, and their page drawings uncompressed (the fuzzer also feeds inputs to the drawing walk).

    make_seeds.py <dir>
"""

import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "pdf"))
import make_report  # noqa: E402


def main(out):
    os.makedirs(out, exist_ok=True)
    variants = [
        ("6x2", 6, "page", "left", 28.35),
        ("6x2", 6, "reversed", "right", 14.17),
        ("12x1", 12, "interleaved", "left", 28.35),
    ]
    for n, (layout_name, pulses, order, side, scale) in enumerate(variants):
        leads = make_report.synthetic_leads(8 + 4 * n)
        layout = make_report.Layout(layout_name, pulses, scale, len(leads[0]), side)
        content = make_report.drawing(leads, layout, order, "507 DOE JOHN", "25-12-2023 03:15:42 PM")
        # Keep the seeds small: the grid alone would be most of each file.
        content = b"\n".join(l for l in content.split(b"\n") if not l.endswith(b" re")) + b"\n"
        pdf = make_report.pdf_file(content, layout.width, layout.height)
        pathlib.Path(out, "report-%d.pdf" % n).write_bytes(pdf)
        pathlib.Path(out, "drawing-%d.txt" % n).write_bytes(content)


if __name__ == "__main__":
    main(sys.argv[1])
