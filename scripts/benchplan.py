"""What a link bench's path plan says of a window of the run, for bench-link.sh and its client mode.

The plan is what `pathdelay --plan` prints, a line a second; the bench passes it as "FILE START",
START the delayer's start on the boot clock, or as an empty argument when it plays no plan.
"""
import time


def window_judge(argument):
    """A function that says what the plan says of the window from a to b (time.monotonic()
    moments), or None when the run plays no plan."""
    path, start = (argument.split() + ["", ""])[:2]
    if not path:
        return None
    with open(path) as f:
        plan = [line.split() for line in f]
    planat = float(start) - time.clock_gettime(time.CLOCK_BOOTTIME) + time.monotonic()

    def judged(a, b):
        a, b = a - planat, b - planat
        # By whole seconds of the plan, the window's ends rounded; the last second holds after it.
        first, last = int(a + 0.5), max(int(a + 0.5), int(b + 0.5) - 1)
        rows = [plan[min(max(t, 0), len(plan) - 1)] for t in range(first, last + 1)]
        end = rows[-1]
        said = "carries" if all(r[6] == "1" for r in rows) else ", ".join(
            "%s slow %.1f s" % (way, b - float(end[8 + d])) for d, way in enumerate(("rx", "tx"))
            if float(end[8 + d]) <= float(end[0]) + 0.5) or "mixed"
        exempt = any(r[7] == "1" for r in rows)
        return "plan %.1f-%.1f s: %s%s" % (a, b, said, ", exempt" if exempt else "")

    return judged
