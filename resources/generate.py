#!/usr/bin/python3
"""Generates tramlo's built-in content: the factory cabinet impulse responses,
the factory presets, the knob images, the logo and the wordmark.

    generate.py --out DIR        write every file into DIR (created if needed)
    generate.py [--out DIR] --report
                                 print an analysis of every impulse response

Everything is computed from fixed numbers and fixed seeds with the standard
library only, so two runs give byte-identical files.  It runs at configure
time, so the generation path is kept fast; the report is allowed to be slow.
"""

import argparse
import math
import os
import random
import struct
import sys
import zlib
from array import array
from decimal import Decimal

SAMPLE_RATE = 44100
FULL_SCALE_24 = 8388608          # decoded sample = integer / 2^23
MAX_24 = FULL_SCALE_24 - 1
MIN_24 = -FULL_SCALE_24

# ---------------------------------------------------------------------------
# Factory cabinets
# ---------------------------------------------------------------------------

# (name, sample count), in the order of the cabinet selector.
FACTORY_IRS = [
    ("AGATE I", 16579), ("AGATE II", 10751), ("AGATE III", 16579),
    ("BERYL I", 16579), ("BERYL II", 16133), ("BERYL III", 9173),
    ("CORAL I", 22050), ("CORAL II", 8820), ("CORAL III", 9173),
    ("DIAMOND I", 22050), ("DIAMOND II", 9173), ("DIAMOND III", 8821),
    ("GARNET I", 10475), ("GARNET II", 22050), ("GARNET III", 9173),
    ("JADE I", 16579), ("JADE II", 10751), ("JADE III", 16579),
    ("OPAL I", 22048), ("OPAL II", 8820),
    ("QUARTZ I", 8820), ("QUARTZ II", 22004),
    ("RUBY I", 8820), ("RUBY II", 22050),
    ("TOPAZ I", 8820),
]

# Samples of silence-level floor before the cone moves, and the polarity of
# the capture, per cabinet (same order).  Spread on purpose: the plug-in's
# alignment has to find both.
ONSETS = [0, 12, 27, 5, 40, 18, 3, 33, 9, 0, 22, 14, 37,
          6, 25, 2, 30, 11, 19, 40, 8, 16, 1, 35, 21]
INVERTED = {2, 5, 8, 11, 13, 17, 20, 24}

# The voice of each cabinet family.  Frequencies in Hz, gains in dB.
#   hp       (corner, Q) of the enclosure's high-pass; Q > 0.7 gives the bump
#   bump     (freq, gain, Q) of the low resonance
#   lp       corner of the cone's top-end roll-off, lp_q its sharpness
#   eq       (freq, gain, Q) peaks and dips: mid push/scoop, presence, breakup
#   notches  (freq, depth, Q) narrow cancellations
#   shelf    high shelf above 2.5 kHz (dark < 0 < bright)
#   tex      amount of cone-breakup grain
#   refl     (delay ms, gain) early reflections between cone, grille and mic
#   tau      decay time constant of the body of the response, ms
FAMILIES = {
    # Dark, loose, vintage 4x12: heavy low bump, warm upper mids, soft top.
    "AGATE": dict(hp=(92, 1.35), bump=(100, 3.0, 1.4), lp=5000, lp_q=1.05,
                  eq=[(700, 2.0, 0.9), (2100, 4.0, 2.2), (3300, 2.5, 3.0)],
                  notches=[(1350, -5.0, 4.0), (4300, -9.0, 5.0)],
                  shelf=-2.0, tex=0.07, refl=[(0.9, 0.16)], tau=11.0),
    # Bright, tight, modern 4x12: scooped mids, strong presence.
    "BERYL": dict(hp=(98, 1.05), bump=(118, 3.5, 1.6), lp=5700, lp_q=1.15,
                  eq=[(480, -3.5, 0.8), (1600, 1.5, 2.0), (3200, 4.5, 2.4)],
                  notches=[(2400, -5.0, 5.0), (4800, -7.0, 4.5)],
                  shelf=0.5, tex=0.06, refl=[(0.6, 0.12)], tau=8.0),
    # Warm 2x12 with a singing upper-mid push and rounded highs.
    "CORAL": dict(hp=(88, 1.2), bump=(104, 3.0, 1.5), lp=4900, lp_q=0.95,
                  eq=[(1400, 3.5, 1.2), (2700, 3.0, 2.5), (380, -1.5, 1.0)],
                  notches=[(3800, -6.0, 4.0), (900, -3.0, 5.0)],
                  shelf=-1.0, tex=0.05, refl=[(1.1, 0.14)], tau=10.0),
    # Glassy, tight 2x12: high presence, lean low mids.
    "DIAMOND": dict(hp=(105, 1.1), bump=(125, 2.0, 1.7), lp=6000, lp_q=1.2,
                    eq=[(700, -2.0, 1.0), (2400, 2.5, 2.0), (3900, 5.0, 2.6)],
                    notches=[(1700, -4.0, 5.0), (5200, -6.0, 5.0)],
                    shelf=1.0, tex=0.05, refl=[(0.5, 0.10)], tau=7.0),
    # Huge, dark, oversized 4x12: deep bump, scooped mids, tamed top.
    "GARNET": dict(hp=(88, 1.5), bump=(90, 3.0, 1.8), lp=5000, lp_q=1.0,
                   eq=[(600, -3.0, 0.9), (2600, 5.0, 2.0), (1200, 1.5, 2.0)],
                   notches=[(3500, -6.0, 4.5), (4400, -5.0, 6.0)],
                   shelf=-1.5, tex=0.08, refl=[(1.3, 0.18)], tau=13.0),
    # Balanced open-back 1x12: little bump, open low mids, smooth presence.
    "JADE": dict(hp=(100, 0.85), bump=(115, 1.5, 1.2), lp=5200, lp_q=1.0,
                 eq=[(900, 1.5, 1.0), (2800, 4.0, 2.2), (190, -2.5, 2.0)],
                 notches=[(1900, -4.0, 5.0), (4600, -7.0, 5.0)],
                 shelf=0.0, tex=0.06, refl=[(0.8, 0.20), (2.1, 0.08)], tau=9.0),
    # Small vintage 1x10: lean lows, honky mids.
    "OPAL": dict(hp=(118, 1.0), bump=(135, 2.5, 1.5), lp=5000, lp_q=1.1,
                 eq=[(1100, 5.0, 1.1), (3000, 3.0, 2.5), (400, -1.0, 1.0)],
                 notches=[(2100, -5.0, 4.0), (4200, -8.0, 4.0)],
                 shelf=-0.5, tex=0.09, refl=[(0.7, 0.15)], tau=8.0),
    # Clean, extended 2x10: flat mids, open top.
    "QUARTZ": dict(hp=(95, 1.0), bump=(110, 2.0, 1.3), lp=5800, lp_q=1.05,
                   eq=[(3600, 3.5, 2.0), (1500, 1.0, 1.5), (600, -0.5, 1.0)],
                   notches=[(2500, -3.5, 6.0), (5000, -5.0, 5.0)],
                   shelf=1.0, tex=0.04, refl=[(0.55, 0.10)], tau=7.5),
    # Aggressive 4x12: pushed upper mids, sharp notch above the presence.
    "RUBY": dict(hp=(96, 1.2), bump=(106, 3.0, 1.5), lp=5900, lp_q=1.15,
                 eq=[(400, -2.0, 1.0), (1800, 5.0, 1.6), (2700, 5.0, 2.4)],
                 notches=[(4900, -10.0, 4.0), (1200, -3.0, 5.0)],
                 shelf=0.5, tex=0.07, refl=[(0.75, 0.14)], tau=9.0),
    # Deep 1x15-style: big low end, rounded mids, dark.
    "TOPAZ": dict(hp=(80, 1.4), bump=(88, 4.0, 1.5), lp=4400, lp_q=1.0,
                  eq=[(800, 2.0, 1.0), (2000, 2.5, 2.0), (300, -1.5, 1.2)],
                  notches=[(3100, -6.0, 4.0), (1500, -3.0, 5.0)],
                  shelf=-2.0, tex=0.06, refl=[(1.0, 0.15)], tau=12.0),
}


