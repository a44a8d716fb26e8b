"""Write the README's and the benchmark page's tables from the runs under
docs/runs/, and the example output of the README and the man page.

    bench/results-table           # rewrite them
    bench/results-table --check   # exit 1, showing the difference, when a page is not so

    bench/results-table --root DIR  # the pages and docs/runs/ under DIR instead

Every folder under docs/runs/ with a figures.json and a record.json is a run
(bench/run wrote them; a run made before bench/run kept its samples keeps
the figures.json once made from its results.csv). The README's results show
each CPU in one row, known by its vendor, family and model, from that CPU's
latest full run with a clock probe (a quick run never stands there): the
floor's cycles per division, each target's verdict and loop/floor in a cell
of its own, llvm-mca's cycles per candidate and the measured over them; then
the compilers of the targets, and a picture of the model against the
machine, docs/model-vs-machine.png, drawn from the data in
docs/model-vs-machine.json (--check judges the data, not the image, whose
bytes depend on matplotlib's version). docs/benchmark.md gives those runs'
figures a row per target with their intervals, results.csv's columns, every
run with its files, the earlier runs' figures, and what the model books for
one 32-bit division on each CPU it was asked about. It says on standard
output what it changed, and writes every page or none. The README's example
output is the median first field of the latest run's native divsum at
n = 10^9, and so is the man page's. Each stands between a marker line
<!-- NAME --> and <!-- end of NAME --> (in the man page, the comments
.\\" NAME and .\\" end of NAME), each once in its page.
Adding a machine is committing its run folder and running this.
"""

from pathlib import Path

from .. import SOURCE as ROOT
from .. import cli
from ..process import Refused
from ..views import pages

TOOL = "bench/results-table"


def main():
    p = cli.Parser(TOOL, __doc__)
    p.add_argument("--check", action="store_true",
                   help="change nothing: exit 1 when a page's tables are not the runs'")
    p.add_argument("--root", type=Path, default=ROOT, help="the tree whose pages and runs to use")
    args = p.parse_args()
    root = args.root.resolve()
    if not root.is_dir():
        raise Refused(f"--root {args.root}: " + ("not a folder" if root.exists()
                                                else "no such folder"))
    if args.check:
        problems = pages.check(root)
        if problems:
            print("\n".join(problems))
            cli.say(TOOL, "the pages are not the runs': run bench/results-table")
        return 1 if problems else 0
    print("\n".join(pages.update(root)))
    return 0

