#!/usr/bin/env python3
"""The benchmark's programs take an argument exactly as written or refuse
it: floor's n, an optional minus and decimal digits within 32 bits; the
clock probe's adds, digits alone, a positive multiple of the adds a step
holds, which it says itself. A refusal is its usage in one line on standard
error, status 2, and nothing on standard output.

    DIVSUM_TEST_FLOOR=FLOOR DIVSUM_TEST_PROBE=CLOCK_PROBE check_arguments.py
"""

import testkit

FLOOR, PROBE = testkit.setting("floor"), testkit.setting("probe")
# argument, whether it is taken; taken, the program writes one line of ticks
FLOOR_ARGUMENTS = [
    ("100", True), ("0", True), ("-5", True), ("0012", True),
    ("", False), (" 12", False), ("+12", False), ("12 ", False), ("12abc", False),
    ("0x10", False), ("1e3", False), ("1.5", False), ("-", False), ("--", False),
    ("2147483648", False), ("-2147483649", False), ("99999999999999999999", False),
]
PROBE_ARGUMENTS = [
    ("16", True), ("32", True), ("0016", True),
    ("0", False), ("15", False), ("17", False), ("-16", False), ("+16", False), (" 16", False),
    ("16 ", False), ("2147483648", False), ("2147483632x", False), ("abc", False), ("", False),
]


class Arguments(testkit.TestCase):
    def check(self, program, argument, taken):
        done = testkit.run([program, argument])
        if taken:
            self.assertEqual((done.status, done.err), (0, ""), done)
            self.assertRegex(done.out, r"^-?\d+\n$")
        else:
            self.assertEqual((done.status, done.out, len(done.err.splitlines())), (2, "", 1),
                             done)
            self.assertTrue(done.err.startswith("usage: "), done)

    def test_floor(self):
        for argument, taken in FLOOR_ARGUMENTS:
            with self.subTest(argument=argument):
                self.check(FLOOR, argument, taken)
        done = testkit.run([FLOOR, "--clocks-per-sec"])
        self.assertRegex(done.out, r"^\d+\n$")
        for arguments in ([], ["1", "2"]):
            self.assertEqual(testkit.run([FLOOR, *arguments]).status, 2)

    def test_probe(self):
        for argument, taken in PROBE_ARGUMENTS:
            with self.subTest(argument=argument):
                self.check(PROBE, argument, taken)
        self.assertEqual(testkit.run([PROBE, "--adds-per-step"]).out, "16\n")
        for arguments in ([], ["16", "16"]):
            self.assertEqual(testkit.run([PROBE, *arguments]).status, 2)


if __name__ == "__main__":
    testkit.main()