def _biquad_lowpass(f, q):
    w = 2.0 * math.pi * f / SAMPLE_RATE
    c, alpha = math.cos(w), math.sin(w) / (2.0 * q)
    return ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha)


def _biquad_highpass(f, q):
    w = 2.0 * math.pi * f / SAMPLE_RATE
    c, alpha = math.cos(w), math.sin(w) / (2.0 * q)
    return ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha)


def _biquad_peak(f, gain_db, q):
    w = 2.0 * math.pi * f / SAMPLE_RATE
    c, alpha = math.cos(w), math.sin(w) / (2.0 * q)
    a = 10.0 ** (gain_db / 40.0)
    return (1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a)


def _biquad_high_shelf(f, gain_db):
    w = 2.0 * math.pi * f / SAMPLE_RATE
    c, s = math.cos(w), math.sin(w)
    a = 10.0 ** (gain_db / 40.0)
    alpha = s / 2.0 * math.sqrt(2.0)
    k = 2.0 * math.sqrt(a) * alpha
    return (a * ((a + 1) + (a - 1) * c + k), -2 * a * ((a - 1) + (a + 1) * c),
            a * ((a + 1) + (a - 1) * c - k), (a + 1) - (a - 1) * c + k,
            2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - k)


def _run_biquad(coeffs, x):
    b0, b1, b2, a0, a1, a2 = coeffs
    b0, b1, b2, a1, a2 = b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0
    z1 = z2 = 0.0
    out = [0.0] * len(x)
    for i, v in enumerate(x):       # transposed direct form II
        y = b0 * v + z1
        z1 = b1 * v - a1 * y + z2
        z2 = b2 * v - a2 * y
        out[i] = y
    return out


def cabinet_voice(family, variant, rng):
    """The filter sections, excitation details and decay of one cabinet.

    Variant I is the mic close and on the cone's axis, II is off-axis
    towards the edge of the cone (darker, softer presence), III is pulled
    back from the grille (looser low end, more reflections)."""
    v = FAMILIES[family]

    def jit(x, amount):
        return x * (1.0 + amount * (2.0 * rng.random() - 1.0))

    def jit_db(g, amount):
        return g + amount * (2.0 * rng.random() - 1.0)

    hp_f, hp_q = v["hp"]
    bump_f, bump_g, bump_q = v["bump"]
    lp_f, lp_q = v["lp"], v["lp_q"]
    eq = list(v["eq"])
    notches = list(v["notches"])
    shelf = v["shelf"]
    tex = v["tex"]
    refl = list(v["refl"])
    tau = v["tau"]

    if variant == "I":
        lp_f *= 1.04
        shelf += 0.5
        eq = [(f, g + (1.0 if f > 2000 else 0.0), q) for f, g, q in eq]
    elif variant == "II":
        lp_f *= 0.9
        shelf -= 1.5
        bump_g -= 0.5
        eq = [(f * (0.92 if f > 2000 else 1.0), g - (1.5 if f > 2000 else 0.0), q)
              for f, g, q in eq]
        notches.append((jit(2900, 0.05), -4.0, 6.0))
        refl = [(d * 0.8, g * 0.7) for d, g in refl]
    else:
        bump_g += 1.5
        bump_f *= 0.95
        hp_q *= 1.1
        lp_f *= 0.95
        tau *= 1.35
        refl = [(d * 1.6, min(0.3, g * 1.6)) for d, g in refl] + [(jit(2.6, 0.2), -0.12)]

    hp_f = jit(hp_f, 0.03)
    sections = [
        _biquad_highpass(hp_f, hp_q),
        _biquad_highpass(hp_f * 0.9, 0.75),
        _biquad_peak(jit(bump_f, 0.03), jit_db(bump_g, 0.4), bump_q),
    ]
    for f, g, q in eq:
        sections.append(_biquad_peak(jit(f, 0.05), jit_db(g, 0.6), q))
    for f, g, q in notches:
        sections.append(_biquad_peak(jit(f, 0.05), jit_db(g, 0.8), q))
    sections.append(_biquad_high_shelf(2500.0, shelf))
    lp_f = jit(lp_f, 0.03)
    sections.append(_biquad_lowpass(lp_f * 1.12, lp_q))
    sections.append(_biquad_lowpass(lp_f * 1.3, 0.7))
    sections.append(_biquad_lowpass(min(lp_f * 1.7, 12000.0), 0.6))
    sections.append(_biquad_peak(min(lp_f * 2.0, 13000.0), -12.0, 2.0))
    return sections, tex, refl, tau


BODY_LENGTH = 4096     # samples in which the cone's response is computed


