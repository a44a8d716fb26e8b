"""divsum's benchmark: the package behind bench/run, bench/compare,
bench/predict and bench/results-table, which find it beside themselves.

    running/      what is timed and how: the targets and their builds, the
                  sweep and its rounds, the run folder, child processes,
                  progress, the record, the Wine server
    figures/      the contract and its producer: the run's files and their
                  format, the figures of a run, the statistics, a comparison
    views/        what reads the figures: the summary and chart, compare's
                  tables, the README's and docs' blocks, number formatting
    machinecode/  the timed loops' machine code read back, and the cost model

Imports run downwards: the commands use views and running; both use figures;
machinecode is used by running (the record) and by the tests.
"""

from pathlib import Path

# The divsum checkout (or unpacked source) this package is part of.
SOURCE = Path(__file__).resolve().parent.parent.parent
