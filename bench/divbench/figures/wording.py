"""How the bench's tools write a figure: its number, its 95% interval
beside it, a change as a signed percent, the points a verdict took. One
place, so that the summary, the pages and compare print a figure alike,
each at the last step, from the numbers."""

from .stats import CHANGE_PLACES

# The verdict is drawn from these points, where the loop is nearly all of a
# run and the clock's step is far below the figure; a sweep without any (a
# quick one) is judged at its largest resolved point.
VERDICT_FROM = 10**8


def fixed(value, digits):
    """A number to `digits` places; none as '-'."""
    return "-" if value is None else f"{value:.{digits}f}" if isinstance(value, float) \
        else str(value)


def signed(ratio):
    """A ratio as the signed change it is (1.02: +2.00%), at the precision a
    change counts at; a change too small to show is 0.00%, never -0.00%;
    none as '-'."""
    if ratio is None:
        return "-"
    change = round(ratio - 1, CHANGE_PLACES)
    return f"{change:+.{CHANGE_PLACES - 2}%}" if change else f"{0:.{CHANGE_PLACES - 2}%}"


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
    return "-" if median is None else shown(median) + interval(low, high, shown, layout, missing)


def bracket(figure, digits):
    """'m [low, high]' of a [median, low, high], or 'm (too few rounds for a 95%
    interval)'."""
    return with_interval(figure, digits, missing=" (too few rounds for a 95% interval)")


def figure(figure, value):
    """A point's figure as the views write it: value is its number, or
    (median, low, high) for a figure with an interval."""
    if isinstance(value, tuple):
        return with_interval(value, figure.digits)
    return share(value) if figure.unit == "share" else fixed(value, figure.digits)


def of_point(figure, row):
    """A figure's value in a point's row: (median, low, high) where it has an
    interval."""
    if figure.interval:
        return (row[figure.name], *(row[column] for column in figure.interval))
    return row[figure.name]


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


def clock_step(clocks_per_sec):
    """One tick of a clock, as a person writes it: 1 ms, 1 µs."""
    step = 1 / clocks_per_sec
    if step >= 1e-3:
        return f"{step * 1e3:g} ms"
    return f"{step * 1e6:g} µs" if step >= 1e-6 else f"{step * 1e9:g} ns"


def count(number, what):
    """A count and its noun, which takes an s but for one: 1 round, 2 rounds."""
    return f"{number} {what}{'s' * (number != 1)}"