def make_ir(index):
    """One factory impulse response, as floats in [-1, 1]."""
    name, length = FACTORY_IRS[index]
    family, variant = name.split(" ")
    rng = random.Random(7919 * (index + 1))
    sections, tex, refl, tau = cabinet_voice(family, variant, rng)

    # Excitation: the cone's impulse, a short burst of breakup grain and the
    # early reflections.  Everything then passes through the cabinet's voice.
    x = [0.0] * BODY_LENGTH
    x[0] = 1.0
    grain_tau = 0.00045 * SAMPLE_RATE
    for k in range(1, int(0.004 * SAMPLE_RATE)):
        x[k] += tex * rng.gauss(0.0, 1.0) * math.exp(-k / grain_tau)
    for delay_ms, gain in refl:
        pos = delay_ms * 0.001 * SAMPLE_RATE
        k = int(pos)
        frac = pos - k
        x[k] += gain * (1.0 - frac)          # fractional delay, linear split
        x[k + 1] += gain * frac
    y = x
    for s in sections:
        y = _run_biquad(s, y)

    # The body of the response dies away: hold for a few ms, then an
    # exponential decay, and a smooth fade at the end of the computed span.
    hold = int(0.003 * SAMPLE_RATE)
    decay = 1.0 / (tau * 0.001 * SAMPLE_RATE)
    fade = 1024
    for i in range(hold, BODY_LENGTH):
        y[i] *= math.exp(-(i - hold) * decay)
    for i in range(BODY_LENGTH - fade, BODY_LENGTH):
        t = (BODY_LENGTH - i) / fade
        y[i] *= 0.5 - 0.5 * math.cos(math.pi * t)

    # Remove what little DC the decay window left behind, shaped like the
    # window so the result still starts from silence.
    mean = sum(y) / len(y)
    win_sum = 0.0
    for i in range(BODY_LENGTH):
        win_sum += math.exp(-i / (0.02 * SAMPLE_RATE))
    for i in range(BODY_LENGTH):
        y[i] -= mean * BODY_LENGTH / win_sum * math.exp(-i / (0.02 * SAMPLE_RATE))

    peak = max(abs(v) for v in y)
    target = 0.55 + 0.35 * rng.random()
    gain = target / peak
    if index in INVERTED:
        gain = -gain

    # The capture's noise floor: every sample carries a little of it, so the
    # files have no digital silence at either end.
    out = [0.0] * length
    noise = random.Random(104729 + index)
    for i in range(length):
        mag = 1.5e-4 + 2.3e-4 * noise.random()
        out[i] = mag if noise.random() < 0.5 else -mag
    onset = ONSETS[index]
    span = min(BODY_LENGTH, length - onset)
    for i in range(span):
        out[onset + i] += gain * y[i]
    return out


def quantize_24(samples):
    ints = []
    for v in samples:
        q = math.floor(v * FULL_SCALE_24 + 0.5)
        ints.append(MAX_24 if q > MAX_24 else MIN_24 if q < MIN_24 else q)
    # The first and last samples must stay above the plug-in's trimming
    # threshold whatever happened above.
    floor_lsb = 1100
    for i in (0, len(ints) - 1):
        if abs(ints[i]) < floor_lsb:
            ints[i] = -floor_lsb if ints[i] < 0 else floor_lsb
    return ints


def wav_bytes_24(ints):
    """Mono, 44.1 kHz, 24-bit PCM: a 16-byte fmt chunk, then the data."""
    n = len(ints)
    packed = array("i", ints)
    if sys.byteorder != "little":
        packed.byteswap()
    raw = packed.tobytes()
    data = bytearray(3 * n)
    data[0::3] = raw[0::4]
    data[1::3] = raw[1::4]
    data[2::3] = raw[2::4]
    pad = b"\x00" if len(data) % 2 else b""
    fmt = struct.pack("<HHIIHH", 1, 1, SAMPLE_RATE, SAMPLE_RATE * 3, 3, 24)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"data" + struct.pack("<I", len(data)) + bytes(data) + pad)
    return b"RIFF" + struct.pack("<I", len(body)) + body


# ---------------------------------------------------------------------------
# Factory presets
# ---------------------------------------------------------------------------

PARAM_IDS = [
    "bypassOn", "outputGain", "clipMode", "monoStereoMode", "push", "size",
    "cab1Index", "cab2Index", "cab1On", "cab1PhaseFlip", "cab1Vol", "cab1Delay",
    "cab2On", "cab2PhaseFlip", "cab2Vol", "cab2Delay", "cabBlend", "shortRoomMix",
    "unmudOn", "unmudThresh", "cabEqHPF", "cabEqLPF", "eq60", "eq125", "eq250",
    "eq500", "eq1k", "eq2k", "eq4k", "eq8k", "cabEqBypass",
]

# Value texts, so every number is exactly what is written in the file.
DEFAULT_PRESET = {
    "bypassOn": "0", "outputGain": "0", "clipMode": "1", "monoStereoMode": "0",
    "push": "0", "size": "0", "cab1Index": "1", "cab2Index": "10", "cab1On": "1",
    "cab1PhaseFlip": "0", "cab1Vol": "0", "cab1Delay": "0", "cab2On": "1",
    "cab2PhaseFlip": "0", "cab2Vol": "0", "cab2Delay": "0", "cabBlend": "0",
    "shortRoomMix": "0", "unmudOn": "0", "unmudThresh": "-6", "cabEqHPF": "80",
    "cabEqLPF": "9000", "eq60": "0", "eq125": "0", "eq250": "0", "eq500": "0",
    "eq1k": "0", "eq2k": "0", "eq4k": "0", "eq8k": "0", "cabEqBypass": "1",
}

