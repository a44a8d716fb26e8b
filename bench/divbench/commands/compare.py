"""Compare two runs of bench/run: did divsum's loop get faster or slower
against the floor, and is that more than noise?

    bench/compare OLD NEW [--targets OLD_TARGET,NEW_TARGET] [--markdown | --json]
                  [--fail-if-slower]
    bench/compare --from-json FILE [--markdown] [--fail-if-slower]

OLD and NEW are bench/run output folders (their figures.json), or one folder
twice with --targets, which compares two of its targets (g++ against
clang++). The machine's speed moves by percents from one minute, or one host,
to the next, and moves divsum and floor alike; so what is judged is each
round's loop/floor ratio, divsum's ticks over floor's in the same round. For
each target and n that both have, it gives the change of the median
loop/floor ratio (NEW over OLD) with its 95% bootstrap interval, whether that
is a change ("yes" when a Mann-Whitney U test over the rounds' ratios gives
p < 0.05 and the interval leaves out no change; "no: the machine moved" when
only the floor changed so), and divsum's and floor's own change in ns. A
point where either program's median spans under 100 clock ticks is not
judged. Below the tables, one line per target takes the points a verdict
takes together (n >= 10^8, or where a sweep has none its largest), so that
a lone change among many points reads as what chance gives: each round's
ticks summed over those points, then the median over the rounds, which can
lie outside the points' own medians. Points and targets that only one
folder has are listed, a folder compared with itself is said to be one, and
the clock probe's runs are left aside.

It prints tables for a terminal of 80 columns; --markdown prints the full
table with the p-values, in Markdown throughout, --json the comparison as
data; --from-json shows a comparison that --json wrote, as either table,
without comparing again.

Exit status: 0 when it compared; 1 with --fail-if-slower when a target's
loop got significantly slower against the floor over its points together
(for CI); 2, with one line, for what it cannot compare: a folder without a
readable figures.json, a target one folder lacks, no point in common.
"""

import json
from pathlib import Path

from .. import cli, needs
from ..process import Refused
from ..figures import comparison
from ..views import compared

TOOL = comparison.TOOL


def main():
    p = cli.Parser(TOOL, __doc__)
    p.add_argument("old", type=Path, nargs="?", help="the earlier bench/run folder")
    p.add_argument("new", type=Path, nargs="?", help="the later bench/run folder")
    p.add_argument("--targets", default=None,
                   help="OLD_TARGET,NEW_TARGET: compare this target of OLD with that of NEW")
    p.add_argument("--from-json", type=Path, metavar="FILE",
                   help="show the comparison --json wrote to FILE, without comparing again")
    p.add_argument("--fail-if-slower", action="store_true",
                   help="exit 1 when a target's loop got significantly slower against the "
                        "floor, over its points together")
    shown = p.add_mutually_exclusive_group()
    shown.add_argument("--markdown", action="store_true", help="the full table, in Markdown")
    shown.add_argument("--json", action="store_true", help="the comparison as JSON")
    args = p.parse_args()
    if args.from_json:
        if args.old or args.new or args.targets or args.json:
            p.error("--from-json shows a saved comparison: it takes no folders, --targets "
                    "or --json")
        result = comparison.read(args.from_json)
    else:
        if not args.new:
            p.error("the OLD and NEW folders are required")
        result = compare(p, args)
    if args.json:
        print(json.dumps(result, indent=1, ensure_ascii=False, allow_nan=False))
    else:
        print(compared.show(result, args.markdown))
    if args.fail_if_slower:
        slower = comparison.slower(result)
        if slower:
            cli.say(TOOL, f"the loop got slower against the floor: {', '.join(slower)}")
            return 1
    return 0


def compare(p, args):
    """The comparison of the two folders the arguments name."""
    pairs = None
    if args.targets:
        pairs = args.targets.split(",")
        if len(pairs) != 2 or not all(pairs):
            p.error("--targets takes OLD_TARGET,NEW_TARGET")
    problems = needs.missing("numpy", "scipy")
    if problems:
        raise Refused(f"cannot compare: {'; '.join(problems)}")
    old, new = (comparison.runs_of(folder) for folder in (args.old, args.new))
    for folder, targets, name in ((args.old, old, pairs and pairs[0]),
                                  (args.new, new, pairs and pairs[1])):
        if name and name not in targets:
            raise Refused(f"{folder} has no target {name} (it has {', '.join(sorted(targets))})")
    try:
        result = comparison.compare(old, new, [tuple(pairs)] if pairs else None)
    except Refused as e:
        raise Refused(f"{args.old}/figures.json and {args.new}/figures.json: {e}") from None
    return dict(old=str(args.old), new=str(args.new), targets=pairs, **result)

