#!/usr/bin/env python3
"""Runs the tramlo-host tool as a user would and checks what it does.

usage: tool_check.py --tool PATH --bundle PATH CASE

Every case works in a fresh temporary folder that is also the tool's HOME.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import wave

PLUGIN_IDS = [
    "bypassOn", "outputGain", "clipMode", "monoStereoMode", "push", "size",
    "cab1Index", "cab2Index", "cab1On", "cab1PhaseFlip", "cab1Vol", "cab1Delay",
    "cab2On", "cab2PhaseFlip", "cab2Vol", "cab2Delay", "cabBlend", "shortRoomMix",
    "unmudOn", "unmudThresh", "cabEqHPF", "cabEqLPF",
    "eq60", "eq125", "eq250", "eq500", "eq1k", "eq2k", "eq4k", "eq8k", "cabEqBypass",
]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


class Tool:
    def __init__(self, tool, bundle, home):
        self.tool, self.bundle, self.home = tool, bundle, home

    def run(self, *args):
        env = dict(os.environ, HOME=self.home)
        print("$ tramlo-host " + " ".join(args))
        done = subprocess.run([self.tool, *args], env=env, cwd=self.home, capture_output=True, text=True, timeout=300)
        if done.stdout:
            print(done.stdout, end="")
        if done.stderr:
            print("[stderr] " + done.stderr, end="")
        print("[exit %d]" % done.returncode)
        return done

    def expect_error(self, status, pattern, *args):
        done = self.run(*args)
        check(done.returncode == status, "exit %d, expected %d" % (done.returncode, status))
        lines = done.stderr.strip().splitlines()
        check(len(lines) == 1, "one line on stderr, got %d" % len(lines))
        check(re.search(pattern, done.stderr) is not None, "stderr matches /%s/" % pattern)
        check(done.stdout == "", "nothing on stdout")
        return done


def write_wav(path, channels, rate, frames, sample_width=2):
    """A quiet, deterministic two-tone test signal."""
    scale = (1 << (8 * sample_width - 1)) - 1
    data = bytearray()
    for i in range(frames):
        for ch in range(channels):
            value = int(0.25 * scale * ((i * (ch + 3)) % 97 - 48) / 48)
            data += value.to_bytes(sample_width, "little", signed=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(sample_width)
        w.setframerate(rate)
        w.writeframes(bytes(data))


def wav_shape(path):
    with wave.open(path, "rb") as w:
        return w.getnchannels(), w.getsampwidth() * 8, w.getframerate(), w.getnframes()


def case_info(tool):
    done = tool.run("info", tool.bundle)
    check(done.returncode == 0, "info exits 0")
    out = done.stdout
    check("tramlo 1.0.0 by Kestrix" in out, "identity line")
    check("31 of the plug-in" in out, "31 plug-in parameters")
    for layout, verdict in [("mono -> mono", "supported"), ("stereo -> stereo", "supported"),
                            ("mono -> stereo", "supported"), ("stereo -> mono", "not supported")]:
        check(re.search(r"^\s+%s\s+%s$" % (re.escape(layout), verdict), out, re.M) is not None,
              "%s %s" % (layout, verdict))
    check(re.search(r"latency\s+0 samples", out) is not None, "latency 0")
    table = out.split("\nparameters:", 1)[-1].split("\n", 1)[-1]
    rows = re.findall(r"^\s+(\d+)\s+(\S+)\s+", table, re.M)
    check([r[1] for r in rows[:31]] == PLUGIN_IDS, "the 31 ids in order")
    check(len(rows) == 32, "32 rows with the wrapper's bypass, got %d" % len(rows))


def case_render(tool):
    # channels, rate, frames, sample width, block, settings
    cases = [
        (1, 48000, 24000, 2, None, []),
        (2, 44100, 30011, 3, "100", ["outputGain=-6 dB", "clipMode=AGGRO", "cabEqHPF=Off"]),
        (1, 96000, 777, 2, "4096", ["cab2Index=3", "unmudOn=1"]),
        (2, 48000, 1, 2, "1", []),
    ]
    for n, (channels, rate, frames, width, block, settings) in enumerate(cases):
        source = os.path.join(tool.home, "in%d.wav" % n)
        target = os.path.join(tool.home, "out", "out%d.wav" % n)
        write_wav(source, channels, rate, frames, width)
        args = ["render", tool.bundle, source, target, "--rate", str(rate)]
        if block:
            args += ["--block", block]
        for setting in settings:
            args += ["--set", setting]
        done = tool.run(*args)
        check(done.returncode == 0, "render %d exits 0" % n)
        check(os.path.exists(target), "render %d writes its output" % n)
        if os.path.exists(target):
            check(wav_shape(target) == (2, 24, rate, frames),
                  "render %d: stereo 24-bit at %d Hz with %d frames, got %s" % (n, rate, frames, wav_shape(target)))
        check(re.search(r"peak -?[\d.]+ dBFS|peak -inf dBFS", done.stdout) is not None, "render %d prints the peak" % n)
        check("RMS" in done.stdout and "real time" in done.stdout, "render %d prints RMS and speed" % n)
        for setting in settings:
            check(re.search(r"set\s+%s = " % setting.split("=")[0], done.stdout) is not None,
                  "render %d reports %s" % (n, setting))
        if n == 1:
            check("outputGain = -6.00 dB" in done.stdout and "cabEqHPF = Off" in done.stdout,
                  "settings echoed in the plug-in's words")


def case_demo(tool):
    out = os.path.join(tool.home, "demo", "tramlo-demo.wav")
    dry = os.path.join(tool.home, "demo", "di.wav")
    done = tool.run("demo", tool.bundle, out, "--write-input", dry)
    check(done.returncode == 0, "demo exits 0")
    check(len(done.stdout.splitlines()) <= 24, "one screen")
    check("tramlo 1.0.0 by Kestrix (VST3" in done.stdout, "identity")
    check("31 of the plug-in + 1 bypass" in done.stdout, "both parameter counts")
    check("real time" in done.stdout, "speed")
    check(os.path.exists(out) and wav_shape(out) == (2, 24, 48000, 480000), "stereo 10 s output")
    check(os.path.exists(dry) and wav_shape(dry) == (1, 24, 48000, 480000), "mono 10 s DI")


def read_frames(path):
    with wave.open(path, "rb") as w:
        return w.readframes(w.getnframes())


def peak_db(path):
    data = read_frames(path)
    peak = max((abs(int.from_bytes(data[i:i + 3], "little", signed=True)) for i in range(0, len(data), 3)), default=0)
    return -999.0 if peak == 0 else 20 * __import__("math").log10(peak / float(1 << 23))


def case_preset(tool):
    source = os.path.join(tool.home, "in.wav")
    write_wav(source, 1, 48000, 48000)
    plain = os.path.join(tool.home, "plain.wav")
    check(tool.run("render", tool.bundle, source, plain).returncode == 0, "plain render")

    mud = os.path.join(tool.home, "mud.wav")
    done = tool.run("render", tool.bundle, source, mud, "--preset", "Factory/Mud Be Gone")
    check(done.returncode == 0, "render with a factory preset exits 0")
    check(re.search(r"preset\s+Factory/Mud Be Gone \(.*Factory/Mud Be Gone\.kex\)", done.stdout) is not None,
          "the preset and its file are reported")
    check(os.path.exists(mud) and read_frames(mud) != read_frames(plain), "the preset changes the sound")

    # A user preset, written where the plug-in keeps them.
    user = os.path.join(tool.home, ".config", "Kestrix", "tramloCab", "Presets", "User")
    os.makedirs(user, exist_ok=True)
    with open(os.path.join(user, "Quiet.kex"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<tramloParams>\n  <PARAM id="outputGain" value="-12"/>\n</tramloParams>\n')
    quiet = os.path.join(tool.home, "quiet.wav")
    done = tool.run("render", tool.bundle, source, quiet, "--preset", "User/Quiet", "--set", "clipMode=OFF")
    check(done.returncode == 0, "render with a user preset exits 0")
    if os.path.exists(quiet):
        check(peak_db(quiet) < peak_db(plain) - 6.0, "the user preset's -12 dB output gain is heard")

    done = tool.run("demo", tool.bundle, os.path.join(tool.home, "demo.wav"), "--preset", "Factory/Stadium Sized")
    check(done.returncode == 0 and "preset Factory/Stadium Sized" in done.stdout, "demo takes a preset")

    with open(os.path.join(user, "Broken.kex"), "w") as f:
        f.write("<tramloParams><PARAM id=\"push\" value=\"lots\"/></tramloParams>")
    tool.expect_error(1, r"no preset 'Factory/Nope'", "render", tool.bundle, source, "x.wav", "--preset", "Factory/Nope")
    tool.expect_error(1, r"'\.\./x' is not a preset id", "render", tool.bundle, source, "x.wav", "--preset", "../x")
    tool.expect_error(1, r"preset 'User/Broken' was refused", "render", tool.bundle, source, "x.wav", "--preset", "User/Broken")
    check(not os.path.exists(os.path.join(tool.home, "x.wav")), "no output for a refused preset")


def case_missing_bundle(tool):
    source = os.path.join(tool.home, "in.wav")
    write_wav(source, 1, 48000, 100)
    tool.expect_error(1, r"no such bundle: .*nowhere\.vst3", "info", os.path.join(tool.home, "nowhere.vst3"))
    tool.expect_error(1, r"no such bundle", "render", os.path.join(tool.home, "nowhere.vst3"), source, "out.wav")
    os.makedirs(os.path.join(tool.home, "broken.vst3"))
    tool.expect_error(1, r"no loadable VST3 plug-in", "info", os.path.join(tool.home, "broken.vst3"))


def case_unreadable_wav(tool):
    garbage = os.path.join(tool.home, "garbage.wav")
    with open(garbage, "wb") as f:
        f.write(b"RIFF\x10\x00\x00\x00WAVEjunk" + bytes(range(64)))
    tool.expect_error(1, r"not a readable WAV file: .*garbage\.wav", "render", tool.bundle, garbage, "out.wav")
    tool.expect_error(1, r"no such WAV file: .*absent\.wav", "render", tool.bundle, os.path.join(tool.home, "absent.wav"),
                      "out.wav")
    check(not os.path.exists(os.path.join(tool.home, "out.wav")), "no output written")


def case_unknown_parameter(tool):
    source = os.path.join(tool.home, "in.wav")
    write_wav(source, 2, 48000, 4800)
    tool.expect_error(1, r"unknown parameter id 'noSuchThing'", "render", tool.bundle, source, "out.wav",
                      "--set", "outputGain=-3", "--set", "noSuchThing=1")
    tool.expect_error(1, r"cannot set clipMode to 'HARD' \(values: OFF, SAFE, AGGRO\)", "render", tool.bundle, source,
                      "out.wav", "--set", "clipMode=HARD")
    tool.expect_error(1, r"cannot set outputGain to '-40 dB'", "render", tool.bundle, source, "out.wav",
                      "--set", "outputGain=-40 dB")
    check(not os.path.exists(os.path.join(tool.home, "out.wav")), "no output written")


def case_bad_usage(tool):
    source = os.path.join(tool.home, "in.wav")
    write_wav(source, 1, 44100, 100)
    for args, pattern in [
        ([], r"no command"),
        (["transmogrify"], r"unknown command"),
        (["info"], r"expected info BUNDLE"),
        (["render", tool.bundle, source], r"expected render BUNDLE IN\.wav OUT\.wav"),
        (["render", tool.bundle, source, "out.wav", "--block", "0"], r"--block"),
        (["render", tool.bundle, source, "out.wav", "--block"], r"--block needs a value"),
        (["render", tool.bundle, source, "out.wav", "--set", "outputGain"], r"--set wants ID=VALUE"),
        (["render", tool.bundle, source, "out.wav", "--rate", "48000"], r"does not match the 44100 Hz"),
        (["demo", tool.bundle, "out.wav", "--set", "a=1"], r"has no option --set"),
    ]:
        tool.expect_error(2, pattern, *args)
    done = tool.run("--help")
    check(done.returncode == 0 and "usage: tramlo-host" in done.stdout, "--help")


CASES = {
    "info": case_info,
    "render": case_render,
    "demo": case_demo,
    "preset": case_preset,
    "missing-bundle": case_missing_bundle,
    "unreadable-wav": case_unreadable_wav,
    "unknown-parameter": case_unknown_parameter,
    "bad-usage": case_bad_usage,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="tramlo-tool-") as home:
        CASES[args.case](Tool(os.path.abspath(args.tool), os.path.abspath(args.bundle), home))

    if failures:
        print("%d check(s) failed: %s" % (len(failures), "; ".join(failures)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