# What differs from the default in each factory preset.
# clipMode: 0 off, 1 safe, 2 aggro.  cabBlend: 0 = all cab 1, 1 = all cab 2.
FACTORY_PRESETS = [
    ("Agate Sludge", dict(
        outputGain="-3", clipMode="2", push="70", size="20", cab1Index="3",
        cab2Index="1", cabBlend="0.3", cabEqHPF="40", cabEqLPF="6500",
        eq60="3", eq125="2.5", eq2k="-2", eq4k="-3", cabEqBypass="0")),
    ("Bedroom Hero", dict(
        outputGain="-6", monoStereoMode="1", push="35", size="15", cab1Index="16",
        cab2On="0", shortRoomMix="0.2", cabEqHPF="90", eq500="-1.5", eq2k="1",
        cabEqBypass="0")),
    ("Beryl Hammer", dict(
        outputGain="-4.5", clipMode="2", push="80", cab1Index="4", cab2Index="5",
        cabBlend="0.35", cabEqHPF="100", eq500="-3", eq4k="2", cabEqBypass="0")),
    ("Beryl Plated Crunch", dict(
        outputGain="-2", push="55", cab1Index="5", cab2On="0", cabEqLPF="8000",
        eq1k="2", eq2k="1.5", eq8k="-2", cabEqBypass="0")),
    ("Beryl Waves", dict(
        outputGain="-2", push="25", size="45", cab1Index="6", cab2Index="4",
        cab2PhaseFlip="1", cab2Vol="-3", cab2Delay="0.35", cabBlend="0.5",
        shortRoomMix="0.35")),
    ("Cab Ride Home", dict(
        push="25", size="30", cab1Index="7", cab2Index="19", cabBlend="0.4",
        shortRoomMix="0.25", eq250="1", eq4k="-1.5", cabEqBypass="0")),
    ("Cab Sav", dict(
        outputGain="-1", push="20", size="20", cab1Index="8", cab2Index="13",
        cabBlend="0.3", shortRoomMix="0.15", cabEqLPF="7000", eq125="2",
        eq500="1", eq8k="-3", cabEqBypass="0")),
    ("Chicken Pickin'", dict(
        push="10", cab1Index="21", cab2On="0", shortRoomMix="0.1", cabEqHPF="120",
        eq250="-2", eq2k="2.5", eq4k="3", cabEqBypass="0")),
    ("Chug Life", dict(
        outputGain="-4", clipMode="2", push="65", cab1Index="4", cab2Index="24",
        cabBlend="0.25", unmudOn="1", unmudThresh="-18", cabEqHPF="110",
        eq125="-2", eq250="-3", eq2k="2", cabEqBypass="0")),
    ("Coral Reef Blues", dict(
        push="30", size="35", cab1Index="7", cab2Index="9", cabBlend="0.3",
        shortRoomMix="0.3", eq1k="2", eq8k="-2.5", cabEqBypass="0")),
    ("Default", dict()),
    ("Diamond Block Party", dict(
        outputGain="-1.5", push="45", size="25", cab1Index="10", cab2Index="11",
        cabBlend="0.5", shortRoomMix="0.2", eq60="2", eq4k="2", cabEqBypass="0")),
    ("Diamond Gates", dict(
        outputGain="-3", clipMode="2", push="60", cab1Index="11", cab2Index="12",
        cabBlend="0.2", unmudOn="1", unmudThresh="-24", cabEqHPF="95")),
    ("Diamond Signals", dict(
        push="20", cab1Index="12", cab2On="0", shortRoomMix="0.15",
        eq2k="1.5", eq4k="2.5", eq8k="1", cabEqBypass="0")),
    ("Djent Lemonade", dict(
        outputGain="-5.5", clipMode="2", push="75", cab1Index="5", cab2Index="23",
        cabBlend="0.4", cab2Delay="0.125", unmudOn="1", unmudThresh="-15",
        cabEqHPF="140", cabEqLPF="8500", eq250="-3.5", eq500="-2", eq2k="3",
        cabEqBypass="0")),
    ("Fizz Buster", dict(
        push="40", cab1Index="22", cab2Index="2", cabBlend="0.25",
        cabEqLPF="5200", eq4k="-2", eq8k="-6", cabEqBypass="0")),
    ("Garage Days", dict(
        outputGain="-3", clipMode="2", push="50", size="35", cab1Index="20",
        cab2On="0", shortRoomMix="0.4", eq1k="2.5", cabEqBypass="0")),
    ("Garnet Doom", dict(
        outputGain="-6", clipMode="2", push="85", size="40", cab1Index="14",
        cab2Index="15", cabBlend="0.3", cabEqHPF="30", cabEqLPF="6000",
        eq60="4", eq125="3", eq1k="-2", eq8k="-4", cabEqBypass="0")),
    ("Garnet Glow", dict(
        push="30", size="25", cab1Index="13", cab2On="0", shortRoomMix="0.2",
        eq500="1.5", eq4k="-1", cabEqBypass="0")),
    ("Garnet Tower Clean", dict(
        push="5", size="55", cab1Index="15", cab2Index="13", cabBlend="0.35",
        shortRoomMix="0.3", eq4k="1.5", cabEqBypass="0")),
    ("Indie Sparkle", dict(
        push="15", size="40", cab1Index="22", cab2Index="12", cabBlend="0.3",
        shortRoomMix="0.35", eq250="-1.5", eq2k="1", eq8k="3", cabEqBypass="0")),
    ("Jade Hour", dict(
        clipMode="0", outputGain="-1", push="25", size="30", cab1Index="17",
        cab2Index="18", cabBlend="0.45", shortRoomMix="0.25", eq500="1",
        cabEqBypass="0")),
    ("Lead Me On", dict(
        outputGain="-2.5", clipMode="2", push="60", size="50", cab1Index="23",
        cab2Index="7", cabBlend="0.3", shortRoomMix="0.3", eq1k="2", eq2k="1.5",
        eq8k="-2", cabEqBypass="0")),
    ("Load Bearing Riffs", dict(
        outputGain="-4", clipMode="2", push="70", cab1Index="1", cab2Index="4",
        cabBlend="0.5", cabEqHPF="85", eq125="1.5", eq500="-2", cabEqBypass="0")),
    ("Mud Be Gone", dict(
        cab1Index="14", cab2On="0", unmudOn="1", unmudThresh="-20",
        cabEqHPF="100", eq250="-3", cabEqBypass="0")),
    ("Palm Mute Paradise", dict(
        outputGain="-3.5", clipMode="2", push="70", cab1Index="24", cab2Index="5",
        cabBlend="0.3", unmudOn="1", unmudThresh="-22.5", cabEqHPF="90",
        eq125="2", eq250="-2", cabEqBypass="0")),
    ("Small Room Big Dreams", dict(
        push="30", size="35", cab1Index="17", cab2On="0", shortRoomMix="0.6")),
    ("Stadium Sized", dict(
        outputGain="-3.5", clipMode="2", push="55", size="90", cab1Index="10",
        cab2Index="1", cabBlend="0.45", shortRoomMix="0.7", eq60="2", eq4k="1.5",
        cabEqBypass="0")),
    ("Sunday Morning Clean", dict(
        size="30", cab1Index="19", cab2Index="25", cabBlend="0.3",
        shortRoomMix="0.3", eq125="1", eq4k="1", eq8k="-1.5", cabEqBypass="0")),
    ("Tight Like Skinny Jeans", dict(
        push="50", cab1Index="6", cab2Index="11", cabBlend="0.2", unmudOn="1",
        unmudThresh="-12.5", cabEqHPF="130", eq60="-3", eq2k="1.5",
        cabEqBypass="0")),
    ("Two Cabs Are Better Than One", dict(
        push="40", size="20", cab1Index="2", cab2Index="10", cab1Vol="-0.5",
        cab2Vol="-1.5", cab2Delay="0.125", cabBlend="0.5", shortRoomMix="0.15")),
]

# id -> (low, high, step); a step of 1 means whole numbers.
PARAM_RANGES = {
    "bypassOn": (0, 1, 1), "outputGain": (-24, 24, "0.1"), "clipMode": (0, 2, 1),
    "monoStereoMode": (0, 1, 1), "push": (0, 100, 1), "size": (0, 100, 1),
    "cab1Index": (1, 25, 1), "cab2Index": (1, 25, 1), "cab1On": (0, 1, 1),
    "cab1PhaseFlip": (0, 1, 1), "cab1Vol": (-60, 10, "0.1"),
    "cab1Delay": (0, 2, "0.001"), "cab2On": (0, 1, 1), "cab2PhaseFlip": (0, 1, 1),
    "cab2Vol": (-60, 10, "0.1"), "cab2Delay": (0, 2, "0.001"),
    "cabBlend": (0, 1, "0.01"), "shortRoomMix": (0, 1, "0.01"), "unmudOn": (0, 1, 1),
    "unmudThresh": (-48, 0, "0.1"), "cabEqHPF": (0, 20000, 1),
    "cabEqLPF": (10, 20001, 1), "eq60": (-12, 12, "0.1"), "eq125": (-12, 12, "0.1"),
    "eq250": (-12, 12, "0.1"), "eq500": (-12, 12, "0.1"), "eq1k": (-12, 12, "0.1"),
    "eq2k": (-12, 12, "0.1"), "eq4k": (-12, 12, "0.1"), "eq8k": (-12, 12, "0.1"),
    "cabEqBypass": (0, 1, 1),
}


