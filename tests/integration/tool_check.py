#!/usr/bin/env python3
"""Runs the tramlo-host tool as a user would and checks what it does.

usage: tool_check.py --tool PATH --bundle PATH CASE

Every case works in a fresh temporary folder that is also the tool's HOME.
"""
import argparse
import math
import os
import re
import struct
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

# The tail the plug-in reports at its default settings (its cabinets' length)
# and with the room on.
CAB_TAIL_SECONDS = 0.5
ROOM_TAIL_SECONDS = 1.5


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


def tail_frames(seconds, rate):
    return math.ceil(seconds * rate - 1e-9)


def write_clicks(path, frames, first, step=997, rate=48000):
    """Silence with a row of falling clicks from frame `first` on, 16-bit mono."""
    data = bytearray(frames * 2)
    for k, i in enumerate(range(first, frames, step)):
        data[2 * i:2 * i + 2] = (12000 - 50 * k).to_bytes(2, "little", signed=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(data))


def samples24(data):
    return [int.from_bytes(data[i:i + 3], "little", signed=True) for i in range(0, len(data), 3)]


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
    table = out.split("\nparameters:", 1)[-1].split("\n", 1)[-1].split("\n\n", 1)[0]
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
            expected = frames + tail_frames(CAB_TAIL_SECONDS, rate)
            check(wav_shape(target) == (2, 24, rate, expected),
                  "render %d: stereo 24-bit at %d Hz with %d frames, got %s" % (n, rate, expected, wav_shape(target)))
        check(re.search(r"peak -?[\d.]+ dBFS|peak -inf dBFS", done.stdout) is not None, "render %d prints the peak" % n)
        check("RMS" in done.stdout and "real time" in done.stdout, "render %d prints RMS and speed" % n)
        for setting in settings:
            check(re.search(r"set\s+%s = " % setting.split("=")[0], done.stdout) is not None,
                  "render %d reports %s" % (n, setting))
        if n == 1:
            check("outputGain = -6.00 dB" in done.stdout and "cabEqHPF = Off" in done.stdout,
                  "settings echoed in the plug-in's words")

    # An RF64 file renders as the RIFF file of the same samples does.
    riff = os.path.join(tool.home, "riff.wav")
    write_wav(riff, 2, 48000, 2400, 2)
    with open(riff, "rb") as f:
        whole = f.read()
    fmt, samples = whole[12:12 + 8 + 16], read_frames(riff)
    rf64 = os.path.join(tool.home, "rf64.wav")
    ds64 = b"ds64" + struct.pack("<IQQQI", 28, 4 + 36 + len(fmt) + 8 + len(samples), len(samples), 2400, 0)
    with open(rf64, "wb") as f:
        f.write(b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + fmt + b"data" + struct.pack("<I", 0xFFFFFFFF) + samples)
    outputs = []
    for source in (riff, rf64):
        target = source.replace(".wav", "-out.wav")
        check(tool.run("render", tool.bundle, source, target).returncode == 0, "render of %s exits 0" % source)
        outputs.append(read_frames(target) if os.path.exists(target) else None)
    check(outputs[0] is not None and outputs[0] == outputs[1], "the RF64 file renders as its RIFF twin, bit for bit")

    # Below the plug-in's lowest rate it passes the audio through, with no
    # tail, and the tool says so; at its lowest it processes. A mono file
    # comes out on both channels, the right one the left bit for bit.
    for rate, channels, width, passes in [(100, 2, 3, True), (195, 2, 3, True), (195, 1, 2, True), (1, 1, 2, True),
                                          (196, 2, 3, False)]:
        name = "at-%d-%dch.wav" % (rate, channels)
        source = os.path.join(tool.home, name)
        target = os.path.join(tool.home, "out", name)
        write_wav(source, channels, rate, 300, width)
        done = tool.run("render", tool.bundle, source, target)
        check(done.returncode == 0, "render of %s exits 0" % name)
        note = "Sample rate not supported: %d Hz (it runs at 196 Hz to 768 kHz): the audio passes through unchanged" % rate
        check((note in done.stdout) == passes, "%s: the note is %s" % (name, "printed" if passes else "not printed"))
        if os.path.exists(target):
            frames = 300 + (0 if passes else tail_frames(CAB_TAIL_SECONDS, rate))
            check(wav_shape(target) == (2, 24, rate, frames), "%s: the shape, got %s" % (name, wav_shape(target)))
            heard = samples24(read_frames(target))
            left, right = heard[0::2], heard[1::2]
            if channels == 1:
                played = [v << 8 for v in struct.unpack("<%dh" % 300, read_frames(source))]
                check(right == left, "%s: the right channel is the left, bit for bit" % name)
            else:
                played = samples24(read_frames(source))
            untouched = all(abs(a - b) <= 1 for a, b in zip(heard if channels == 2 else left, played))
            check(untouched == passes, "%s: the audio is %s" % (name, "untouched" if passes else "processed"))


