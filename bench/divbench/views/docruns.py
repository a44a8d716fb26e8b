"""The runs committed under docs/runs/, as the pages show them: each run's
record and figures, the CPU it names (by vendor, family and model), its
order among the others, and the short names of its CPU and targets."""

import re

from ..figures.files import FIGURES, RECORD, SAMPLES
from ..figures.formats import read_record
from ..figures.produce import read_figures
from ..process import Refused


class Run:
    def __init__(self, folder):
        self.folder = folder
        self.record = read_record(folder / RECORD)
        self.figures = read_figures(folder / FIGURES)
        cpu = self.record["cpu"]
        vendor = re.match(r"[A-Za-z]*", cpu.get("model") or "").group()
        # Known only with its family and model: a brand name alone ("AMD
        # EPYC" in a VM) spans generations.
        self.cpu = (vendor, cpu["family"], cpu["model_number"]) \
            if cpu.get("family") and cpu.get("model_number") else None
        # LLVM's name for the CPU, where the cost model was asked.
        self.mcpu = next((t["model"]["mcpu"] for t in self.record["targets"].values()
                          if (t.get("model") or {}).get("mcpu")), None)
        self.quick = bool(self.record.get("quick"))
        self.probed = all(t.get("probe_adds") for t in self.record["targets"].values())
        # Runs with no date were made before bench/run kept one, so come
        # first; of those, the ones that kept their samples came later.
        self.order = (self.record.get("date") or "", (folder / SAMPLES).is_file(),
                      folder.name)

    def machine(self):
        cpu = self.record["cpu"]
        details = []
        if cpu.get("family") and cpu.get("model_number"):
            details.append(f"family {cpu['family']}, model {cpu['model_number']}")
        if self.mcpu:
            details.append(f"LLVM: {self.mcpu}")
        label = (cpu.get("model") or "unknown CPU") + (f" ({'; '.join(details)})" if details else "")
        return label + (f", {self.cores()}" if cpu.get("logical_cores") else "")

    def cores(self):
        cpu = self.record["cpu"]
        hypervisor = cpu.get("hypervisor")
        label = f"{cpu.get('logical_cores')} {'vCPUs' if hypervisor else 'logical cores'}"
        if hypervisor and hypervisor not in ("not recorded", "present, of a kind not said"):
            label += f", {hypervisor}"
        return label

    def when(self):
        date, commit = self.record.get("date"), self.record.get("commit")
        return (f"{date[:10]}" if date else "date not recorded") + (
            f", commit {commit[:7]}" if commit else "")


def runs(root):
    folder = root / "docs" / "runs"
    if not folder.is_dir():
        raise Refused(f"no folder {folder} of runs")
    committed = [Run(run) for run in sorted(folder.iterdir())
                 if (run / FIGURES).is_file() and (run / RECORD).is_file()]
    if not committed:
        raise Refused(f"no run under {folder} has a {FIGURES} and a {RECORD}")
    return committed


def latest_per_cpu(committed):
    """Each known CPU's latest full run with a clock probe, the latest first."""
    latest = {}
    for run in sorted(committed, key=lambda r: r.order):
        if run.cpu and not run.quick and run.probed:
            latest[run.cpu] = run
    return sorted(latest.values(), key=lambda r: r.order, reverse=True)


def short_cpu(run):
    """The CPU in a few words: brand, family/model and LLVM's name for it."""
    cpu = run.record["cpu"]
    brand = re.sub(r"\((R|TM)\)|\bProcessor\b|\bCPU\b|@.*", "", cpu["model"] or "")
    return f"{' '.join(brand.split())} ({cpu['family']}/{cpu['model_number']}" + \
        (f", {run.mcpu})" if run.mcpu else ")")


def compiler_name(line):
    """A compiler's --version line, as the tables name it: g++ 12, clang++ 14,
    MinGW g++ 12."""
    clang = re.search(r"clang version (\d+)", line or "")
    if clang:
        return f"clang++ {clang.group(1)}"
    gcc = re.search(r"\) (\d+)[.-]", line or "")
    if gcc:
        return ("MinGW g++ " if "mingw32" in line else "g++ ") + gcc.group(1)
    return (line or "unknown").split(" (")[0]


def compilers(run, target, flags=None):
    """What built a target of a run (at the flags given), and what it ran
    under, as the tables name them: g++ 12; MinGW g++ 12 at -O3, Wine 8."""
    recorded = run.record["targets"][target]
    tools = [compiler_name(recorded.get("compiler_version")) + (f" at {flags}" if flags else "")]
    if recorded.get("runs_under"):
        tools.append(re.sub(r"wine-(\d+).*", r"Wine \1", recorded["runs_under"]))
    return ", ".join(tools)


def target_name(run, target):
    return f"{target} ({compilers(run, target)})"