def _check_value(pid, text):
    lo, hi, step = PARAM_RANGES[pid]
    d = Decimal(text)
    if str(d) != text or "E" in text.upper() or (text.endswith("0") and "." in text):
        raise ValueError(f"{pid}: '{text}' is not a plain shortest number")
    if not (Decimal(lo) <= d <= Decimal(hi)) or d % Decimal(step) != 0:
        raise ValueError(f"{pid}: '{text}' is off its range or step")
    if pid == "cabEqHPF" and 0 < d < 10:
        raise ValueError("cabEqHPF is 0 (off) or at least 10 Hz")


def preset_bytes(overrides):
    values = dict(DEFAULT_PRESET)
    for key in overrides:
        if key not in values:
            raise ValueError(f"unknown parameter '{key}'")
    values.update(overrides)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<tramloParams>"]
    for pid in PARAM_IDS:
        _check_value(pid, values[pid])
        lines.append(f'  <PARAM id="{pid}" value="{values[pid]}"/>')
    lines.append("</tramloParams>")
    return ("\n".join(lines) + "\n").encode("utf-8")


# ---------------------------------------------------------------------------
# Images
# ---------------------------------------------------------------------------

def png_bytes(width, height, rgba):
    """8-bit RGBA PNG; rgba is a bytes-like of width*height*4."""
    stride = width * 4
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw += rgba[y * stride:(y + 1) * stride]

    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload
                + struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def _clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def _smoothstep(e0, e1, x):
    t = _clamp01((x - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def _mix(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def _hex(h):
    return (int(h[1:3], 16) / 255.0, int(h[3:5], 16) / 255.0, int(h[5:7], 16) / 255.0)


def _to_rgba8(pixels):
    """Premultiplied float RGBA -> straight 8-bit RGBA bytes."""
    out = bytearray(len(pixels) * 4)
    j = 0
    for r, g, b, a in pixels:
        if a > 1e-6:
            inv = 1.0 / a
            out[j] = int(_clamp01(r * inv) * 255.0 + 0.5)
            out[j + 1] = int(_clamp01(g * inv) * 255.0 + 0.5)
            out[j + 2] = int(_clamp01(b * inv) * 255.0 + 0.5)
            out[j + 3] = int(_clamp01(a) * 255.0 + 0.5)
        j += 4
    return out


WHITE = (1.0, 1.0, 1.0)
BLACK = (0.0, 0.0, 0.0)

# name, size, body colour, pointer colour, how much light the body takes
KNOBS = [
    ("PHAT_KNOB_BLACK.png", 128, "#2B2C30", "#F2F0E9", 0.22),
    ("PHAT_Knob_White.png", 128, "#E9E6DF", "#2B2C30", 0.45),
    ("PHAT_KNOB_BLUE.png", 256, "#2F6FCB", "#F2F0E9", 0.35),
    ("PHAT_KNOB_GREEN.png", 256, "#35A46A", "#F2F0E9", 0.35),
    ("PHAT_KNOB_PINK.png", 256, "#D366AC", "#F2F0E9", 0.35),
    ("PHAT_KNOB_YELLOW.png", 256, "#F1C232", "#2B2C30", 0.40),
]


def _knob_geometry(size):
    """Per-pixel coverages and shading terms of the knob, shared by all colours.

    Seen from above, lit from the top left: a soft shadow, a ridged skirt with
    a rim, a domed cap with a bevelled edge and a pointer at 12 o'clock."""
    c = size / 2.0
    px = size / 128.0                      # one pixel of the 128 px design
    r_skirt = 0.43 * size
    r_cap = 0.335 * size
    shadow_dy = 0.022 * size
    shadow_r = 0.43 * size
    shadow_soft = 0.045 * size
    ptr_x = c
    ptr_y0, ptr_y1 = c - 0.115 * size, c - 0.300 * size
    ptr_half = 0.021 * size
    light_x, light_y = c - 0.16 * size, c - 0.20 * size
    geo = []
    for yi in range(size):
        y = yi + 0.5
        for xi in range(size):
            x = xi + 0.5
            dx, dy = x - c, y - c
            d = math.sqrt(dx * dx + dy * dy)
            ds = math.sqrt(dx * dx + (dy - shadow_dy) ** 2)
            shadow = 0.5 * (1.0 - _smoothstep(shadow_r - shadow_soft, shadow_r + shadow_soft, ds))
            if shadow < 1e-4 and d > r_skirt + 1.0:
                geo.append(None)
                continue
            cov_skirt = _clamp01(r_skirt - d + 0.5)
            cov_cap = _clamp01(r_cap - d + 0.5)
            ang = math.atan2(dy, dx)
            # the pointer: a capsule along the vertical through the centre
            py = min(max(y, ptr_y1), ptr_y0)
            dp = math.sqrt((x - ptr_x) ** 2 + (y - py) ** 2) - ptr_half
            cov_ptr = _clamp01(0.5 - dp)
            lx, ly = x - light_x, y - light_y
            dl = math.sqrt(lx * lx + ly * ly) / (0.62 * size)
            geo.append((shadow, cov_skirt, cov_cap, cov_ptr, d, ang, dl, dy / c))
    return geo, r_skirt, r_cap, px


def knob_rgba(size, geometry, body_hex, pointer_hex, shine):
    geo, r_skirt, r_cap, px = geometry
    body = _hex(body_hex)
    pointer = _hex(pointer_hex)
    hi = _mix(body, WHITE, shine)
    lo = _mix(body, BLACK, 0.45)
    skirt_base = _mix(body, BLACK, 0.30)
    pixels = []
    for g in geo:
        if g is None:
            pixels.append((0.0, 0.0, 0.0, 0.0))
            continue
        shadow, cov_skirt, cov_cap, cov_ptr, d, ang, dl, vy = g
        # start with the shadow (premultiplied black)
        r = gg = b = 0.0
        a = shadow * 0.85
        if cov_skirt > 0.0:
            # ridged skirt, lighter on top, with a bright rim line at its edge
            ridge = 0.5 + 0.5 * math.cos(ang * 56.0)
            shade = 0.78 - 0.30 * vy + 0.10 * ridge
            col = (skirt_base[0] * shade, skirt_base[1] * shade, skirt_base[2] * shade)
            edge = _clamp01(1.0 - (r_skirt - d) / (3.0 * px))
            rim_light = _clamp01(0.5 - 0.5 * math.sin(ang)) * edge
            col = _mix(col, _mix(body, WHITE, 0.6), 0.6 * rim_light)
            col = _mix(col, BLACK, 0.35 * _clamp01(1.0 - (r_skirt - d) / (1.2 * px)))
            # the cap's contact shadow on the skirt
            groove = _clamp01(1.0 - (d - r_cap) / (4.0 * px)) if d > r_cap else 0.0
            col = _mix(col, BLACK, 0.45 * groove)
            k = cov_skirt
            r, gg, b, a = col[0] * k + r * (1 - k), col[1] * k + gg * (1 - k), \
                col[2] * k + b * (1 - k), k + a * (1 - k)
        if cov_cap > 0.0:
            # domed cap: a soft radial gradient from the light's hot spot
            t = _clamp01(dl)
            col = _mix(hi, body, _smoothstep(0.0, 0.75, t))
            col = _mix(col, lo, _smoothstep(0.55, 1.25, t))
            # bevel at the cap's edge: lit on top, shaded below
            bevel = _clamp01(1.0 - (r_cap - d) / (3.0 * px))
            lit = -math.sin(ang)                    # +1 at the top, -1 below
            if lit > 0:
                col = _mix(col, WHITE, 0.35 * bevel * lit)
            else:
                col = _mix(col, BLACK, 0.30 * bevel * -lit)
            # a soft specular spot where the light hits the dome
            col = _mix(col, WHITE, 0.22 * (1.0 - _smoothstep(0.0, 0.38, dl)))
            if cov_ptr > 0.0:
                col = _mix(col, pointer, cov_ptr)
            k = cov_cap
            r, gg, b, a = col[0] * k + r * (1 - k), col[1] * k + gg * (1 - k), \
                col[2] * k + b * (1 - k), k + a * (1 - k)
        pixels.append((r, gg, b, a))
    return _to_rgba8(pixels)


# --- the wordmark: "tramlo" as round-ended strokes -------------------------
# Units: baseline at y = 72, x-height line at 22, ascenders at 0 (y down).
# Strokes are 12 units wide; coordinates are stroke centre lines.
STROKE_HALF = 6.0


def _letter_strokes(ascent=0.0):
    """Per letter: (advance width, strokes).  Strokes are ('seg', x0, y0, x1,
    y1), ('ring', cx, cy, r) or ('arc', cx, cy, r, a0, a1) with angles in
    degrees, increasing clockwise on screen (y down), a0 < a1.  ascent raises
    the tops of the t and the l by that much (above y = 0 for the l)."""
    return [
        (32, [("seg", 16, 12 - ascent, 16, 66), ("seg", 6, 28, 26, 28)]),              # t
        (40, [("seg", 6, 28, 6, 66), ("arc", 25, 47, 19, 180, 312)]),                   # r
        (50, [("ring", 25, 47, 19), ("seg", 44, 28, 44, 66)]),                          # a
        (68, [("seg", 6, 28, 6, 66), ("arc", 20, 42, 14, 180, 360),
              ("seg", 34, 42, 34, 66), ("arc", 48, 42, 14, 180, 360),
              ("seg", 62, 42, 62, 66)]),                                                # m
        (12, [("seg", 6, 6 - ascent, 6, 66)]),                                          # l
        (50, [("ring", 25, 47, 19)]),                                                   # o
    ]


WORDMARK_GAP = 9


def _placed(stroke, dx):
    if stroke[0] == "seg":
        return ("seg", stroke[1] + dx, stroke[2], stroke[3] + dx, stroke[4])
    if stroke[0] == "ring":
        return ("ring", stroke[1] + dx, stroke[2], stroke[3])
    return ("arc", stroke[1] + dx, stroke[2], stroke[3], stroke[4], stroke[5])


def wordmark_letters(gap=WORDMARK_GAP, ascent=0.0):
    """The strokes of each letter, laid out from x = 0; returns (width, letters)."""
    x = 0.0
    letters = []
    for advance, letter in _letter_strokes(ascent):
        letters.append([_placed(s, x) for s in letter])
        x += advance + gap
    return x - gap, letters


def wordmark_strokes():
    """All strokes of the word, laid out from x = 0; returns (width, strokes)."""
    width, letters = wordmark_letters()
    return width, [s for letter in letters for s in letter]


def _stroke_distance(s, x, y):
    """Distance from (x, y) to a stroke's centre line."""
    if s[0] == "seg":
        _, x0, y0, x1, y1 = s
        vx, vy = x1 - x0, y1 - y0
        t = ((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy)
        t = 0.0 if t < 0.0 else 1.0 if t > 1.0 else t
        return math.hypot(x - (x0 + t * vx), y - (y0 + t * vy))
    if s[0] == "ring":
        _, cx, cy, r = s
        return abs(math.hypot(x - cx, y - cy) - r)
    _, cx, cy, r, a0, a1 = s
    ang = math.degrees(math.atan2(y - cy, x - cx)) % 360.0
    lo, hi = a0 % 360.0, a0 % 360.0 + (a1 - a0)
    if lo <= ang <= hi or lo <= ang + 360.0 <= hi:
        return abs(math.hypot(x - cx, y - cy) - r)
    e0 = (cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0)))
    e1 = (cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1)))
    return min(math.hypot(x - e0[0], y - e0[1]), math.hypot(x - e1[0], y - e1[1]))