def case_demo(tool):
    out = os.path.join(tool.home, "demo", "tramlo-demo.wav")
    dry = os.path.join(tool.home, "demo", "di.wav")
    done = tool.run("demo", tool.bundle, out, "--write-input", dry)
    check(done.returncode == 0, "demo exits 0")
    check(len(done.stdout.splitlines()) <= 24, "one screen")
    check("tramlo 1.0.0 by Kestrix (VST3" in done.stdout, "identity")
    check("31 of the plug-in + 1 bypass" in done.stdout, "both parameter counts")
    check("real time" in done.stdout, "speed")
    check(os.path.exists(out) and wav_shape(out) == (2, 24, 48000, 480000 + tail_frames(CAB_TAIL_SECONDS, 48000)),
          "stereo 10 s output and the tail")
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
    tool.expect_error(2, r"no preset 'Factory/Nope'.*'tramlo-host presets BUNDLE' lists them", "render", tool.bundle, source,
                      "x.wav", "--preset", "Factory/Nope")
    tool.expect_error(2, r"'\.\./x' is not a preset id", "render", tool.bundle, source, "x.wav", "--preset", "../x")
    tool.expect_error(2, r"no preset 'Factory/Nope'.*presets BUNDLE", "demo", tool.bundle, "x.wav", "--preset", "Factory/Nope")
    tool.expect_error(1, r"preset 'User/Broken' was refused", "render", tool.bundle, source, "x.wav", "--preset", "User/Broken")
    check(not os.path.exists(os.path.join(tool.home, "x.wav")), "no output for a refused preset")


def case_missing_bundle(tool):
    source = os.path.join(tool.home, "in.wav")
    write_wav(source, 1, 48000, 100)
    tool.expect_error(1, r"no such bundle: .*nowhere\.vst3", "info", os.path.join(tool.home, "nowhere.vst3"))
    tool.expect_error(1, r"no such bundle", "render", os.path.join(tool.home, "nowhere.vst3"), source, "out.wav")
    os.makedirs(os.path.join(tool.home, "broken.vst3"))
    tool.expect_error(1, r"no loadable VST3 plug-in", "info", os.path.join(tool.home, "broken.vst3"))


def wav_of_fields(path, tag, channels, rate, bytes_per_second, bits, data, data_size=None, after=b"", extension=b""):
    """A WAV whose "fmt " holds the fields as given (and then `extension`),
    then the data chunk (claiming data_size bytes when given), then the
    chunks in `after`."""
    fmt = struct.pack("<HHIIHH", tag, channels, rate, bytes_per_second, 0, bits) + extension
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(data) if data_size is None else data_size) + data + after
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def case_unreadable_wav(tool):
    garbage = os.path.join(tool.home, "garbage.wav")
    with open(garbage, "wb") as f:
        f.write(b"RIFF\x10\x00\x00\x00WAVEjunk" + bytes(range(64)))
    tool.expect_error(1, r"not a readable WAV file: .*garbage\.wav", "render", tool.bundle, garbage, "out.wav")
    # Format fields no real file carries, refused before the reader computes
    # with them: a bits field over 64 makes it take the frame from bytes per
    # second over the rate (INT_MIN / -1 for the first three, 244 bytes each:
    # a signal), and a frame of 2^29 bytes made a sample width that wrapped to
    # 32 bits, whose samples were never done reading.
    for name, fields in [("rate.wav", (1, 1, 0xFFFFFFFF, 0x80000000, 100)),
                         ("rate-float.wav", (3, 1, 0xFFFFFFFF, 0x80000000, 100)),
                         ("rate-stereo.wav", (1, 2, 0xFFFFFFFF, 0x80000000, 65535))]:
        path = os.path.join(tool.home, name)
        wav_of_fields(path, *fields, bytes(range(200)))
        check(os.path.getsize(path) == 244, "%s is 244 bytes" % name)
        tool.expect_error(1, r"not a readable WAV file: .*" + re.escape(name), "render", tool.bundle, path, "out.wav")
    wide = os.path.join(tool.home, "wide-frame.wav")
    wav_of_fields(wide, 1, 1, 1, 0x20000004, 100, bytes(range(64)), data_size=0xFFFFFFFF)
    tool.expect_error(1, r"not a readable WAV file: .*wide-frame\.wav", "render", tool.bundle, wide, "out.wav")
    tool.expect_error(1, r"no such WAV file: .*absent\.wav", "render", tool.bundle, os.path.join(tool.home, "absent.wav"),
                      "out.wav")
    check(not os.path.exists(os.path.join(tool.home, "out.wav")), "no output written")


