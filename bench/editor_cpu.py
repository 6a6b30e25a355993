#!/usr/bin/env python3
"""The editor's CPU cost in a real window: the bundle's editor shown by
`tramlo-host show` with UNMUD on at its lowest threshold, at rest (silence)
and with the UNMUD meter moving (a loud 90 Hz tone), at 100 % and 200 %.

usage: editor_cpu.py TOOL BUNDLE [SECONDS]

Needs an X display with a window manager (scripts/with-display.sh). Each row
reads the threads' CPU time from /proc over the measuring time and reports
the message thread (painting, timers, the editor's ticks), the framework's
timer threads and the audio thread that feeds the plug-in, in per cent of
one core.
"""
import glob
import os
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")
SETTINGS = '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="percent" val="%d"/>\n</PROPERTIES>\n'


def thread_times(pid):
    times = {}
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(task + "/comm") as f:
                name = f.read().strip()
            with open(task + "/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            times[int(task.rsplit("/", 1)[1])] = (name, int(fields[11]) + int(fields[12]))
        except OSError:
            pass
    return times


def measure(tool, bundle, percent, tone, seconds):
    with tempfile.TemporaryDirectory(prefix="tramlo-bench-") as home:
        if percent != 100:
            os.makedirs(os.path.join(home, "Kestrix"))
            with open(os.path.join(home, "Kestrix", "Rescale-tramlo.settings"), "w") as f:
                f.write(SETTINGS % percent)
        command = [tool, "show", bundle, "--set", "unmudOn=On", "--set", "unmudThresh=-48"] + (["--tone", "90"] if tone else [])
        show = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                cwd=home, env=dict(os.environ, HOME=home))
        if not show.stdout.readline().startswith("ready"):
            raise SystemExit("tramlo-host show did not open the editor")
        time.sleep(2.0)
        before, start = thread_times(show.pid), time.monotonic()
        time.sleep(seconds)
        after, elapsed = thread_times(show.pid), time.monotonic() - start
        show.stdin.write("quit\n")
        show.stdin.flush()
        show.wait(timeout=20)

    def share(ticks):
        return 100.0 * ticks / TICKS / elapsed

    used = {tid: ticks - before.get(tid, (name, 0))[1] for tid, (name, ticks) in after.items()}
    message = used.get(show.pid, 0)
    timers = sum(t for tid, t in used.items() if after[tid][0] == "JUCE Timer")
    # The feeder is the busiest of the remaining threads.
    others = sorted((t for tid, t in used.items() if tid != show.pid and after[tid][0] != "JUCE Timer"), reverse=True)
    audio = others[0] if others else 0
    print("%3d %%  %-13s message thread %5.2f %%   timer threads %5.2f %%   audio thread %5.2f %%   process %5.2f %%"
          % (percent, "meter moving" if tone else "at rest", share(message), share(timers), share(audio), share(sum(used.values()))),
          flush=True)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    for percent in (100, 200):
        for tone in (False, True):
            measure(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), percent, tone, seconds)


if __name__ == "__main__":
    main()