def _fmt(v):
    text = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


# The wordmark the cab panel shows: the same letters with taller t and l,
# filled in the palette's light accent, its ink filling the view box exactly
# (the panel scales the drawing's bounds into a box of the view box's size).
# Each stroke is one closed outline of lines and quarter-circle (or shorter)
# cubic arcs, all turning the same way, so overlapping strokes of one path
# unite under the non-zero rule; a ring's hole turns the other way.
WORDMARK_VIEW = (112.79, 31.16)
WORDMARK_FILL = "#EAA0CF"
WORDMARK_ASCENT = 8.0          # the l's top rises to y = -8
WORDMARK_GROUPS = [[0], [1], [2], [3], [4, 5]]   # five paths: t, r, a, m, "lo"


def _arc_cubics(cx, cy, r, a0, a1):
    """The arc from angle a0 to a1 (degrees, y down; either direction) as
    cubic pieces split at the quarter lines, so that no control point lies
    outside the circle's bounding square.  Returns [(c1, c2, end), ...]."""
    cuts = [a0]
    if a1 > a0:
        k = math.floor(a0 / 90.0) + 1
        while k * 90 < a1:
            cuts.append(k * 90.0)
            k += 1
    else:
        k = math.ceil(a0 / 90.0) - 1
        while k * 90 > a1:
            cuts.append(k * 90.0)
            k -= 1
    cuts.append(a1)
    pieces = []
    for u, v in zip(cuts, cuts[1:]):
        ur, vr = math.radians(u), math.radians(v)
        k = 4.0 / 3.0 * math.tan((vr - ur) / 4.0)
        p0 = (cx + r * math.cos(ur), cy + r * math.sin(ur))
        p3 = (cx + r * math.cos(vr), cy + r * math.sin(vr))
        c1 = (p0[0] - k * r * math.sin(ur), p0[1] + k * r * math.cos(ur))
        c2 = (p3[0] + k * r * math.sin(vr), p3[1] - k * r * math.cos(vr))
        pieces.append((c1, c2, p3))
    return pieces