def case_unknown_parameter(tool):
    source = os.path.join(tool.home, "in.wav")
    write_wav(source, 2, 48000, 4800)
    # Every value the plug-in does not take is bad usage, and the message
    # says what it does take.
    for setting, pattern in [
        ("noSuchThing=1", r"unknown parameter id 'noSuchThing' \('tramlo-host info BUNDLE' lists the ids\)"),
        ("clipMode=HARD", r"cannot set clipMode to 'HARD' \(values: OFF, SAFE, AGGRO\)"),
        ("outputGain=-40 dB", r"cannot set outputGain to '-40 dB': outputGain takes -24\.00 to 24\.00 dB"),
        ("cabBlend=abc", r"cabBlend takes 0 to 100 %, not 'abc'$"),
        ("cabBlend=150", r"cabBlend takes 0 to 100 %"),
        ("unmudThresh=deep", r"unmudThresh takes -48\.00 to 0\.00 dB, not 'deep'"),
        ("cab1Index=99", r"cab1Index takes a cab number from 1 to 25 or a factory cab name"),
    ]:
        tool.expect_error(2, pattern, "render", tool.bundle, source, "out.wav", "--set", "outputGain=-3", "--set", setting)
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
        (["presets"], r"expected presets BUNDLE"),
        (["render", tool.bundle, source, "out.wav", "--tail", "-1"], r"--tail wants seconds from 0 to 600, not '-1'"),
        (["render", tool.bundle, source, "out.wav", "--tail", "long"], r"--tail wants seconds"),
        (["demo", tool.bundle, "out.wav", "--preroll", "11"], r"--preroll wants seconds from 0 to 10, not '11'"),
        (["info", tool.bundle, "--tail", "1"], r"'info' has no option --tail"),
    ]:
        tool.expect_error(2, pattern, *args)
    done = tool.run("--help")
    check(done.returncode == 0 and "usage: tramlo-host" in done.stdout, "--help")


