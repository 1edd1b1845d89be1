#!/usr/bin/env python3
"""Tests of scripts/gen_block_model.py, run as a user runs it."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "gen_block_model.py"


def forcen_values(*force):
    """The FORCEN entries that the script writes for a one-element 8-node block
    with the given total force: a list of (node, fx, fy, fz)."""
    run = subprocess.run([sys.executable, str(SCRIPT), "--nx", "1", "--ny", "1", "--nz", "1", "--type", "hex8",
                          "--force", *force], capture_output=True, check=False)
    if run.returncode != 0:
        raise AssertionError("status %d: %s" % (run.returncode, run.stderr.decode()))
    lines = run.stdout.decode().split("\r\n")
    entries = lines[lines.index("FORCEN") + 1:lines.index("ENDIPT")]
    out = []
    for line in entries:
        node, fx, fy, fz = line.split()
        out.append((int(node), float(fx), float(fy), float(fz)))
    return out


class ForceValues(unittest.TestCase):
    def test_every_number_form_is_a_value(self):
        # Negative numbers with an exponent, a leading point or a trailing one,
        # beside the plain forms; the total is shared by the four nodes at x = lx.
        for force in (("0", "0", "-1e-5"), ("-1", "-1.5", "-.5"), ("-1E+3", "2.5e2", "-2.5e0"),
                      ("-1.", "+4", "-0.75E-1")):
            with self.subTest(force=force):
                entries = forcen_values(*force)
                self.assertEqual([n for n, *_ in entries], [2, 4, 6, 8])
                share = tuple(float(f) / 4 for f in force)
                for _, *values in entries:
                    self.assertEqual(tuple(values), share)


class Counts(unittest.TestCase):
    def test_a_count_below_one_is_refused_and_writes_nothing(self):
        # --nodes 0 would give the default block and a negative --nodes one
        # element; --nx 0 stopped half-way through the file.
        for option, value in (("--nodes", "0"), ("--nodes", "-8"), ("--nx", "0"), ("--ny", "-1"),
                              ("--nz", "0"), ("--nodes", "1.5")):
            with self.subTest(option=option, value=value), tempfile.TemporaryDirectory() as tmp:
                out = pathlib.Path(tmp) / "input.inp"
                run = subprocess.run([sys.executable, str(SCRIPT), option, value, "-o", str(out),
                                      "--stree", str(pathlib.Path(tmp) / "StreeNode.inp")],
                                     capture_output=True, check=False)
                self.assertEqual(run.returncode, 2, run.stderr.decode())
                self.assertIn("argument %s: '%s' is not" % (option, value), run.stderr.decode())
                self.assertEqual(list(pathlib.Path(tmp).iterdir()), [])


if __name__ == "__main__":
    unittest.main()