def _stroke_contours(s, h):
    """Closed outlines of one round-ended stroke of half width h: a list of
    (start, [segment]) with segments ('L', end) or ('C', c1, c2, end)."""
    def arc(cx, cy, r, a0, a1):
        return [("C",) + piece for piece in _arc_cubics(cx, cy, r, a0, a1)]

    def circle(cx, cy, r, turning):
        return ((cx + r, cy), arc(cx, cy, r, 0.0, turning * 360.0))

    if s[0] == "seg":
        _, x0, y0, x1, y1 = s
        length = math.hypot(x1 - x0, y1 - y0)
        nx, ny = -(y1 - y0) / length, (x1 - x0) / length
        an = math.degrees(math.atan2(ny, nx))
        segs = [("L", (x1 + nx * h, y1 + ny * h))]
        segs += arc(x1, y1, h, an, an - 180.0)
        segs += [("L", (x0 - nx * h, y0 - ny * h))]
        segs += arc(x0, y0, h, an - 180.0, an - 360.0)
        return [((x0 + nx * h, y0 + ny * h), segs)]
    if s[0] == "ring":
        _, cx, cy, r = s
        return [circle(cx, cy, r + h, 1), circle(cx, cy, r - h, -1)]
    _, cx, cy, r, a0, a1 = s
    e1 = (cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1)))
    e0 = (cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0)))
    segs = arc(cx, cy, r + h, a0, a1)
    segs += arc(e1[0], e1[1], h, a1, a1 + 180.0)
    segs += arc(cx, cy, r - h, a1, a0)
    segs += arc(e0[0], e0[1], h, a0 + 180.0, a0 + 360.0)
    start = (cx + (r + h) * math.cos(math.radians(a0)), cy + (r + h) * math.sin(math.radians(a0)))
    return [(start, segs)]


def _contour_area(contour):
    """Signed area of a closed outline (positive: clockwise on screen)."""
    start, segs = contour
    points, at = [start], start
    for seg in segs:
        if seg[0] == "L":
            points.append(seg[1])
        else:
            c1, c2, end = seg[1], seg[2], seg[3]
            for i in range(1, 9):
                t = i / 8.0
                u = 1.0 - t
                points.append(tuple(u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d
                                    for a, b, c, d in zip(at, c1, c2, end)))
        at = seg[-1]
    return 0.5 * sum(p[0] * q[1] - q[0] * p[1] for p, q in zip(points, points[1:] + points[:1]))


def _reversed_contour(contour):
    start, segs = contour
    points = [start] + [seg[-1] for seg in segs]
    out = []
    for i in range(len(segs) - 1, -1, -1):
        seg = segs[i]
        out.append(("L", points[i]) if seg[0] == "L" else ("C", seg[2], seg[1], points[i]))
    return (points[-1], out)


def _turning(contour, clockwise):
    return contour if (_contour_area(contour) > 0) == clockwise else _reversed_contour(contour)


def wordmark_svg():
    width, letters = wordmark_letters(gap=0.0, ascent=WORDMARK_ASCENT)
    top = 6.0 - WORDMARK_ASCENT - STROKE_HALF      # the top of the l's round end
    bottom = 72.0                                  # the baseline, under the rings and stems
    view_w, view_h = WORDMARK_VIEW
    scale = view_h / (bottom - top)
    # Spread the letters so that the ink spans the view box's width.
    gap = (view_w / scale - width) / (len(letters) - 1)
    width, letters = wordmark_letters(gap=gap, ascent=WORDMARK_ASCENT)

    def pt(p):
        return f"{_fmt(p[0] * scale)} {_fmt((p[1] - top) * scale)}"

    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {_fmt(view_w)} {_fmt(view_h)}" '
           f'width="{_fmt(view_w)}" height="{_fmt(view_h)}">']
    for group in WORDMARK_GROUPS:
        d = []
        for index in group:
            for stroke in letters[index]:
                contours = _stroke_contours(stroke, STROKE_HALF)
                for n, contour in enumerate(contours):
                    start, segs = _turning(contour, clockwise=(n == 0))
                    d.append("M" + pt(start))
                    for seg in segs:
                        if seg[0] == "L":
                            d.append("L" + pt(seg[1]))
                        else:
                            d.append("C" + " ".join(pt(p) for p in seg[1:]))
                    d.append("Z")
        out.append(f'  <path fill="{WORDMARK_FILL}" d="{"".join(d)}"/>')
    out.append("</svg>")
    return ("\n".join(out) + "\n").encode("utf-8")


LIGHT = "#F2F0E9"
ACCENT = "#D366AC"


def logo_rgba():
    """208x80: a speaker-cone mark in a rounded square, then the word."""
    w, h = 208, 80
    light, accent = _hex(LIGHT), _hex(ACCENT)
    # mark: rounded square 64x64 at (8, 8)
    mx0, my0, msz, mrad = 8.0, 8.0, 64.0, 15.0
    mcx, mcy = mx0 + msz / 2, my0 + msz / 2
    # word, scaled into the space on the right
    word_w, strokes = wordmark_strokes()
    left, right = 86.0, 202.0
    sc = (right - left) / word_w
    wy0 = 40.0 - 36.0 * sc              # centre the 72-unit tall word on y = 40
    half = STROKE_HALF * sc
    pixels = []
    for yi in range(h):
        y = yi + 0.5
        for xi in range(w):
            x = xi + 0.5
            r = g = b = a = 0.0

            def over(col, k):
                nonlocal r, g, b, a
                if k <= 0.0:
                    return
                r, g, b, a = col[0] * k + r * (1 - k), col[1] * k + g * (1 - k), \
                    col[2] * k + b * (1 - k), k + a * (1 - k)

            # rounded square (signed distance to a rounded box)
            qx = abs(x - mcx) - (msz / 2 - mrad)
            qy = abs(y - mcy) - (msz / 2 - mrad)
            sd = math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - mrad
            cov_box = _clamp01(0.5 - sd)
            if cov_box > 0.0:
                d = math.hypot(x - mcx, y - mcy)
                # the cone, darker towards the centre, cut into the accent
                cone = 0.18 * (1.0 - _smoothstep(6.0, 24.0, d))
                over(_mix(accent, BLACK, cone), cov_box)
                # surround, a cone rib, the dust cap, and four screws
                over(light, _clamp01(1.75 - abs(d - 23.5)))
                over(light, 0.55 * _clamp01(0.85 - abs(d - 16.5)))
                over(light, 0.35 * _clamp01(0.75 - abs(d - 11.5)))
                over(light, _clamp01(7.5 - d + 0.5))
                over(accent, 0.45 * _clamp01(3.0 - math.hypot(x - mcx + 2.2, y - mcy + 2.2) + 0.5))
                for sx_, sy_ in ((-24.5, -24.5), (24.5, -24.5), (-24.5, 24.5), (24.5, 24.5)):
                    over(light, 0.9 * _clamp01(2.4 - math.hypot(x - mcx - sx_, y - mcy - sy_) + 0.5))
            # the letters
            if left - 2 <= x <= right + 2:
                ux, uy = (x - left) / sc, (y - wy0) / sc
                dmin = min(_stroke_distance(s, ux, uy) for s in strokes) * sc
                over(light, _clamp01(half - dmin + 0.5))
            pixels.append((r, g, b, a))
    return w, h, _to_rgba8(pixels)


