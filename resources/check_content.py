#!/usr/bin/python3
"""Checks the generated content in DIR against what the plug-in relies on.

    check_content.py DIR

The expectations are written out here on purpose rather than taken from
generate.py, so an edit of the generator that breaks a file is caught.
Exits non-zero and names every fault found."""

import math
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib
from decimal import Decimal

IRS = [
    ("AGATE I", 16579), ("AGATE II", 10751), ("AGATE III", 16579),
    ("BERYL I", 16579), ("BERYL II", 16133), ("BERYL III", 9173),
    ("CORAL I", 22050), ("CORAL II", 8820), ("CORAL III", 9173),
    ("DIAMOND I", 22050), ("DIAMOND II", 9173), ("DIAMOND III", 8821),
    ("GARNET I", 10475), ("GARNET II", 22050), ("GARNET III", 9173),
    ("JADE I", 16579), ("JADE II", 10751), ("JADE III", 16579),
    ("OPAL I", 22048), ("OPAL II", 8820), ("QUARTZ I", 8820), ("QUARTZ II", 22004),
    ("RUBY I", 8820), ("RUBY II", 22050), ("TOPAZ I", 8820),
]

PRESETS = [
    "Agate Sludge", "Bedroom Hero", "Beryl Hammer", "Beryl Plated Crunch", "Beryl Waves",
    "Cab Ride Home", "Cab Sav", "Chicken Pickin'", "Chug Life", "Coral Reef Blues", "Default",
    "Diamond Block Party", "Diamond Gates", "Diamond Signals", "Djent Lemonade", "Fizz Buster",
    "Garage Days", "Garnet Doom", "Garnet Glow", "Garnet Tower Clean", "Indie Sparkle",
    "Jade Hour", "Lead Me On", "Load Bearing Riffs", "Mud Be Gone", "Palm Mute Paradise",
    "Small Room Big Dreams", "Stadium Sized", "Sunday Morning Clean", "Tight Like Skinny Jeans",
    "Two Cabs Are Better Than One",
]

# id, low, high, step, default
PARAMS = [
    ("bypassOn", 0, 1, "1", "0"), ("outputGain", -24, 24, "0.1", "0"),
    ("clipMode", 0, 2, "1", "1"), ("monoStereoMode", 0, 1, "1", "0"),
    ("push", 0, 100, "1", "0"), ("size", 0, 100, "1", "0"),
    ("cab1Index", 1, 25, "1", "1"), ("cab2Index", 1, 25, "1", "10"),
    ("cab1On", 0, 1, "1", "1"), ("cab1PhaseFlip", 0, 1, "1", "0"),
    ("cab1Vol", -60, 10, "0.1", "0"), ("cab1Delay", 0, 2, "0.001", "0"),
    ("cab2On", 0, 1, "1", "1"), ("cab2PhaseFlip", 0, 1, "1", "0"),
    ("cab2Vol", -60, 10, "0.1", "0"), ("cab2Delay", 0, 2, "0.001", "0"),
    ("cabBlend", 0, 1, "0.01", "0"), ("shortRoomMix", 0, 1, "0.01", "0"),
    ("unmudOn", 0, 1, "1", "0"), ("unmudThresh", -48, 0, "0.1", "-6"),
    ("cabEqHPF", 0, 20000, "1", "80"), ("cabEqLPF", 10, 20001, "1", "9000"),
    ("eq60", -12, 12, "0.1", "0"), ("eq125", -12, 12, "0.1", "0"),
    ("eq250", -12, 12, "0.1", "0"), ("eq500", -12, 12, "0.1", "0"),
    ("eq1k", -12, 12, "0.1", "0"), ("eq2k", -12, 12, "0.1", "0"),
    ("eq4k", -12, 12, "0.1", "0"), ("eq8k", -12, 12, "0.1", "0"),
    ("cabEqBypass", 0, 1, "1", "1"),
]

KNOBS = [("PHAT_KNOB_BLACK.png", 128), ("PHAT_Knob_White.png", 128),
         ("PHAT_KNOB_BLUE.png", 256), ("PHAT_KNOB_GREEN.png", 256),
         ("PHAT_KNOB_PINK.png", 256), ("PHAT_KNOB_YELLOW.png", 256)]

SR = 44100
faults = []


def fault(msg):
    faults.append(msg)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# --- impulse responses ------------------------------------------------------

def band_power(x, freqs):
    """Mean power of the DFT of x at the given frequencies (Goertzel)."""
    total = 0.0
    for f in freqs:
        coeff = 2.0 * math.cos(2.0 * math.pi * f / SR)
        s1 = s2 = 0.0
        for v in x:
            s1, s2 = v + coeff * s1 - s2, s1
        total += s1 * s1 + s2 * s2 - coeff * s1 * s2
    return total / len(freqs)


