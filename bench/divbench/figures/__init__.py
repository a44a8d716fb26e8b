"""The contract and its producer: the files of a run and their format, the
figures made from them, the statistics, and how two runs compare."""