# ---------------------------------------------------------------------------
# Analysis (--report)
# ---------------------------------------------------------------------------

def fft(re, im):
    """In-place iterative radix-2 FFT of two float lists (length a power of 2)."""
    n = len(re)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            re[i], re[j] = re[j], re[i]
            im[i], im[j] = im[j], im[i]
    size = 2
    while size <= n:
        half = size // 2
        step = -2.0 * math.pi / size
        tw = [(math.cos(step * k), math.sin(step * k)) for k in range(half)]
        for start in range(0, n, size):
            for k in range(half):
                wr, wi = tw[k]
                a = start + k
                b = a + half
                tr = wr * re[b] - wi * im[b]
                ti = wr * im[b] + wi * re[b]
                re[b] = re[a] - tr
                im[b] = im[a] - ti
                re[a] += tr
                im[a] += ti
        size *= 2


def smoothed_response(samples, fraction=6, points_per_octave=48):
    """(frequency, dB) pairs of the 1/fraction-octave smoothed power response."""
    n = 1
    while n < len(samples):
        n *= 2
    re = list(samples) + [0.0] * (n - len(samples))
    im = [0.0] * n
    fft(re, im)
    half = n // 2
    power = [re[k] * re[k] + im[k] * im[k] for k in range(half + 1)]
    prefix = [0.0]
    for p in power:
        prefix.append(prefix[-1] + p)
    bin_hz = SAMPLE_RATE / n
    out = []
    f = 20.0
    ratio = 2.0 ** (1.0 / points_per_octave)
    width = 2.0 ** (0.5 / fraction)
    while f <= 20000.0:
        k0 = max(1, int(math.floor(f / width / bin_hz)))
        k1 = min(half, max(k0 + 1, int(math.ceil(f * width / bin_hz))))
        mean = (prefix[k1 + 1] - prefix[k0]) / (k1 + 1 - k0)
        out.append((f, 10.0 * math.log10(mean + 1e-30)))
        f *= ratio
    return out


def analyse(samples):
    peak = max(abs(v) for v in samples)
    peak_at = max(range(len(samples)), key=lambda i: abs(samples[i]))
    curve = smoothed_response(samples)
    top_f, top_db = max(curve, key=lambda p: p[1])
    inside = [f for f, db in curve if db >= top_db - 10.0]
    onset = next(i for i, v in enumerate(samples) if abs(v) >= 0.01 * peak)
    energy = [v * v for v in samples]
    total = sum(energy)
    early = sum(energy[onset:onset + int(0.010 * SAMPLE_RATE)])
    return dict(peak=peak, peak_db=20.0 * math.log10(peak), top_f=top_f,
                low_edge=inside[0], high_edge=inside[-1], onset=onset,
                polarity="-" if samples[peak_at] < 0 else "+",
                early=100.0 * early / total, dc=sum(samples) / len(samples))


def decode_24(ints):
    return [v / FULL_SCALE_24 for v in ints]


def report(irs):
    print(f"{'file':<18}{'samples':>8}{'peak':>8}{'dBFS':>7}{'pol':>4}{'onset':>6}"
          f"{'top Hz':>8}{'-10dB lo':>9}{'-10dB hi':>9}{'E10ms%':>8}{'DC':>10}")
    for name, ints in irs:
        r = analyse(decode_24(ints))
        print(f"{name + '.wav':<18}{len(ints):>8}{r['peak']:>8.4f}{r['peak_db']:>7.2f}"
              f"{r['polarity']:>4}{r['onset']:>6}{r['top_f']:>8.0f}{r['low_edge']:>9.0f}"
              f"{r['high_edge']:>9.0f}{r['early']:>8.1f}{r['dc']:>10.1e}")


# ---------------------------------------------------------------------------

def generate_files():
    """(file name, bytes) of every generated file, in a fixed order."""
    files = []
    irs = []
    for i, (name, _) in enumerate(FACTORY_IRS):
        ints = quantize_24(make_ir(i))
        irs.append((name, ints))
        files.append((name + ".wav", wav_bytes_24(ints)))
    for name, overrides in FACTORY_PRESETS:
        files.append((name + ".kex", preset_bytes(overrides)))
    geometry = {}
    for fname, size, body, pointer, shine in KNOBS:
        if size not in geometry:
            geometry[size] = _knob_geometry(size)
        rgba = knob_rgba(size, geometry[size], body, pointer, shine)
        files.append((fname, png_bytes(size, size, rgba)))
    w, h, rgba = logo_rgba()
    files.append(("TRAMLO_LOGO.png", png_bytes(w, h, rgba)))
    files.append(("TRAMLO_WORDMARK.svg", wordmark_svg()))
    return files, irs


def main(argv):
    ap = argparse.ArgumentParser(description="Generate tramlo's built-in content.")
    ap.add_argument("--out", help="directory to write the files into")
    ap.add_argument("--report", action="store_true", help="print an analysis of every IR")
    args = ap.parse_args(argv)
    if not args.out and not args.report:
        ap.error("nothing to do: give --out DIR and/or --report")
    if args.out:
        files, irs = generate_files()
        os.makedirs(args.out, exist_ok=True)
        for name, data in files:
            path = os.path.join(args.out, name)
            tmp = path + ".tmp"
            with open(tmp, "wb") as f:
                f.write(data)
            os.replace(tmp, path)
    else:
        irs = [(name, quantize_24(make_ir(i))) for i, (name, _) in enumerate(FACTORY_IRS)]
    if args.report:
        report(irs)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (OSError, ValueError) as e:
        sys.stderr.write(f"generate.py: error: {e}\n")
        sys.exit(1)