def check_wav(path, name, n):
    data = read(path)
    size = 44 + 3 * n + (3 * n) % 2
    if len(data) != size:
        fault(f"{name}: {len(data)} bytes, expected {size}")
        return None
    riff, riff_size, wave = struct.unpack("<4sI4s", data[:12])
    fmt_id, fmt_size, tag, chans, rate, byte_rate, align, bits = \
        struct.unpack("<4sIHHIIHH", data[12:36])
    data_id, data_size = struct.unpack("<4sI", data[36:44])
    got = (riff, riff_size, wave, fmt_id, fmt_size, tag, chans, rate, byte_rate, align,
           bits, data_id, data_size)
    want = (b"RIFF", size - 8, b"WAVE", b"fmt ", 16, 1, 1, 44100, 132300, 3, 24,
            b"data", 3 * n)
    if got != want:
        fault(f"{name}: header {got} != {want}")
        return None
    if len(data) > 44 + 3 * n and data[-1] != 0:
        fault(f"{name}: pad byte is not zero")
    pcm = data[44:44 + 3 * n]
    x = [int.from_bytes(pcm[i:i + 3], "little", signed=True) / 8388608.0
         for i in range(0, 3 * n, 3)]
    if abs(x[0]) < 1.2e-4 or abs(x[-1]) < 1.2e-4:
        fault(f"{name}: first/last sample {x[0]:.2e}/{x[-1]:.2e} would be trimmed")
    peak_at = max(range(n), key=lambda i: abs(x[i]))
    peak = abs(x[peak_at])
    if not 0.4 <= peak <= 0.95:
        fault(f"{name}: peak {peak:.3f} outside 0.4..0.95")
    if abs(sum(x) / n) > 1e-3:
        fault(f"{name}: DC offset {sum(x) / n:.2e}")
    # a cabinet, not noise: the response starts within the first 60 samples,
    # its energy is packed into the first 20 ms ...
    onset = next(i for i, v in enumerate(x) if abs(v) >= 0.1 * peak)
    if onset > 60:
        fault(f"{name}: response starts at sample {onset}")
    energy = [v * v for v in x]
    early = sum(energy[onset:onset + int(0.020 * SR)])
    if early < 0.9 * sum(energy):
        fault(f"{name}: only {100 * early / sum(energy):.1f}% of the energy in the first 20 ms")
    # ... and it is band-limited to the guitar range
    head = x[onset:onset + 4096]
    body = band_power(head, [150, 300, 600, 1000, 1500, 2200, 3000])
    highs = band_power(head, [11000, 12500, 14000, 15500])
    lows = band_power(head, [22, 26, 30])
    if body < 100.0 * highs:
        fault(f"{name}: 11-16 kHz only {10 * math.log10(body / highs):.1f} dB below the mids")
    if body < 10.0 * lows:
        fault(f"{name}: 22-30 Hz only {10 * math.log10(body / lows):.1f} dB below the mids")
    return onset, x[peak_at] < 0


# --- presets --------------------------------------------------------------

NUMBER = re.compile(r"-?(0|[1-9][0-9]*)(\.[0-9]*[1-9])?")


def check_preset(path, name):
    data = read(path)
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        fault(f"{name}: not XML ({e})")
        return None
    if root.tag != "tramloParams":
        fault(f"{name}: root element <{root.tag}>")
    values = {}
    ids = []
    for el in root:
        ids.append(el.get("id"))
        values[el.get("id")] = el.get("value")
        if el.tag != "PARAM" or sorted(el.attrib) != ["id", "value"]:
            fault(f"{name}: unexpected element {el.tag} {el.attrib}")
    if ids != [p[0] for p in PARAMS]:
        fault(f"{name}: parameter ids {ids}")
        return None
    for pid, lo, hi, step, _ in PARAMS:
        text = values[pid]
        if not NUMBER.fullmatch(text) or text == "-0":
            fault(f"{name}: {pid}='{text}' is not a plain shortest number")
            continue
        v = Decimal(text)
        if not Decimal(lo) <= v <= Decimal(hi) or v % Decimal(step) != 0:
            fault(f"{name}: {pid}={text} outside {lo}..{hi} or off the {step} grid")
    if values["cabEqHPF"] not in ("0",) and Decimal(values["cabEqHPF"]) < 10:
        fault(f"{name}: cabEqHPF {values['cabEqHPF']} is neither off nor 10..20000")
    if values["bypassOn"] != "0":
        fault(f"{name}: bypassOn is on")
    expected = ('<?xml version="1.0" encoding="UTF-8"?>\n\n<tramloParams>\n'
                + "".join(f'  <PARAM id="{pid}" value="{values[pid]}"/>\n' for pid, *_ in PARAMS)
                + "</tramloParams>\n").encode("utf-8")
    if data != expected:
        fault(f"{name}: not in the exact preset layout")
    return values


# --- images ---------------------------------------------------------------

def decode_png(path, name):
    try:
        return _decode_png(path, name)
    except (OSError, zlib.error, struct.error, ValueError, IndexError) as e:
        fault(f"{name}: unreadable PNG ({e})")
        return None


