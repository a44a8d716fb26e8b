"""Bring run folders written before format 1 to it, once: each record.json
gains its format number and the fields earlier versions left out (whether
the run was quick, each target's processor and cost model), and a run's
figures are made again from its samples; a run that kept no samples keeps
its figures, given the format's fields (no rounds kept).

    cd bench && python3 -m divbench.figures.upgrade FOLDER...
"""

import json
import sys
from pathlib import Path

from .. import processors
from .files import FIGURES, FORMAT, RECORD, SAMPLES, write_json


def record(old):
    new = {"format": FORMAT, **old}
    new.setdefault("quick", False)
    machine = processors.processor((old.get("system") or "").split()[-1])
    for name, target in new["targets"].items():
        target.setdefault("processor", "x86-32" if name == "windows-x86" else machine)
        target.setdefault("model", {"missing": "the run has no cost model's prediction"})
    return new


def figures(old, rounds):
    new = {"format": FORMAT, **old}
    for target in new["targets"].values():
        target.pop("rounds", None)
        target["rounds"] = {"timed": rounds, "planned": rounds}
        target["per_round"] = [{"n": p["n"], "round": [], "divsum_ns": [], "floor_ns": [],
                                "ratio": []} for p in target["points"]]
        verdict = target["verdict"]
        basis = verdict.pop("basis", None)
        verdict["chosen"] = None if basis is None else "large" if "≥" in basis else "largest"
    return new


def main():
    from ..running import lifecycle
    for folder in map(Path, sys.argv[1:]):
        old = json.loads((folder / RECORD).read_text(encoding="utf-8"))
        if old.get("format") == FORMAT:
            continue
        write_json(folder / RECORD, record(old))
        if (folder / SAMPLES).is_file():
            lifecycle.resummarize(folder.resolve(), chart=False)
        else:
            found = json.loads((folder / FIGURES).read_text(encoding="utf-8"))
            write_json(folder / FIGURES, figures(found, old["rounds"]))
        print(f"{folder}: format {FORMAT}")


if __name__ == "__main__":
    main()
