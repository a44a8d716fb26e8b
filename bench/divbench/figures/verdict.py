"""A target's verdict: what its rounds' loop/floor ratios say about the
loop (at the floor, above or below it, or not resolved), by the 95%
interval of their median against ±1%, with advice a person can take where
it is not resolved."""

import math

from . import stats

# Within this of 1.00 the loop costs what its divisions cost.
FLOOR_TOLERANCE = 0.01
# The most rounds worth a target's time: advice never asks for more, and a
# settling run stops there unless told to go further. Past it, a quieter
# machine narrows an interval sooner than patience does.
PATIENCE = 300
# A median this close to a boundary is on it, for any number of rounds.
ON_THE_BOUNDARY = 0.001
# A quick run is a smoke test: its few rounds often leave the verdict open on
# a shared machine, and rounds worked out from them would be noise.
QUICK_ADVICE = ("a quick run's few rounds seldom settle it: a full run (bench/run without "
                "--quick) has the rounds to")


def of_interval(low, high):
    """The verdict an interval of the median gives: "at the floor", "above
    the floor", "below the floor", or "not resolved" (no interval, or one
    that reaches past a boundary)."""
    tolerance = FLOOR_TOLERANCE
    if low is None:
        return "not resolved"
    if low >= 1 - tolerance and high <= 1 + tolerance:
        return "at the floor"
    if low > 1 + tolerance:
        return "above the floor"
    if high < 1 - tolerance:
        return "below the floor"
    return "not resolved"


def words(verdict, ratio, interval):
    """A settled verdict in a line."""
    if verdict == "at the floor":
        return f"at the floor: {ratio:.4f}, {interval}"
    if verdict == "above the floor":
        return f"above the floor by {ratio - 1:.1%}: {ratio:.4f}, {interval}"
    return (f"below the floor by {1 - ratio:.1%}: {ratio:.4f}, {interval} (the floor program "
            "is the slower)")


def judge(ratios, pinned=False, advice=None, settle=False):
    """What the loop/floor ratios (one per round) say about the loop, with
    advice a person can take (never to pin a run that was pinned; to take
    it on until it settles, where it can; or the advice given). A dict:
    verdict, ratio, low, high (None without an interval), rounds,
    rounds_needed and advice (for a verdict not resolved), and text, one
    line that says it all."""
    ratio, low, high = stats.median_interval(ratios)
    judged = {"ratio": ratio, "low": low, "high": high, "rounds": len(ratios),
              "rounds_needed": None, "advice": None}
    interval = "no 95% interval" if low is None else f"95% interval [{low:.4f}, {high:.4f}]"
    verdict = of_interval(low, high)
    if verdict != "not resolved":
        return dict(judged, verdict=verdict, text=words(verdict, ratio, interval))
    below, above, boundary = reach(ratio)
    needed = None if advice else stats.rounds_for(ratios, below, above)
    # Rounds are advised only past those timed, and no more than a few hundred.
    needed = needed if needed and len(ratios) < needed <= PATIENCE else None
    advice = advice or what_would(ratio, low, high, min(below, above), boundary, needed, pinned,
                                  settle)
    return dict(judged, verdict="not resolved", rounds_needed=needed, advice=advice,
                text=f"not resolved: {ratio:.4f}, {interval}; {advice}")


def reach(ratio):
    """How far below and above its median an interval may reach and still
    settle the verdict (inside the band, or wholly past it), and the nearer
    boundary, as it is written."""
    tolerance = FLOOR_TOLERANCE
    lower, upper = f"−{tolerance:.0%}", f"+{tolerance:.0%}"
    if abs(ratio - 1) < tolerance:
        below, above = ratio - (1 - tolerance), (1 + tolerance) - ratio
        return below, above, lower if below < above else upper
    if ratio > 1:
        return ratio - (1 + tolerance), math.inf, upper
    return math.inf, (1 - tolerance) - ratio, lower


def what_would(ratio, low, high, distance, boundary, needed, pinned, settle=False):
    """What would resolve a verdict whose interval straddles a boundary that
    lies `distance` from its median: more rounds where a few hundred would do
    (taken on until the verdict settles, where the run can be), and
    otherwise what would help instead."""
    idle = "" if pinned else ", pinned to an idle CPU (--cpu N)"
    if needed is not None and settle:
        return (f"about {needed} rounds would resolve it (--resume --settle takes the run on "
                f"until it settles, at most {PATIENCE} rounds)")
    if needed is not None:
        return (f"about {needed} rounds would resolve it (--resume --rounds {needed} takes the "
                "run on to them)")
    reasons = []
    if distance < ON_THE_BOUNDARY:
        reasons.append(f"its median lies {distance:.2%} from the {boundary} boundary, within "
                       "noise of it: no number of rounds would settle which side the loop is on")
    spread = half_width([ratio, low, high])
    if spread is not None and spread > FLOOR_TOLERANCE:
        reasons.append(f"its rounds spread by ±{spread:.1%}, more than the "
                       f"±{FLOOR_TOLERANCE:.0%} it is judged "
                       f"by: time it again on a quiet machine{idle}")
    if not reasons:
        reasons.append(f"it would take over {PATIENCE} rounds: a quieter machine"
                       + (" would" if pinned else ", or an idle CPU to pin to (--cpu N), would")
                       + " narrow the interval sooner")
    return "; ".join(reasons)


def half_width(figure):
    """Half a [median, low, high]'s interval over its median, or None."""
    median, low, high = figure
    return (high - low) / 2 / median if low is not None else None