def _decode_png(path, name):
    data = read(path)
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fault(f"{name}: not a PNG")
        return None
    pos, kinds, idat, ihdr = 8, [], b"", None
    while pos < len(data):
        length, = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            fault(f"{name}: bad CRC in {kind!r}")
        kinds.append(kind)
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if kinds[0] != b"IHDR" or kinds[-1] != b"IEND" or \
            any(k not in (b"IHDR", b"IDAT", b"IEND") for k in kinds):
        fault(f"{name}: chunks {kinds}")
        return None
    w, h, depth, ctype, comp, filt, interlace = ihdr
    if (depth, ctype, comp, filt, interlace) != (8, 6, 0, 0, 0):
        fault(f"{name}: not 8-bit non-interlaced RGBA: {ihdr}")
        return None
    raw = zlib.decompress(idat)
    if len(raw) != h * (4 * w + 1):
        fault(f"{name}: {len(raw)} bytes of image data for {w}x{h}")
        return None
    rows, prev = [], bytearray(4 * w)
    for y in range(h):
        ftype = raw[y * (4 * w + 1)]
        line = bytearray(raw[y * (4 * w + 1) + 1:(y + 1) * (4 * w + 1)])
        for i in range(4 * w):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + pred) & 255
            elif ftype != 0:
                fault(f"{name}: bad filter type {ftype}")
                return None
        rows.append(line)
        prev = line
    return w, h, rows


def alpha(img, x, y):
    return img[2][y][4 * x + 3]


def check_images(out):
    for fname, size in KNOBS:
        img = decode_png(f"{out}/{fname}", fname)
        if img is None:
            continue
        if img[:2] != (size, size):
            fault(f"{fname}: {img[0]}x{img[1]}, expected {size}x{size}")
            continue
        corners = [alpha(img, x, y) for x in (0, size - 1) for y in (0, size - 1)]
        if any(corners):
            fault(f"{fname}: corners are not transparent")
        if alpha(img, size // 2, size // 2) != 255:
            fault(f"{fname}: the knob's centre is not opaque")
        partial = sum(1 for y in range(size) for x in range(size)
                      if 0 < alpha(img, x, y) < 255)
        if partial < size:
            fault(f"{fname}: edges are not anti-aliased")
    img = decode_png(f"{out}/TRAMLO_LOGO.png", "TRAMLO_LOGO.png")
    if img is not None:
        if img[:2] != (208, 80):
            fault(f"TRAMLO_LOGO.png: {img[0]}x{img[1]}, expected 208x80")
        elif alpha(img, 0, 0) or not any(alpha(img, x, 40) == 255 for x in range(208)):
            fault("TRAMLO_LOGO.png: not a mark on a transparent background")

    try:
        root = ET.fromstring(read(f"{out}/TRAMLO_WORDMARK.svg"))
    except (OSError, ET.ParseError) as e:
        fault(f"TRAMLO_WORDMARK.svg: {e}")
        return
    ns = "{http://www.w3.org/2000/svg}"
    if root.tag != ns + "svg" or root.get("viewBox", "").split() != ["0", "0", "112.79", "31.16"]:
        fault("TRAMLO_WORDMARK.svg: root is not an <svg> with the view box 0 0 112.79 31.16")
    paths = list(root)
    if not paths or any(p.tag != ns + "path" or not p.get("d") or len(p) for p in paths):
        fault("TRAMLO_WORDMARK.svg: holds something other than <path> elements")
    if len(paths) != 5:
        fault(f"TRAMLO_WORDMARK.svg: {len(paths)} paths, expected 5")
    if any(p.tag == ns + "path" and p.get("fill", "").upper() != "#EAA0CF" for p in paths):
        fault("TRAMLO_WORDMARK.svg: a path is not filled #EAA0CF")


def main(argv):
    if len(argv) != 1:
        sys.stderr.write("usage: check_content.py DIR\n")
        return 2
    out = argv[0]
    checked = 0
    alignments = []
    for name, n in IRS:
        try:
            r = check_wav(f"{out}/{name}.wav", name, n)
        except OSError as e:
            fault(f"{name}: {e}")
            r = None
        if r:
            alignments.append(r)
        checked += 1
    # the alignment feature needs material: spread onsets, both polarities
    if len(alignments) == len(IRS):
        onsets = [a[0] for a in alignments]
        if max(onsets) - min(onsets) < 30 or len({a[1] for a in alignments}) != 2:
            fault("IRs: onsets or polarities do not vary across the set")
    presets = {}
    for name in PRESETS:
        try:
            presets[name] = check_preset(f"{out}/{name}.kex", name)
        except OSError as e:
            fault(f"{name}: {e}")
        checked += 1
    default = presets.get("Default")
    if default is not None:
        want = {p[0]: p[4] for p in PARAMS}
        for pid, value in want.items():
            if default[pid] != value:
                fault(f"Default: {pid}={default[pid]}, expected {value}")
        if len(read(f"{out}/Default.kex")) != 1150:
            fault("Default: not 1150 bytes")
        for name, values in presets.items():
            if name != "Default" and values == default:
                fault(f"{name}: same as Default")
    check_images(out)
    checked += len(KNOBS) + 2
    failed = len(faults)
    for msg in faults:
        print("FAIL " + msg)
    print(f"content: {checked} files checked, {failed} faults")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
