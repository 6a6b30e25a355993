#!/usr/bin/env python3
"""The user-IR file browser closed next to the wrap of the framework's 32-bit
millisecond counter, in the real window of `tramlo-host show`.

usage: wrap_check.py --tool PATH --bundle PATH --clock-shim PATH [--close cancel|editor] [--runs N]
                     [--wrap-ms MS] [--screens DIR] [--only-when-asked]

Each run starts the tool with the clock shim preloaded, opens cab 1's IR list
and its file browser as a user does, places the counter's wrap --wrap-ms
after this moment (SIGUSR2 to the tool, see tests/window/clock_offset.c),
clicks the browser's Cancel button (or has the host close the editor while
the browser shows: the tool's reopen), waits until the wrap has passed and
quits the tool. When its dialog closes, the browser's folder-reading thread is
stopped; a stop whose time-out spans the wrap is misjudged by the framework,
which then kills the thread ("killing thread by force") and the tool aborts.
Every run must end normally and none may kill a thread. It needs an X display
with a window manager (scripts/with-display.sh). Exit status: 0 passed,
1 failed, 77 skipped.
"""
import argparse
import os
import signal
import sys
import tempfile
import time

import window_check as w


def one_run(args, number):
    """One tool run; returns (ended well, killed a thread, status, its stderr)."""
    env = {"LD_PRELOAD": os.path.abspath(args.clock_shim), "TRAMLO_CLOCK_WRAP_ON_SIGNAL_MS": str(args.wrap_ms)}
    with tempfile.TemporaryDirectory(prefix="tramlo-window-") as home:
        show = w.Show(args.tool, args.bundle, home, env=env)
        try:
            before = show.painted_shot()
            w.click(*show.to_screen(*w.centre(w.CAB1_COMBO)))
            w.wait_plugin_focus(show.window["id"])
            w.require(w.wait_for(lambda: w.changed(before, show.shot(), w.IR_LIST_AREA), 5.0, 0.1),
                      "cab 1's IR list opens under its selector")
            w.click(*show.to_screen(w.centre(w.CAB1_COMBO)[0], w.IR_LIST_ROW(0)))
            dialogs = w.find_window(w.FILE_DIALOG_TITLE)
            w.require(len(dialogs) == 1, "one file browser titled '%s' opens (found %d)" % (w.FILE_DIALOG_TITLE, len(dialogs)))
            dialog = dialogs[0]
            w.settled_window_shot(dialog, os.path.join(args.screens, "wrap-file-browser.png") if args.screens else None)
            dx, dy, dw, dh = w.window_rect(dialog)
            os.kill(show.process.pid, signal.SIGUSR2)
            if args.close == "cancel":
                w.click(dx + dw - CANCEL_FROM_RIGHT, dy + dh - 24)
            else:
                show.reopen()   # the editor goes with its dialog; a new one opens
            w.require(w.wait_for(lambda: not w.find_window(w.FILE_DIALOG_TITLE, 0.1), 5.0, 0.1),
                      "the file browser goes (%s)" % CLOSES[args.close])
            time.sleep(args.wrap_ms / 1000.0 + 0.5)   # past the wrap
            if show.process.poll() is None:
                show.ask("param outputGain")
                show.ask("quit", kind="bye")
            show.process.wait(timeout=30)
        except w.Failed:
            if show.process.poll() is None:
                raise
            show.process.wait(timeout=30)
        finally:
            if show.process.poll() is None:
                show.process.kill()
        show.stderr_read()   # the rest of its stderr
        errors = "\n".join(e for e in show.errors if e)
        status = show.process.returncode
        killed = "killing thread by force" in errors
        print("run %d: exit status %d%s" % (number, status, ", killed a thread" if killed else ""), flush=True)
        return status == 0 and not killed, killed, status, errors


CLOSES = {"cancel": "the file browser closed by its Cancel button", "editor": "the editor closed while its file browser shows"}

# The Cancel button's centre, this far left of the dialog's right edge (the
# framework lays out Open at the right, then Cancel).
CANCEL_FROM_RIGHT = 150


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--clock-shim", required=True)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--close", choices=sorted(CLOSES), default="cancel",
                        help="close the browser with its Cancel button, or close the editor while it shows")
    parser.add_argument("--screens", help="keep a screenshot of the file browser here")
    parser.add_argument("--wrap-ms", type=int, default=3000, help="the wrap this long after the click on Cancel")
    parser.add_argument("--only-when-asked", action="store_true",
                        help="skip unless TRAMLO_WINDOW_STRESS=1 (for long runs kept out of the default test run)")
    args = parser.parse_args()
    if args.only_when_asked and os.environ.get("TRAMLO_WINDOW_STRESS") != "1":
        print("SKIPPED: a long run; TRAMLO_WINDOW_STRESS=1 runs it")
        return w.SKIPPED
    try:
        w.check_display()
        if not os.path.isfile(args.clock_shim):
            raise w.Failed("the clock shim %r is missing" % args.clock_shim)
        results = [one_run(args, n + 1) for n in range(args.runs)]
    except w.Skip as reason:
        print("SKIPPED: %s" % reason)
        return w.SKIPPED
    except w.Failed as problem:
        print("FAILED: %s" % problem)
        return 1
    bad = [r for r in results if not r[0]]
    print("[wrap] %s, the wrap %d ms on: %d runs, %d killed a thread, %d aborted, %d failed"
          % (CLOSES[args.close], args.wrap_ms, len(results), sum(1 for r in results if r[1]),
             sum(1 for r in results if r[2] == -signal.SIGABRT), len(bad)))
    if bad:
        print("FAILED: a run exited with status %d%s; its stderr:\n%s"
              % (bad[0][2], " after killing a thread" if bad[0][1] else "", bad[0][3]))
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
