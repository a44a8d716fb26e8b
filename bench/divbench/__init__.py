"""divsum's benchmark: the package behind bench/run, bench/compare,
bench/predict and bench/results-table, which start it from beside it.

    process.py    a tool's process from its first line to its last: its
                  standard streams, what it says as it works, its signals
    commands/     the tools themselves: their arguments, and what each does
    running/      what is timed and how: the builds, the sweep and its
                  rounds, the run folder, child processes, the record, Wine
    figures/      the contract and its producer: the run's files and their
                  formats, the figures of a run, the statistics, the verdict,
                  a comparison, and how a figure is written
    views/        what reads the figures: the summary and chart, compare's
                  tables, the README's and docs' blocks
    machinecode/  the timed loops' machine code read back, and the cost model

Imports run downwards: the commands use views and running; both use figures;
machinecode is used by running (the record) and by the tests; everything
uses process, targets and processors.

This file is read by every Python 3 that a tool is started with: it says
nothing an older one cannot parse, so that one is refused in one line.
"""

import os
import sys

# The oldest Python the tools take: Debian 11's and Ubuntu 20.04's.
OLDEST_PYTHON = (3, 9)
if sys.version_info < OLDEST_PYTHON:
    sys.stderr.write("bench/%s: needs Python %d.%d or newer; %s is Python %d.%d\n"
                     % ((os.path.basename(sys.argv[0]),) + OLDEST_PYTHON
                        + (sys.executable or "this", sys.version_info[0], sys.version_info[1])))
    sys.exit(2)

from pathlib import Path  # noqa: E402

# The divsum checkout (or unpacked source) this package is part of.
SOURCE = Path(__file__).resolve().parent.parent.parent

