"""Add LLVM's cost model's prediction to a bench/run record from the
machine code it keeps, for a run made before bench/run asked the model, on
a machine without llvm-mca, or before the record kept what the model books
for the division; then write the run's figures, results and summary again
from its samples, so that none is left stale.

    bench/predict DIR --mcpu NAME   # e.g. znver3, for the CPU the run was on
    bench/predict DIR               # again, for the CPU the record names
    bench/predict DIR --no-chart    # and leave chart.png as it is

The CPU must be named where the record names none: LLVM's host detection
names this machine's, which need not be the run's. The record says it was
given, unless it is the one the record already had. Exit status 2, with one
line, for a folder without a record or samples, or a model that cannot say.
"""

from pathlib import Path

from .. import cli
from ..running import lifecycle

TOOL = "bench/predict"


def main():
    p = cli.Parser(TOOL, __doc__)
    p.add_argument("out", type=Path, help="the bench/run folder")
    p.add_argument("--mcpu", help="LLVM's name for the run's CPU (default: the record's)")
    p.add_no_chart()
    args = p.parse_args()
    return lifecycle.predict_again(args.out, args.mcpu, chart=not args.no_chart)

