"""How the bench's tools write a figure: its number, its 95% interval
beside it, a change as a signed percent. One place, so that the summary,
the pages and compare print a figure alike."""

from ..figures.files import VERDICT_FROM


def fixed(value, digits):
    """A number to `digits` places; none as '-'."""
    return "-" if value is None else f"{value:.{digits}f}" if isinstance(value, float) \
        else str(value)


def signed(ratio):
    """A ratio as the signed change it is (1.02: +2.00%); a change too small
    to show is 0.00%, never -0.00%; none as '-'."""
    if ratio is None:
        return "-"
    said = f"{ratio - 1:+.2%}"
    return "0.00%" if said in ("+0.00%", "-0.00%") else said


def share(value):
    """A share as a percent (0.5: 50.00%); none as '-'."""
    return "-" if value is None else f"{value:.2%}"


def interval(low, high, shown, layout="[{}, {}]", missing="-"):
    """An interval's ends, each as shown() writes it, in layout; missing
    where it has none."""
    return missing if low is None else layout.format(shown(low), shown(high))


def with_interval(figure, digits, layout=" [{}, {}]", missing=""):
    """A [median, low, high] as its median and then its interval."""
    median, low, high = figure
    shown = lambda value: f"{value:.{digits}f}"  # noqa: E731
    return shown(median) + interval(low, high, shown, layout, missing)


def power(n):
    """A power of ten as the pages write it: 10^8."""
    exponent = len(str(n)) - 1
    return f"10^{exponent}" if n == 10**exponent else str(n)


def points_taken(chosen, points):
    """Which points a verdict or a combined comparison took: "n ≥ 10^8", or
    "n = 10000000, the largest"; None where it took none."""
    if chosen == "large":
        return f"n ≥ {power(VERDICT_FROM)}"
    if chosen == "largest":
        return f"n = {points[0]}, the largest"
    return None