def case_bad_input(tool):
    whole = os.path.join(tool.home, "whole.wav")
    write_wav(whole, 2, 48000, 48000)
    truncated = os.path.join(tool.home, "truncated.wav")
    with open(whole, "rb") as f:
        data = f.read()
    with open(truncated, "wb") as f:
        f.write(data[:44 + 4 * 12000])  # the canonical header, then a quarter of the frames
    empty = os.path.join(tool.home, "empty.wav")
    open(empty, "wb").close()
    silent = os.path.join(tool.home, "no-frames.wav")
    write_wav(silent, 1, 48000, 0)
    folder = os.path.join(tool.home, "folder.wav")
    os.makedirs(folder)

    # Sample widths the reader takes but does not decode (it leaves their
    # samples unwritten), each file followed by a chunk so that it holds the
    # frames at whole bytes a sample; and rates past the plug-in's highest,
    # at which it would only pass the audio through (1 KiB each).
    kib = bytes(range(256)) * 4
    padding = b"junk" + struct.pack("<I", 2048) + bytes(2048)
    expected = r" samples; 8, 16, 24 or 32-bit integer or 32-bit float samples expected$"
    at_most = r" Hz; tramlo-host renders at most 768000 Hz$"
    # WAVE_FORMAT_EXTENSIBLE's extension: its size, valid bits, speaker mask,
    # then a sub-format GUID of a format tag and the standard tail (1 is PCM,
    # 3 float, 2 none the reader knows).
    def extensible(bits, sub_format):
        return struct.pack("<HHII", 22, bits, 4, sub_format) + bytes.fromhex("000010008000 00aa00389b71".replace(" ", ""))
    made = []
    for name, fields, after, pattern in [
        # Those the reader refuses before the tool sees them; the tool then
        # reads the header's fields to name why.
        ("4-bit-mono.wav", (1, 1, 48000, 24000, 4), b"", r"4-bit-mono\.wav holds 4-bit integer" + expected),
        ("40-bit.wav", (1, 1, 48000, 240000, 40), b"", r"40-bit\.wav holds 40-bit integer" + expected),
        ("64-bit-float.wav", (3, 1, 48000, 384000, 64), b"", r"64-bit-float\.wav holds 64-bit float" + expected),
        ("no-channels.wav", (1, 0, 48000, 96000, 16), b"", r"no-channels\.wav has 0 channels; mono or stereo expected$"),
        ("0-hz.wav", (1, 1, 0, 96000, 16), b"", r"0-hz\.wav has a sample rate of 0 Hz$"),
        ("12-bit.wav", (1, 1, 48000, 96000, 12), padding, r"12-bit\.wav holds 12-bit integer" + expected),
        ("20-bit.wav", (1, 2, 48000, 240000, 20), padding, r"20-bit\.wav holds 20-bit integer" + expected),
        # A bits field over 64 takes the frame from bytes per second over the
        # rate: one byte a frame on two channels makes 4 bits a sample.
        ("4-bit.wav", (1, 2, 48000, 48000, 100), padding, r"4-bit\.wav holds 4-bit integer" + expected),
        ("16-bit-float.wav", (3, 1, 48000, 96000, 16), padding, r"16-bit-float\.wav holds 16-bit float" + expected),
        ("768001-hz.wav", (1, 1, 768001, 1536002, 16), b"", r"768001-hz\.wav has a sample rate of 768001" + at_most),
        ("2-mhz.wav", (1, 1, 2000000, 4000000, 16), b"", r"2-mhz\.wav has a sample rate of 2000000" + at_most),
        ("10-mhz.wav", (1, 1, 10000000, 20000000, 16), b"", r"10-mhz\.wav has a sample rate of 10000000" + at_most),
        ("max-rate.wav", (1, 1, 2 ** 31 - 1, 2 ** 31 - 1, 8), b"", r"max-rate\.wav has a sample rate of 2147483647" + at_most),
    ]:
        path = os.path.join(tool.home, name)
        wav_of_fields(path, *fields, kib, after=after)
        made.append((path, pattern))
    for name, sub_format, bits, pattern in [
        ("extensible-unknown.wav", 2, 16, r"extensible-unknown\.wav has an unknown WAVE_FORMAT_EXTENSIBLE sub-format; "
                                          r"PCM or IEEE float expected$"),
        ("extensible-64-bit-float.wav", 3, 64, r"extensible-64-bit-float\.wav holds 64-bit float" + expected),
    ]:
        path = os.path.join(tool.home, name)
        wav_of_fields(path, 0xFFFE, 1, 48000, 48000 * bits // 8, bits, kib, extension=extensible(bits, sub_format))
        made.append((path, pattern))

    for source, pattern in [
        (truncated, r"truncated\.wav is truncated: its header announces 1\.000 s \(48000 samples\) of audio "
                    r"but the file holds 0\.250 s \(12000 samples\)"),
        (empty, r"empty\.wav is empty \(0 bytes\)"),
        (silent, r"no-frames\.wav holds no audio \(0 samples\)"),
        (folder, r"folder\.wav is a folder, not a WAV file"),
    ] + made:
        tool.expect_error(1, pattern, "render", tool.bundle, source, "out.wav")
    check(not os.path.exists(os.path.join(tool.home, "out.wav")), "no output written")

    # The whole file still renders.
    check(tool.run("render", tool.bundle, whole, "out.wav").returncode == 0, "the untruncated file renders")


def case_tail(tool):
    rate = 48000
    source = os.path.join(tool.home, "clicks.wav")
    write_clicks(source, rate, rate - 2000, step=1000)  # two clicks just before the end

    def render(name, *options):
        target = os.path.join(tool.home, name)
        done = tool.run("render", tool.bundle, source, target, *options)
        check(done.returncode == 0, "render %s exits 0" % name)
        return target, done.stdout

    # A render is offline, so the two renders compared sample for sample
    # below come out the same however the machine's load moves the plug-in's
    # message thread, in the usual blocks of 512 too.
    for name, options, tail in [
        ("default.wav", [], CAB_TAIL_SECONDS),
        ("room.wav", ["--set", "shortRoomMix=30"], ROOM_TAIL_SECONDS),  # the tail as reported with the settings
        ("cut.wav", ["--tail", "0"], 0.0),
        ("quarter.wav", ["--tail", "0.25"], 0.25),
    ]:
        target, out = render(name, *options)
        if os.path.exists(target):
            check(wav_shape(target)[3] == rate + tail_frames(tail, rate),
                  "%s: input plus %.2f s of tail, got %d frames" % (name, tail, wav_shape(target)[3]))
        check(re.search(r"output\s+.*%.3f s of tail" % tail, out) is not None, "%s: the tail is reported" % name)

    default = samples24(read_frames(os.path.join(tool.home, "default.wav")))
    cut = samples24(read_frames(os.path.join(tool.home, "cut.wav")))
    check(default[:len(cut)] == cut, "cutting the tail leaves the rest as it was")
    ringing = default[len(cut):]
    start, end = max(abs(v) for v in ringing[:2 * 960]), max(abs(v) for v in ringing[-2 * 960:])
    check(start > 100, "the tail holds the cabinet's ringing, not silence (peak %d)" % start)
    check(end < start / 4, "and it has died away at the end (%d after %d)" % (end, start))


def case_preroll(tool):
    # The plug-in fades its cabinets in after every prepare. With the pre-roll
    # the output of a file starts as the output of the same file played after
    # a stretch of silence, when every fade is long over.
    lead = 24 * 512
    source = os.path.join(tool.home, "clicks.wav")
    write_clicks(source, 9600, 0)
    late = os.path.join(tool.home, "late.wav")
    write_clicks(late, 9600 + lead, lead)
    settings = ["--tail", "0", "--set", "cab1Index=7", "--set", "cab2Index=20", "--set", "cabBlend=40"]

    def render(name, source, *options):
        target = os.path.join(tool.home, name)
        done = tool.run("render", tool.bundle, source, target, *settings, *options)
        check(done.returncode == 0, "render %s exits 0" % name)
        return samples24(read_frames(target)) if os.path.exists(target) else [], done.stdout

    settled, _ = render("settled.wav", late, "--preroll", "0")
    settled = settled[2 * lead:]
    clean, out = render("clean.wav", source)
    check(re.search(r"pre-roll\s+0\.107 s of silence before the input", out) is not None,
          "the default pre-roll (0.1 s in whole blocks of 512) is reported")
    check(len(clean) == len(settled) == 2 * 9600, "both outputs have the input's length")
    # The cab engines' larger partitions meet the input at other points of
    # their cycle in the two renders, which may move a sample by one step of
    # 24 bits; a fade would move the first ones by thousands.
    check(len(clean) == len(settled) and max(abs(a - b) for a, b in zip(clean, settled)) <= 1,
          "the first output sample is the response to the first input sample, unfaded")

    faded, out = render("faded.wav", source, "--preroll", "0")
    check("pre-roll   none" in out, "no pre-roll is reported")
    check(max(abs(v) for v in faded[:200]) < max(abs(v) for v in settled[:200]) / 10,
          "without the pre-roll the first click is faded (the comparison can fail)")
    check(faded[2 * 4800:] == settled[2 * 4800:], "and once the fade is over the outputs agree")

    odd, _ = render("odd-block.wav", source, "--block", "100")
    check(len(odd) == len(settled) and max(abs(a - b) for a, b in zip(odd, settled)) <= 2,
          "with blocks of another size the default pre-roll also starts clean")


def case_presets(tool):
    user = os.path.join(tool.home, ".config", "Kestrix", "tramloCab", "Presets", "User")
    os.makedirs(os.path.join(user, "Rock"), exist_ok=True)
    # Names a user may give (a tempo, a leading point), a sub-folder, what an
    # interrupted save leaves behind, and a file that is no preset.
    for name in ("zeta.kex", "Alpha 10.kex", "Alpha 9.kex", "Riff_temp120.kex", ".hidden.kex", "Rock/Heavy.kex",
                 ".zeta.kex.1a2b3c4d.partial", "notes.txt"):
        with open(os.path.join(user, name), "w") as f:
            f.write('<tramloParams><PARAM id="outputGain" value="-3"/></tramloParams>\n')

    done = tool.run("presets", tool.bundle)
    check(done.returncode == 0, "presets exits 0")
    check(re.search(r"^presets in .*/\.config/Kestrix/tramloCab/Presets: 31 factory, 6 user$", done.stdout, re.M)
          is not None, "the folder and the counts")
    ids = [line.strip() for line in done.stdout.splitlines() if line.startswith("  ")]
    factory = [i for i in ids if i.startswith("Factory/")]
    check(len(factory) == 31 and "Factory/Default" in factory and "Factory/Chicken Pickin'" in factory,
          "the 31 factory presets")
    check(factory == sorted(factory, key=str.lower), "factory presets in order")
    check(ids[31:] == ["User/.hidden", "User/Alpha 9", "User/Alpha 10", "User/Riff_temp120", "User/Rock/Heavy", "User/zeta"],
          "user presets as the browser lists them, without the leftover or foreign files: %s" % ids[31:])

    # Every listed id is what --preset takes.
    source = os.path.join(tool.home, "in.wav")
    write_wav(source, 1, 48000, 4800)
    for preset in ids[31:]:
        check(tool.run("render", tool.bundle, source, "out.wav", "--preset", preset).returncode == 0,
              "the listed user preset %s renders" % preset)


JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64(data):
    """The framework's own base64 form (MemoryBlock::toBase64Encoding): the
    bits taken from the lowest up, six at a time, three bytes to four
    characters."""
    groups = (int.from_bytes(data[i:i + 3], "little") for i in range(0, len(data), 3))
    text = "".join(JUCE_BASE64[v & 63] + JUCE_BASE64[(v >> 6) & 63] + JUCE_BASE64[(v >> 12) & 63] + JUCE_BASE64[v >> 18]
                   for v in groups)
    return "%d.%s" % (len(data), text[:(len(data) * 8 + 5) // 6])


def vc2(text):
    """XML text wrapped as the framework wraps it (AudioProcessor::copyXmlToBinary)."""
    return b"VC2!" + len(text).to_bytes(4, "little") + text + b"\0"


def layer_data(bypass=False):
    """What the plug-in's VST3 layer appends to the plug-in's state: eight zero
    bytes, its own data (a value tree holding the host bypass), that data's
    size and its mark."""
    tree = b"JUCEPrivateData\0\x01\x01Bypass\0\x01\x01" + (b"\x02" if bypass else b"\x03") + b"\x00"
    return bytes(8) + tree + len(tree).to_bytes(8, "little") + b"JUCEPrivateData"


def hosted_state(plugin_state, layer=b""):
    """A hosted VST3 plug-in's state file, as the framework's hosting stores it."""
    return vc2(b"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VST3PluginState><IComponent>"
               + juce_base64(plugin_state + layer).encode() + b"</IComponent></VST3PluginState>")


def snapshot(params):
    """A slot snapshot holding these parameter values."""
    return vc2(("<tramloParams>%s</tramloParams>" % "".join(
        '<PARAM id="%s" value="%s"/>' % item for item in params.items())).encode())


def plugin_state(state_a, state_b, root="tramloState"):
    """The plug-in's own host state with these two slot texts."""
    return vc2(('<%s isStateA="1" uiShortcutsEnabled="1" globalBypassOn="0" pluginVersion="1.0.0">'
                '<STATE_A>%s</STATE_A><STATE_B>%s</STATE_B><UI presetAPath="User/Quiet" presetBPath="User/Quiet"/>'
                '</%s>' % (root, state_a, state_b, root)).encode())


def case_deep_state(tool):
    source = os.path.join(tool.home, "in.wav")
    write_wav(source, 1, 48000, 4800)

    # 200,000 nested elements, 1.4 MB: the framework's reader would recurse
    # 200,000 levels deep. The tool reads no state nested deeper than 4 levels.
    deep = os.path.join(tool.home, "deep.state")
    with open(deep, "wb") as f:
        f.write(vc2(b"<a>" * 200000 + b"</a>" * 200000))
    tool.expect_error(1, r"the state file .*deep\.state was refused: its XML nests elements deeper than 4 levels",
                      "render", tool.bundle, source, "out.wav", "--state", deep)
    check(not os.path.exists(os.path.join(tool.home, "out.wav")), "no output for a refused state")

    # A well-formed state still restores (here one that carries a preset's bytes).
    plain = os.path.join(tool.home, "plain.wav")
    check(tool.run("render", tool.bundle, source, plain, "--set", "clipMode=OFF").returncode == 0, "plain render")
    quiet = os.path.join(tool.home, "quiet.state")
    with open(quiet, "wb") as f:
        f.write(hosted_state(b'<tramloParams><PARAM id="outputGain" value="-12"/></tramloParams>\n'))
    target = os.path.join(tool.home, "quiet.wav")
    done = tool.run("render", tool.bundle, source, target, "--state", quiet, "--set", "clipMode=OFF")
    check(done.returncode == 0, "a well-formed state renders")
    if os.path.exists(target):
        check(peak_db(target) < peak_db(plain) - 6.0, "the state's -12 dB output gain is heard")


def case_state_files(tool):
    source = os.path.join(tool.home, "in.wav")
    write_wav(source, 1, 48000, 4800)
    plain = os.path.join(tool.home, "plain.wav")
    check(tool.run("render", tool.bundle, source, plain, "--set", "clipMode=OFF").returncode == 0, "plain render")

    quiet = juce_base64(snapshot({"outputGain": "-12", "clipMode": "0"}))
    good = plugin_state(quiet, quiet)
    preset = b'<tramloParams><PARAM id="outputGain" value="-12"/></tramloParams>\n'

    def state_file(name, data):
        path = os.path.join(tool.home, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    # Everything a host or the plug-in's VST3 layer drops, and every state the
    # plug-in refuses: the render stops with the reason, and writes nothing.
    for name, data, reason in [
        ("raw-preset.kex", preset, r"it does not begin with the framework's \"VC2!\" mark, so a host drops it"),
        ("raw-state.state", good, r"it holds no IComponent element"),
        ("cut.state", vc2(b"<VST3PluginState><IComponent>"), r"its XML is not well-formed \(line 1, column \d+: "),
        ("doctype.state", vc2(b'<!DOCTYPE a [<!ENTITY e "x">]><VST3PluginState/>'), r"its XML declares a document type"),
        ("no-component.state", vc2(b"<VST3PluginState><IEditController>0.</IEditController></VST3PluginState>"),
         r"it holds no IComponent element"),
        ("bad-text.state", vc2(b"<VST3PluginState><IComponent>12.abc</IComponent></VST3PluginState>"),
         r"its IComponent text is not the framework's 6-bit text of a block"),
        ("layer-only.state", hosted_state(b"", layer_data()), r"it holds no plug-in state"),
        ("damaged-layer.state", hosted_state(good + bytes(8) + (1 << 40).to_bytes(8, "little") + b"JUCEPrivateData"),
         r"the VST3 layer's data at the end of its component state is damaged"),
        ("foreign-root.state", hosted_state(plugin_state(quiet, quiet, root="otherState"), layer_data()),
         r"the plug-in ignores the state inside: its root element is <otherState>, not <tramloState>"),
        ("bare-snapshot.state", hosted_state(snapshot({"outputGain": "-12"}), layer_data()),
         r"its root element is <tramloParams>, not <tramloState>"),
        ("two-corrupt-slots.state", hosted_state(plugin_state("12.abc", juce_base64(b"VC2!" + bytes(12))), layer_data()),
         r"neither STATE_A nor STATE_B holds a snapshot it can apply"),
        ("bad-magic.state", hosted_state(b"VC3!" + good[4:], layer_data()),
         r"no \"VC2!\" mark, so the plug-in reads it as a preset file's bytes, and it is no valid tramlo preset"),
        ("bad-length.state", hosted_state(good[:4] + len(good).to_bytes(4, "little") + good[8:], layer_data()),
         r"the plug-in cannot read the state inside"),
        ("zero-length.state", hosted_state(good[:4] + bytes(4) + good[8:], layer_data()), r"the plug-in cannot read the state inside"),
        ("broken-preset.state", hosted_state(b'<tramloParams><PARAM id="push" value="lots"/></tramloParams>'),
         r"it is no valid tramlo preset"),
        ("large-preset.state", hosted_state(preset[:-16] + b" " * (4 << 20) + preset[-16:]), r"it is no valid tramlo preset"),
    ]:
        path = state_file(name, data)
        tool.expect_error(1, r"^tramlo-host: the state file .*/%s was refused: .*%s" % (re.escape(name), reason),
                          "render", tool.bundle, source, "out.wav", "--state", path)
    check(not os.path.exists(os.path.join(tool.home, "out.wav")), "no output for a refused state")

    # What the plug-in takes renders with its values: its own state (with the
    # VST3 layer's data, as a host stores it), one whose STATE_B is damaged
    # (B becomes a copy of A), a preset's bytes, and a document as the
    # framework's hosting reads it whatever the names' letter case: any root,
    # its first IComponent child, white space around the text, the rest unread.
    for name, data in [
        ("good.state", hosted_state(good, layer_data())),
        ("letter-case.state", vc2(b"<state><IEditController>0.</IEditController><icomponent>\n  "
                                  + juce_base64(good + layer_data()).encode()
                                  + b"\n</icomponent><IComponent>12.abc</IComponent></state>")),
        ("one-slot.state", hosted_state(plugin_state(quiet, "12.abc"), layer_data())),
        ("preset.state", hosted_state(preset, layer_data())),
    ]:
        target = os.path.join(tool.home, name + ".wav")
        done = tool.run("render", tool.bundle, source, target, "--state", state_file(name, data), "--set", "clipMode=OFF")
        check(done.returncode == 0, "%s renders" % name)
        check(re.search(r"state\s+.*/%s$" % re.escape(name), done.stdout, re.M) is not None, "%s is reported" % name)
        if os.path.exists(target):
            check(peak_db(target) < peak_db(plain) - 6.0, "%s: its -12 dB output gain is heard" % name)


def write_ir(path, frames, taps):
    """A mono 16-bit IR at 48 kHz: silence with these (position, value) taps."""
    data = bytearray(frames * 2)
    for position, value in taps:
        data[2 * position:2 * position + 2] = value.to_bytes(2, "little", signed=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(bytes(data))


def case_user_ir_preset(tool):
    user = os.path.join(tool.home, ".config", "Kestrix", "tramloCab", "Presets", "User")
    os.makedirs(user, exist_ok=True)
    ir = os.path.join(tool.home, "irs", "two taps.wav")
    os.makedirs(os.path.dirname(ir))
    write_ir(ir, 2400, [(0, 30000), (480, -15000)])

    # Cab 1 alone, no EQ, no clipping: what comes out is the IR itself.
    params = ('<PARAM id="cab2On" value="0"/><PARAM id="clipMode" value="0"/><PARAM id="cabEqBypass" value="1"/>'
              '<PARAM id="shortRoomMix" value="0"/><PARAM id="push" value="0"/><PARAM id="size" value="0"/>')
    def preset(name, cab1):
        with open(os.path.join(user, name + ".kex"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<tramloParams>%s<USER_CABS>%s<CAB slot="2" selected="0"/>'
                    '</USER_CABS></tramloParams>\n' % (params, cab1))
    preset("Two Taps", '<CAB slot="1" selected="1"><IR path="%s"/></CAB>' % ir)
    preset("Factory Cab", '<CAB slot="1" selected="0"/>')
    preset("Zero", '<CAB slot="1" selected="1"><IR path="/dev/zero"/></CAB>')
    preset("Gone", '<CAB slot="1" selected="1"><IR path="%s"/></CAB>' % os.path.join(tool.home, "irs", "gone.wav"))
    # A rate of 0xFFFFFFFF and 0x80000000 bytes a second with 100-bit samples:
    # the reader's INT_MIN / -1 ended the host on its user IR thread.
    impossible = os.path.join(tool.home, "irs", "impossible rate.wav")
    wav_of_fields(impossible, 1, 1, 0xFFFFFFFF, 0x80000000, 100, bytes(range(200)))
    preset("Impossible Rate", '<CAB slot="1" selected="1"><IR path="%s"/></CAB>' % impossible)

    source = os.path.join(tool.home, "click.wav")
    write_clicks(source, 24000, 4800, step=100000)  # one click at 0.1 s

    said = {}  # what each render wrote to stderr

    def render(name, *options):
        target = os.path.join(tool.home, name + ".wav")
        done = tool.run("render", tool.bundle, source, target, "--preset", "User/" + name, "--tail", "0", *options)
        check(done.returncode == 0, "render with User/%s exits 0" % name)
        said[name] = done.stderr
        return samples24(read_frames(target))[0::2] if os.path.exists(target) else []

    taps = render("Two Taps")
    factory = render("Factory Cab")
    check(taps != factory, "the user IR is not the factory cab")
    heard = [(i, v) for i, v in enumerate(taps) if v != 0]
    check(len(heard) == 2 and heard[0][0] == 4800 and heard[1][0] == 5280
          and abs(2 * heard[1][1] + heard[0][1]) <= 8,
          "the click comes out as the IR: two taps 480 samples apart, the second -0.5 times the first: %s" % heard[:6])

    # A user IR that has gone: the plug-in falls back to the factory cab once
    # its load has failed, and that happens before --set, which stays.
    check(render("Gone", "--set", "cab1Index=5") == render("Factory Cab", "--set", "cab1Index=5"),
          "a missing user IR falls back to the factory cab before --set cab1Index=5 is applied")
    # An IR file the reader refuses plays as a missing one.
    check(render("Impossible Rate") == factory, "a user IR of an impossible rate falls back to the factory cab")

    # What the plug-in's editor would say of the IRs goes to stderr, and the
    # render is made: through a preset (render and demo) and a host state.
    gone_cab = ('1 IR from this session is missing on this computer (e.g. "gone.wav"). '
                'CAB 1 is back on AGATE I.')
    gone_state = os.path.join(tool.home, "gone.state")
    gone_snapshot = juce_base64(vc2(('<tramloParams><USER_CABS><CAB slot="1" selected="1"><IR path="%s"/></CAB>'
                                     '<CAB slot="2" selected="0"/></USER_CABS></tramloParams>'
                                     % os.path.join(tool.home, "irs", "gone.wav")).encode()))
    with open(gone_state, "wb") as f:
        f.write(hosted_state(plugin_state(gone_snapshot, gone_snapshot), layer_data()))
    demo = tool.run("demo", tool.bundle, os.path.join(tool.home, "demo.wav"), "--preset", "User/Gone", "--tail", "0")
    restored = tool.run("render", tool.bundle, source, os.path.join(tool.home, "state.wav"), "--state", gone_state)
    for what, stderr, status, expected in [
        ("render --preset User/Gone", said.get("Gone"), 0, [gone_cab]),
        ("demo --preset User/Gone", demo.stderr, demo.returncode, [gone_cab]),
        ("render --state gone.state", restored.stderr, restored.returncode, [gone_cab]),
        ("render --preset \"User/Impossible Rate\"", said.get("Impossible Rate"), 0,
         ['1 IR from this session is missing or can\'t be read (e.g. "impossible rate.wav"). CAB 1 is back on AGATE I.']),
        ("render --preset \"User/Two Taps\"", said.get("Two Taps"), 0, []),
        ("render --preset \"User/Factory Cab\"", said.get("Factory Cab"), 0, []),
    ]:
        check(status == 0, "%s exits 0" % what)
        check(stderr == "".join("tramlo-host: user IRs: %s\n" % line for line in expected),
              "%s: stderr has the plug-in's user-IR messages %s, got %r" % (what, expected, stderr))
    check(os.path.exists(os.path.join(tool.home, "demo.wav")) and os.path.exists(os.path.join(tool.home, "state.wav")),
          "the demo and the render with the state are written")

    tool.expect_error(1, r"preset 'User/Zero' was refused", "render", tool.bundle, source, "zero.wav",
                      "--preset", "User/Zero")
    check(not os.path.exists(os.path.join(tool.home, "zero.wav")), "no output for a refused preset")


def case_cab_names(tool):
    done = tool.run("info", tool.bundle)
    check(done.returncode == 0, "info exits 0")
    check(re.search(r"^\s+6\s+cab1Index\s.*\s1\s+0\.0000\s+AGATE I\b", done.stdout, re.M) is not None,
          "cab1Index's default cab is named")
    check(re.search(r"^\s+7\s+cab2Index\s.*\s10\s+0\.3750\s+DIAMOND I\b", done.stdout, re.M) is not None,
          "cab2Index's default cab is named")
    listed = dict((int(n), name.strip()) for n, name in
                  re.findall(r"(\d+)  ([A-Z]+ I{1,3})\b", done.stdout.split("factory cabs:", 1)[-1]))
    check(sorted(listed) == list(range(1, 26)), "25 numbered cabs listed, got %s" % sorted(listed))
    check(listed.get(1) == "AGATE I" and listed.get(2) == "AGATE II" and listed.get(25) == "TOPAZ I", "in table order")

    source = os.path.join(tool.home, "in.wav")
    write_wav(source, 1, 48000, 4800)
    by_number = os.path.join(tool.home, "by-number.wav")
    check(tool.run("render", tool.bundle, source, by_number, "--set", "cab1Index=2").returncode == 0, "by number")
    for name in ("AGATE II", "agate ii"):
        by_name = os.path.join(tool.home, "by-name.wav")
        done = tool.run("render", tool.bundle, source, by_name, "--set", "cab1Index=" + name)
        check(done.returncode == 0, "--set cab1Index=%s exits 0" % name)
        check("cab1Index = 2 (AGATE II)" in done.stdout, "the cab is reported by number and name")
        check(os.path.exists(by_name) and read_frames(by_name) == read_frames(by_number), "a name is its number")
    tool.expect_error(2, r"cab2Index takes a cab number from 1 to 25 or a factory cab name from \"AGATE I\" to "
                         r"\"TOPAZ I\" \('tramlo-host info BUNDLE' lists them\), not 'ONYX I'",
                      "render", tool.bundle, source, "out.wav", "--set", "cab2Index=ONYX I")


CASES = {
    "bad-input": case_bad_input,
    "tail": case_tail,
    "preroll": case_preroll,
    "presets": case_presets,
    "deep-state": case_deep_state,
    "state-files": case_state_files,
    "user-ir-preset": case_user_ir_preset,
    "cab-names": case_cab_names,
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
