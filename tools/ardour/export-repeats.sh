#!/usr/bin/env bash
# Exports one Ardour 7.3 session through tramlo again and again with Ardour's
# own exporter (ardour7-export: load the session, export its range in
# freewheel, quit) and compares every export with the first: how many differ,
# in how many samples, by how much at most and where.
#
#   tools/ardour/export-repeats.sh BUNDLE [--exports N] [--seconds S]
#                                  [--blend X] [--room X] [--format F]
#                                  [--buffer N] [--user-ir FILE]
#                                  [--ir-copies N] [--without-plugin] [--keep]
#                                  [--out DIR]
#
#   BUNDLE     a tramlo.vst3 folder (the folder must keep that name)
#   --exports  how many exports, each a fresh process on a fresh copy of the
#              session and its HOME (50)
#   --seconds  length of the test signal; the session range runs 1 s past it (6)
#   --blend    Cab Blend, 0..1 (0.5)
#   --room     Room, 0..1 (0.3)
#   --format   the export's sample format: float or 24 (float)
#   --buffer   export through Ardour's export handler from ardour7-lua at a
#              buffer size of N samples (Session:simple_export with a BWF
#              preset without dither) instead of ardour7-export, which runs at
#              the dummy backend's 1024; export_s is then the time the export
#              itself took (ardour7-export polls its export once a second)
#   --user-ir  cab 1 plays FILE (a WAV) as a user IR instead of its factory
#              cab; "noise" is this script's own IR (0.7 s of decaying noise
#              at 48 kHz, a fixed seed). The session's stored plug-in state
#              names the file, so the plug-in loads it on its worker thread as
#              the session opens, and an export may begin while it still
#              loads. Two reference exports come first, made from ardour7-lua
#              at the --buffer size (1024 without it) after 5 s of running in
#              real time: the session, its IR surely loaded by then, and the
#              same session without the IR
#   --ir-copies
#              cab 1's library holds the --user-ir file under N names (1), the
#              first selected: the plug-in loads them all before cab 1 plays
#              any, so the load takes N times as long. With 100 names of a
#              3 s IR at 96 kHz, ardour7-export starts its export while the
#              load still runs
#   --without-plugin
#              the same session without tramlo (to tell Ardour's own faults
#              and differences from the plug-in's)
#   --keep     keep every export's WAV, not only the first
#   --out      where results.tsv, summary.txt, the first export and the logs go
#              (build/ardour/exports-<time>)
#
# The session has one stereo track holding a region of a test signal this
# script generates (plucked strings, clean then driven, and a burst of noise;
# a fixed seed, so the same every time) with tramlo on the track, Cab Blend
# and Room set through the plug-in's parameters. Every export is aligned with
# the first before they are compared: its offset ("offset", in samples,
# positive when it comes later) is the lag, within 8 samples of none or of the
# distance between the two onsets (the first sample above -80 dBFS), at which
# its first second of sound differs least from the first export's, when that
# lag brings the two within -60 dB of each other there (exports that sound
# different there are compared unshifted). The rest compares the samples from
# there. Differences are counted in sample values
# (both channels) and given in steps of 24 bits (2^-23); for float exports,
# "q24" counts the values that still differ once both exports are rounded to
# 24 bits; "head_steps" is the largest difference in the first 50 ms of sound
# (from the first export's onset). With --user-ir, "ref_offset" and
# "ref_head_steps" compare each export's first 50 ms of sound with the
# reference whose IR was loaded, and "ir_first" says whether the export plays
# the IR from its first sample: yes when its head lies ten times closer to
# that reference than the head of the session without the IR does. An export
# is compared when its file was finished, even if the process died afterwards
# (Ardour 7.3's exporter sometimes does, with or without the plug-in): "exit"
# says how it ended. wall_s is the whole export process.
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh disable=SC1091
. "$here/lib.sh"

exports=50 seconds=6 blend=0.5 room=0.3 format=float buffer="" user_ir="" ir_copies=1 plugin=1 keep=0 out=""
[ $# -ge 1 ] || { sed -n '2,/^set -u$/{/^set -u$/!p}' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
bundle=$1; shift
while [ $# -gt 0 ]; do
    case $1 in
        --exports) exports=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --blend) blend=$2; shift 2 ;;
        --room) room=$2; shift 2 ;;
        --format) format=$2; shift 2 ;;
        --buffer) buffer=$2; shift 2 ;;
        --user-ir) user_ir=$2; shift 2 ;;
        --ir-copies) ir_copies=$2; shift 2 ;;
        --without-plugin) plugin=0; shift ;;
        --keep) keep=1; shift ;;
        --out) out=$2; shift 2 ;;
        *) echo "export-repeats: unknown option $1" >&2; exit 2 ;;
    esac
done
case $format in float | 24) ;; *) echo "export-repeats: --format is float or 24" >&2; exit 2 ;; esac
[ "$exports" -ge 2 ] 2>/dev/null || { echo "export-repeats: --exports needs at least 2" >&2; exit 2; }
[ -z "$buffer" ] || [ "$buffer" -ge 1 ] 2>/dev/null || { echo "export-repeats: --buffer needs a size" >&2; exit 2; }
if [ -n "$user_ir" ] && [ "$user_ir" != noise ]; then
    [ -f "$user_ir" ] || { echo "export-repeats: --user-ir: no file $user_ir" >&2; exit 2; }
    case ${user_ir,,} in *.wav) ;; *) echo "export-repeats: --user-ir takes a .wav file or noise" >&2; exit 2 ;; esac
    user_ir=$(cd "$(dirname "$user_ir")" && pwd)/$(basename "$user_ir")
fi
[ -z "$user_ir" ] || [ "$plugin" = 1 ] || { echo "export-repeats: --user-ir needs the plug-in" >&2; exit 2; }
if ! [ "$ir_copies" -ge 1 ] 2>/dev/null || [ "$ir_copies" -gt 512 ]; then
    echo "export-repeats: --ir-copies takes 1 to 512" >&2; exit 2
fi
[ "$ir_copies" = 1 ] || [ -n "$user_ir" ] || { echo "export-repeats: --ir-copies needs --user-ir" >&2; exit 2; }
ardour_check_bundle "$bundle" || exit 2
bundle=$(cd "$bundle" && pwd)
out=${out:-$repo/build/ardour/exports-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out/logs" || exit 1
out=$(cd "$out" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tramlo-ardour.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The test signal: stereo float WAV at 48 kHz, peak -6 dBFS.
cat >"$work/signal.py" <<'PY'
import array, math, random, struct, sys
rate, seconds = 48000, float(sys.argv[2])
n = int(rate * seconds)

def pluck(out, start, freq, amp, rng, decay, drive):
    period = max(2, int(round(rate / freq)))
    line = [rng.uniform(-1.0, 1.0) for _ in range(period)]
    for k in range(min(n - start, int(rate * 2.5))):
        v = line[k % period]
        line[k % period] = decay * 0.5 * (v + line[(k + 1) % period])
        s = v * amp
        out[start + k] += math.tanh(drive * s) / math.tanh(drive) if drive > 0 else s

def channel(seed, offset, detune):
    rng = random.Random(seed)
    out = [0.0] * n
    for i, f in enumerate((82.41, 110.0, 146.83, 196.0, 246.94, 329.63)):
        pluck(out, int((0.05 + 0.25 * i + offset) * rate), f * detune, 0.35, rng, 0.996, 0.0)
    t = 2.0
    while t < seconds - 1.2:
        for j, f in enumerate((82.41, 123.47, 164.81, 207.65, 246.94, 329.63)):
            pluck(out, int((t + 0.012 * j + offset) * rate), f * detune, 0.3, rng, 0.993, 4.0)
        t += 0.6
    burst = int((seconds - 0.8) * rate)
    for k in range(int(0.25 * rate)):
        out[burst + k] += rng.uniform(-0.3, 0.3)
    gain = 0.5 / max(abs(x) for x in out)
    return [x * gain for x in out]

left, right = channel(1, 0.0, 1.0), channel(2, 0.007, 1.003)
frames = array.array("f", [v for pair in zip(left, right) for v in pair]).tobytes()
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVE")
    f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, 2, rate, rate * 8, 8, 32))
    f.write(b"data" + struct.pack("<I", len(frames)) + frames)
PY

# Writes each channel of the signal over the mono float file that the bounce
# made (same length, same header layout as Ardour's own).
cat >"$work/fill.py" <<'PY'
import array, struct, sys
data = open(sys.argv[1], "rb").read()[44:]
pcm = array.array("f"); pcm.frombytes(data)
frames = len(pcm) // 2
for path, ch in ((sys.argv[2], 0), (sys.argv[3], 1)):
    body = pcm[ch::2].tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 24 + 12 + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, 1, 48000, 48000 * 4, 4, 32))
        f.write(b"fact" + struct.pack("<II", 4, frames))
        f.write(b"data" + struct.pack("<I", len(body)) + body)
PY

# The IR of --user-ir noise: 0.7 s of noise at 48 kHz through a one-pole
# low-pass that closes over its first 50 ms, decaying 60 dB in 0.5 s; mono
# float, peak -6 dBFS.
cat >"$work/ir.py" <<'PY'
import array, math, random, struct, sys
rate = 48000
rng = random.Random(7)
out, low = [], 0.0
for k in range(int(0.7 * rate)):
    t = k / rate
    pole = 0.15 + 0.8 * min(1.0, t / 0.05)
    low = (1.0 - pole) * rng.gauss(0.0, 1.0) + pole * low
    out.append(low * 10.0 ** (-3.0 * t / 0.5))
gain = 0.5 / max(abs(x) for x in out)
body = array.array("f", [x * gain for x in out]).tobytes()
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVE")
    f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, 1, rate, rate * 4, 4, 32))
    f.write(b"data" + struct.pack("<I", len(body)) + body)
PY

# Names user IRs for cab 1 (the first selected, slot 2 empty) in both A/B
# snapshots of the plug-in state that the session stores, as the plug-in
# itself writes it: the <chunk> of the processor's <vst3> node is a VST3
# preset container whose 'Comp' entry is the plug-in's state followed by the
# framework's trailer; the state is the framework's binary XML ("VC2!", the
# length of the text, the text, a NUL) whose STATE_A and STATE_B hold the
# snapshots in the framework's own base64 (the byte count, a dot, 6 bits a
# character from the lowest).
cat >"$work/user-ir.py" <<'PY'
import base64, re, struct, sys
from xml.sax.saxutils import quoteattr

TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
TRAILER = b"JUCEPrivateData"

def from_base64(text):
    size, _, chars = text.partition(".")
    n = 0
    for i, c in enumerate(chars):
        n |= TABLE.index(c) << (6 * i)
    return (n & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")

def to_base64(data):
    n = int.from_bytes(data, "little")
    return "%d." % len(data) + "".join(TABLE[(n >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))

def from_binary(data):
    if data[:4] != b"VC2!":
        raise SystemExit("user-ir: a state without the framework's mark")
    return data[8:8 + struct.unpack_from("<I", data, 4)[0]].decode("utf-8")

def to_binary(text):
    body = text.encode("utf-8")
    return b"VC2!" + struct.pack("<I", len(body)) + body + b"\0"

def with_user_ir(snapshot, paths):
    xml = from_binary(snapshot)
    cabs = ('<USER_CABS><CAB slot="1" selected="1">%s</CAB><CAB slot="2" selected="0"/></USER_CABS>'
            % "".join("<IR path=%s/>" % quoteattr(path) for path in paths))
    xml, n = re.subn(r"<USER_CABS>.*?</USER_CABS>|<USER_CABS/>", lambda m: cabs, xml, flags=re.S)
    if n != 1:
        raise SystemExit("user-ir: a snapshot without one USER_CABS")
    return to_binary(xml)

session, paths = sys.argv[1], sys.argv[2:]
text = open(session, encoding="utf-8").read()
node = re.search(r"<vst3\b.*?<chunk>([^<]*)</chunk>", text, re.S)
if not node:
    raise SystemExit("user-ir: no <vst3> node with a <chunk> in " + session)
blob = base64.b64decode(node.group(1))
if blob[:4] != b"VST3":
    raise SystemExit("user-ir: the chunk is not a VST3 preset container")
list_at = struct.unpack_from("<q", blob, 40)[0]
entries = []
for i in range(struct.unpack_from("<i", blob, list_at + 4)[0]):
    at = list_at + 8 + 20 * i
    offset, size = struct.unpack_from("<qq", blob, at + 4)
    entries.append([blob[at:at + 4], blob[offset:offset + size]])
done = 0
for entry in entries:
    if entry[0] != b"Comp":
        continue
    comp = entry[1]
    plugin_end = len(comp)
    if comp.endswith(TRAILER):
        plugin_end -= 8 + 8 + len(TRAILER) + struct.unpack_from("<q", comp, len(comp) - len(TRAILER) - 8)[0]
    state = from_binary(comp[:plugin_end])
    for slot in ("STATE_A", "STATE_B"):
        state, n = re.subn(r"(<%s>)([^<]*)(</%s>)" % (slot, slot),
                           lambda m: m.group(1) + to_base64(with_user_ir(from_base64(m.group(2)), paths)) + m.group(3), state)
        done += n
    entry[1] = to_binary(state) + comp[plugin_end:]
if done != 2:
    raise SystemExit("user-ir: the state has not the two snapshots")
data, listing = b"", b"List" + struct.pack("<i", len(entries))
for ident, body in entries:
    listing += ident + struct.pack("<qq", 48 + len(data), len(body))
    data += body
blob = blob[:40] + struct.pack("<q", 48 + len(data)) + data + listing
text = text[:node.start(1)] + base64.b64encode(blob).decode("ascii") + text[node.end(1):]
open(session, "w", encoding="utf-8").write(text)
print("user IR in cab 1: %s (its library: %d names of it)" % (paths[0], len(paths)))
PY

# Compares exports, each aligned with the one it is compared with (the lag
# that fits their first second of sound best, see above).
#   compare.py FIRST EXPORT [REFERENCE]: one line for results.tsv,
#     same|differs values q24 max_steps max_dbfs first_s last_s sha256 offset
#     head_steps, then ref_offset ref_head_steps (EXPORT against REFERENCE, or -)
#   compare.py --head REFERENCE OTHER: offset head_steps head_dbfs peak_dbfs
#     same|differs values max_steps (peak_dbfs: the reference's first 50 ms of sound)
cat >"$work/compare.py" <<'PY'
import array, hashlib, math, struct, sys

STEP = 2.0 ** -23

def read(path):
    d = open(path, "rb").read()
    if d[:4] != b"RIFF" or d[8:12] != b"WAVE":
        raise SystemExit("not a WAV: " + path)
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(d):
        cid, size = d[pos:pos + 4], struct.unpack("<I", d[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", d[pos + 8:pos + 24])
        elif cid == b"data":
            data = d[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    channels, rate, bits = fmt[1], fmt[2], fmt[5]
    if bits == 32:
        v = array.array("f"); v.frombytes(data); v = list(v)
    elif bits == 24:
        v = [int.from_bytes(data[i:i + 3], "little", signed=True) / 8388608.0 for i in range(0, len(data), 3)]
    else:
        raise SystemExit("unexpected sample format %r in %s" % (fmt, path))
    return channels, rate, v, hashlib.sha256(data).hexdigest()

def onset(v, ch):
    """The first frame with a sample above -80 dBFS."""
    return next((k // ch for k, x in enumerate(v) if abs(x) > 1e-4), None)

def overlap(a, b, ch, lag, start=0, end=None):
    """Frames start..end of a and the frames lag later of b, as far as both reach."""
    lo = max(start, -lag)
    hi = min(len(a) // ch if end is None else min(end, len(a) // ch), len(b) // ch - lag)
    hi = max(hi, lo)
    return lo, a[lo * ch:hi * ch], b[(lo + lag) * ch:(hi + lag) * ch]

def misfit(a, b, ch, start, frames, lag):
    _, x, y = overlap(a, b, ch, lag, start, start + frames)
    return sum((p - q) * (p - q) for p, q in zip(x, y)) if x else float("inf")

def offset(a, b, ch, rate):
    """b's lag behind a: within 8 frames of none or of the distance between the
    onsets, the lag at which b's first second of sound differs least from a's,
    if it brings them within -60 dB of a's sound there (else none: they sound
    different, and no lag is more than a guess)."""
    sa, sb = onset(a, ch), onset(b, ch)
    if a == b or sa is None or sb is None or misfit(a, b, ch, sa, rate, 0) == 0:
        return 0
    lags = set(range(-8, 9)) | set(range(sb - sa - 8, sb - sa + 9))
    best = min(lags, key=lambda lag: (misfit(a, b, ch, sa, rate, lag), abs(lag)))
    energy = sum(x * x for x in a[sa * ch:(sa + rate) * ch])
    return best if misfit(a, b, ch, sa, rate, best) <= 1e-6 * energy else 0

def head(a, b, ch, rate, lag):
    """The largest difference over a's first 50 ms of sound, in steps."""
    sa = onset(a, ch)
    if sa is None:
        return 0.0
    _, x, y = overlap(a, b, ch, lag, sa, sa + int(0.05 * rate))
    return max((abs(p - q) for p, q in zip(x, y)), default=0.0) / STEP

def dbfs(v):
    return "%.1f" % (20 * math.log10(v)) if v > 0 else "-inf"

if sys.argv[1] == "--head":
    cr, rr, r, _ = read(sys.argv[2])
    co, ro, o, _ = read(sys.argv[3])
    if (cr, rr) != (co, ro):
        raise SystemExit("compare: the exports differ in channels or rate")
    lag = offset(r, o, cr, rr)
    h = head(r, o, cr, rr, lag)
    s = onset(r, cr) or 0
    peak = max((abs(x) for x in r[s * cr:(s + int(0.05 * rr)) * cr]), default=0.0)
    _, x, y = overlap(r, o, cr, lag)
    diffs = [abs(p - q) for p, q in zip(x, y) if p != q]
    print("%d %.3f %s %s %s %d %.3f" % (lag, h, dbfs(h * STEP), dbfs(peak), "differs" if diffs else "same",
                                        len(diffs), max(diffs, default=0.0) / STEP))
    sys.exit(0)

ca, ra, a, _ = read(sys.argv[1])
cb, rb, b, sha = read(sys.argv[2])
ref = "- -"
if len(sys.argv) > 3:
    cr, rr, r, _ = read(sys.argv[3])
    if (cr, rr) == (cb, rb):
        lag = offset(r, b, cr, rr)
        ref = "%d %.3f" % (lag, head(r, b, cr, rr, lag))
if (ca, ra, len(a)) != (cb, rb, len(b)):
    print("length %d 0 0 - - - %s - - %s" % (len(b), sha, ref)); sys.exit(0)
lag = offset(a, b, ca, ra)
h = head(a, b, ca, ra, lag)
lo, x, y = overlap(a, b, ca, lag)
idx = [i for i in range(len(x)) if x[i] != y[i]]
if not idx:
    print("same 0 0 0 - - - %s %d %.3f %s" % (sha, lag, h, ref)); sys.exit(0)
q = lambda v: round(v / STEP)
q24 = sum(1 for i in idx if q(x[i]) != q(y[i]))
worst = max(abs(x[i] - y[i]) for i in idx)
print("differs %d %d %.3f %.1f %.4f %.4f %s %d %.3f %s" % (len(idx), q24, worst / STEP, 20 * math.log10(worst),
      (lo + idx[0] // ca) / ra, (lo + idx[-1] // ca) / ra, sha, lag, h, ref))
PY

# The Lua half of the session: track, a region of the signal's length (bounced
# from the empty track, then filled by fill.py), a range past its end (turned
# into the session range below), tramlo with its parameters set (unless the
# seventh argument is "without").
cat >"$work/session.lua" <<'LUA'
local dir, name = arg[1], arg[2]
local len, tail = tonumber(arg[3]), tonumber(arg[4])
local settings = { ["Cab Blend"] = tonumber(arg[5]), ["Room"] = tonumber(arg[6]) }
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(dir, name, 48000)
assert(s, "create_session failed")
local track = s:new_audio_track(2, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
                                ARDOUR.TrackMode.Normal, true):front()
local region = track:bounce_range(0, len, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, "")
assert(not region:isnil(), "bouncing the empty track failed")
track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)
s:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(len + tail))
if arg[7] ~= "without" then
    local plugin = ARDOUR.LuaAPI.new_plugin(s, "tramlo", ARDOUR.PluginType.VST3, "")
    assert(not plugin:isnil(), "tramlo is not in the plug-in cache")
    assert(track:add_processor_by_index(plugin, 0, nil, true), "adding the processor failed")
    local plug = plugin:to_insert():plugin(0)
    local n = 0
    for j = 0, plug:parameter_count() - 1 do
        if plug:parameter_is_control(j) and plug:parameter_is_input(j) then
            local label = plug:parameter_label(j)
            if settings[label] then
                assert(ARDOUR.LuaAPI.set_processor_param(plugin, n, settings[label]), "setting " .. label .. " failed")
                print(string.format("parameter %d %s = %.4f", n, label, ARDOUR.LuaAPI.get_processor_param(plugin, n, true)))
                settings[label] = nil
            end
            n = n + 1
        end
    end
    assert(next(settings) == nil, "a parameter was not found")
end
s:save_state("", false, false, false, false, false)
close_session()
LUA

# The exporter for --buffer and the references: Ardour's export handler, as
# ardour7-export uses it, with the dummy backend at another buffer size, after
# the session has run in real time for the sixth argument's seconds (0 unless
# given). BWF presets without dither.
cat >"$work/export.lua" <<'LUA'
local dir, name, folder, buffer, format = arg[1], arg[2], arg[3], tonumber(arg[4]), arg[5]
local wait = tonumber(arg[6] or "0")
AudioEngine:set_backend("None (Dummy)", "", "")
assert(AudioEngine:set_buffer_size(buffer) == 0, "setting the buffer size failed")
local s = load_session(dir, name)
assert(s, "loading the session failed")
if wait > 0 then
    ARDOUR.LuaAPI.usleep(math.floor(wait * 1e6))
    print("ran " .. wait .. " s in real time before the export")
end
local range = s:locations():session_range_location()
local e = s:simple_export()
e:set_folder(folder)
e:set_name("export")
e:set_range(range:start():samples(), range:_end():samples())
assert(e:set_preset(format == "24" and "6f5d4c3b-2a19-4e08-b7f6-24b1c0de0024"
                                   or "6f5d4c3b-2a19-4e08-b7f6-f10a7c0de032"), "no export preset")
local t0 = ARDOUR.LuaAPI.monotonic_time()
assert(e:run_export(), "the export failed")
print("export-us " .. (ARDOUR.LuaAPI.monotonic_time() - t0))
print("exported at a buffer size of " .. buffer)
close_session()
LUA

rate=48000
samples=$(awk -v s="$seconds" -v r="$rate" 'BEGIN { printf "%d", s * r }')
ardour_home "$work/home" "$bundle" || exit 1
mkdir -p "$work/home/.config/ardour7/export"
for preset in "24 6f5d4c3b-2a19-4e08-b7f6-24b1c0de0024 e61c1d0f-95bd-48fb-b812-def99dbabe28" \
              "float 6f5d4c3b-2a19-4e08-b7f6-f10a7c0de032 20b4ab09-6452-4cb3-bd66-b921cdbd2942"; do
    read -r label id formatid <<<"$preset"
    cat >"$work/home/.config/ardour7/export/repeats-$label.preset" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$id" name="export-repeats $label">
  <ExportFormat id="$formatid"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
XML
done
python3 "$work/signal.py" "$work/signal.wav" "$seconds" || exit 1
if ! HOME="$work/home" timeout 120 ardour7-lua "$work/session.lua" "$work/session" tramlo \
    "$samples" "$rate" "$blend" "$room" "$([ "$plugin" = 1 ] && echo with || echo without)" \
    >"$out/logs/session.log" 2>&1; then
    echo "export-repeats: making the session failed:" >&2
    cat "$out/logs/session.log" >&2
    exit 1
fi
files=("$work"/session/interchange/*/audiofiles)
python3 "$work/fill.py" "$work/signal.wav" "${files[0]}/Guitar%L.wav" "${files[0]}/Guitar%R.wav" || exit 1
rm -f "$work"/session/peaks/*.peak
sed -i 's/name="range1" \(start="a0" end="a[0-9]*"\) flags="IsRangeMarker"/name="session" \1 flags="IsSessionRange"/' \
    "$work/session/tramlo.ardour"
grep -q 'flags="IsSessionRange"' "$work/session/tramlo.ardour" || { echo "export-repeats: no session range" >&2; exit 1; }
cp "$work/signal.wav" "$out/signal.wav"
if [ -n "$user_ir" ]; then
    # The IR lives in the work folder (the state names it by its full path);
    # the session as it was, without the IR, makes the second reference.
    mkdir -p "$work/ir"
    if [ "$user_ir" = noise ]; then
        python3 "$work/ir.py" "$work/ir/user-ir.wav" || exit 1
    else
        cp "$user_ir" "$work/ir/user-ir.wav" || exit 1
    fi
    cp "$work/ir/user-ir.wav" "$out/user-ir.wav"
    cp -a "$work/session" "$work/session-without-ir"
    library=("$work/ir/user-ir.wav")
    for k in $(seq -w 2 "$ir_copies"); do
        ln "$work/ir/user-ir.wav" "$work/ir/user-ir-$k.wav" || exit 1
        library+=("$work/ir/user-ir-$k.wav")
    done
    python3 "$work/user-ir.py" "$work/session/tramlo.ardour" "${library[@]}" >>"$out/logs/session.log" || exit 1
fi

# One export of a fresh copy of SESSION and the HOME into $work/run/export.wav,
# its output in LOG: with ardour7-export, or with export.lua at BUFFER after
# WAIT seconds in real time when BUFFER is given. Sets rc and wall.
export_once() {
    local session=$1 log=$2 buf=$3 wait=$4 t0 t1
    rm -rf "$work/run"; mkdir "$work/run"
    cp -a "$work/home" "$work/run/home"
    cp -a "$session" "$work/run/session"
    t0=$(date +%s%N)
    # (the braces keep the shell's own "Aborted" and "Segmentation fault" lines out of the output)
    if [ -n "$buf" ]; then
        { HOME="$work/run/home" timeout -k 10 300 ardour7-lua "$work/export.lua" "$work/run/session" tramlo \
            "$work/run/out" "$buf" "$format" "$wait" >"$log" 2>&1; } 2>/dev/null
        rc=$?
        mv "$work/run/out/export.wav" "$work/run/export.wav" 2>/dev/null
    else
        { HOME="$work/run/home" timeout -k 10 300 ardour7-export -b "$format" -o "$work/run/export.wav" \
            "$work/run/session" tramlo >"$log" 2>&1; } 2>/dev/null
        rc=$?
    fi
    t1=$(date +%s%N)
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
}

# An export counts when its file was finished ("* Done." from ardour7-export,
# the export time from export.lua), even if the process died afterwards.
export_finished() {
    [ -s "$work/run/export.wav" ] && grep -q -e '^\* Done\.' -e '^export-us ' "$1"
}

# With --user-ir, the two references: the session after 5 s in real time (its
# IR loaded and playing by then) and the same session without the IR.
if [ -n "$user_ir" ]; then
    for ref in reference:session without-ir:session-without-ir; do
        export_once "$work/${ref#*:}" "$out/logs/${ref%%:*}.log" "${buffer:-1024}" 5
        if ! export_finished "$out/logs/${ref%%:*}.log"; then
            echo "export-repeats: the ${ref%%:*} export failed ($(ardour_status_of "$rc")):" >&2
            tail -n 20 "$out/logs/${ref%%:*}.log" >&2
            exit 1
        fi
        mv "$work/run/export.wav" "$out/${ref%%:*}.wav"
        echo "${ref%%:*} export: $wall s, $(ardour_status_of "$rc")"
    done
fi

{
    echo "bundle: $bundle"
    echo "tramlo.so sha256: $(sha256sum "$bundle/Contents/x86_64-linux/tramlo.so" | cut -d' ' -f1)"
    echo "ardour: $(ardour7-export --version 2>&1 | head -1)"
    if [ "$plugin" = 1 ]; then
        echo "plug-in: tramlo, $(grep '^parameter' "$out/logs/session.log" | cut -d' ' -f3- | paste -sd, -)"
    else
        echo "plug-in: none (--without-plugin)"
    fi
    echo "exporter: $([ -n "$buffer" ] && echo "Session:simple_export from ardour7-lua, buffer $buffer" || echo "ardour7-export (buffer 1024)")"
    echo "exports: $exports, format: $format, signal: $seconds s + 1 s"
    [ -z "$user_ir" ] || echo "user IR in cab 1: $([ "$user_ir" = noise ] && echo "the script's own (0.7 s of decaying noise)" || echo "$user_ir"), its library $ir_copies name(s) of it"
    echo "date: $(date -u +%Y-%m-%dT%H:%M:%SZ)"
} >"$out/summary.txt"


printf 'export\tresult\tvalues\tq24\tmax_steps\tmax_dbfs\tfirst_s\tlast_s\twall_s\tsha256\texport_s\texit\toffset\thead_steps\tref_offset\tref_head_steps\tir_first\n' >"$out/results.tsv"
# Without the IR the first 50 ms of sound lie this far from the reference.
without_ir="" reference=()
if [ -n "$user_ir" ]; then
    reference=("$out/reference.wav")
    read -r _ without_ir _ < <(python3 "$work/compare.py" --head "$out/reference.wav" "$out/without-ir.wav")
fi
for r in $(seq "$exports"); do
    wav="$work/run/export.wav"
    export_once "$work/session" "$out/logs/export-$r.log" "$buffer" 0
    status=$(ardour_status_of "$rc")
    if ! export_finished "$out/logs/export-$r.log"; then
        result=$status; [ "$status" = ok ] && result=unfinished
        printf '%s\t%s\t-\t-\t-\t-\t-\t-\t%s\t-\t-\t%s\t-\t-\t-\t-\t-\n' "$r" "$result" "$wall" "$status" >>"$out/results.tsv"
        echo "export $r: $result after $wall s, log: $out/logs/export-$r.log"
        continue
    fi
    [ -f "$out/export-1.wav" ] || cp "$wav" "$out/export-1.wav"
    [ "$keep" = 1 ] && [ "$r" -gt 1 ] && cp "$wav" "$out/export-$r.wav"
    read -r result values q24 steps dbfs first last sha offset head ref_offset ref_head < <(python3 "$work/compare.py" \
        "$out/export-1.wav" "$wav" "${reference[@]}")
    ir_first=-
    [ -z "$user_ir" ] || ir_first=$(awk -v h="$ref_head" -v w="$without_ir" 'BEGIN { print h * 10 < w ? "yes" : "no" }')
    us=$(sed -n 's/^export-us //p' "$out/logs/export-$r.log")
    took=$([ -n "$us" ] && awk -v u="$us" 'BEGIN { printf "%.3f", u / 1e6 }' || echo -)
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$r" "$result" "$values" "$q24" "$steps" \
        "$dbfs" "$first" "$last" "$wall" "$sha" "$took" "$status" "$offset" "$head" "$ref_offset" "$ref_head" "$ir_first" \
        >>"$out/results.tsv"
    printf 'export %3s: %-7s values %7s  q24 %7s  max %8s steps  %s..%s s  offset %s  head %s steps%s  wall %s s  export %s s%s\n' \
        "$r" "$result" "$values" "$q24" "$steps" "$first" "$last" "$offset" "$head" \
        "$([ -n "$user_ir" ] && echo "  IR from the first sample: $ir_first")" "$wall" "$took" \
        "$([ "$status" = ok ] || echo ", then $status")"
done

awk -F'\t' 'NR > 1 {
    n++
    if ($2 != "same" && $2 != "differs") { failed++; kinds[$2]++; next }
    ok++; group[$10]++
    if ($12 == "ok") { nw++; w[nw] = $9 } else { died++; dkinds[$12]++ }
    if ($11 != "-") { ne++; e[ne] = $11 }
    offsets[$13]++
    if ($14 + 0 == 0) heads++
    if ($14 + 0 > hmax) hmax = $14 + 0
    if ($17 != "-") { irs++; if ($17 == "yes") irfirst++; if ($16 + 0 > rmax) rmax = $16 + 0 }
    if ($2 == "same") { same++; next }
    d++; v = $3 + 0; q = $4 + 0
    if (d == 1 || v < vmin) vmin = v
    if (v > vmax) vmax = v
    if ($5 + 0 > smax) { smax = $5 + 0; dmax = $6 }
    if (q > 0) dq++
    if (d == 1 || $7 + 0 < fmin) fmin = $7 + 0
    if ($8 + 0 > lmax) lmax = $8 + 0
} END {
    kind = ""
    for (k in kinds) kind = kind (kind ? ", " : " (") kinds[k] " " k
    if (kind) kind = kind ")"
    dkind = ""
    for (k in dkinds) dkind = dkind (dkind ? ", " : " (") dkinds[k] " " k
    if (dkind) dkind = dkind ")"
    printf "exports: %d, failed before finishing: %d%s, compared: %d, same as the first: %d, differ from the first: %d\n", n, failed, kind, ok, same - 1, d
    if (died > 0) printf "compared exports whose process died after the file was finished: %d%s\n", died, dkind
    if (d > 0) {
        printf "differing exports: %d to %d differing sample values; at most %.3f steps of 24 bits (%s dBFS)\n", vmin, vmax, smax, dmax
        printf "differing exports that still differ at 24 bits: %d; first difference at %.4f s at the earliest, last at %.4f s at the latest\n", dq, fmin, lmax
    }
    if (ok > 0) {
        k = 0; big = 0
        for (s in group) { k++; if (group[s] > big) big = group[s] }
        printf "distinct outputs among the %d compared exports: %d (the largest group of identical ones: %d)\n", ok, k, big
        list = ""
        for (o in offsets) list = list (list ? ", " : "") o " in " offsets[o]
        printf "offsets against the first export, in samples: %s\n", list
        printf "exports whose first 50 ms of sound are the first export'"'"'s, bit for bit: %d of %d (largest difference there %.3f steps)\n", heads, ok, hmax
    }
    if (irs > 0)
        printf "exports that play the user IR from their first sample: %d of %d (largest difference from the reference in the first 50 ms of sound: %.3f steps)\n", irfirst, irs, rmax
    if (nw > 0) {
        for (i = 1; i <= nw; i++) for (j = i + 1; j <= nw; j++) if (w[j] < w[i]) { t = w[i]; w[i] = w[j]; w[j] = t }
        med = nw % 2 ? w[(nw + 1) / 2] : (w[nw / 2] + w[nw / 2 + 1]) / 2
        printf "wall time per export that exited cleanly: median %.2f s, min %.2f s, max %.2f s (%d exports)\n", med, w[1], w[nw], nw
    }
    if (ne > 0) {
        for (i = 1; i <= ne; i++) for (j = i + 1; j <= ne; j++) if (e[j] < e[i]) { t = e[i]; e[i] = e[j]; e[j] = t }
        med = ne % 2 ? e[(ne + 1) / 2] : (e[ne / 2] + e[ne / 2 + 1]) / 2
        printf "export time (run_export) per compared export: median %.3f s, min %.3f s, max %.3f s (%d exports)\n", med, e[1], e[ne], ne
    }
}' "$out/results.tsv" | tee -a "$out/summary.txt"
if [ -n "$user_ir" ] && [ -f "$out/export-1.wav" ]; then
    read -r _ h hdb peak _ < <(python3 "$work/compare.py" --head "$out/reference.wav" "$out/without-ir.wav")
    read -r o h1 h1db _ same1 v1 m1 < <(python3 "$work/compare.py" --head "$out/reference.wav" "$out/export-1.wav")
    {
        echo "reference: $(sed -n 's/^ran \(.*\) in real time.*/\1/p' "$out/logs/reference.log") in real time before its export, at a buffer of ${buffer:-1024}," \
             "the IR loaded by then; without the IR its first 50 ms of sound change by up to $h steps ($hdb dBFS; their peak $peak dBFS)"
        echo "export 1 against the reference: offset $o; first 50 ms of sound differ by up to $h1 steps ($h1db dBFS); whole export: $same1 ($v1 values, at most $m1 steps)"
        if awk -v h="$h" -v p="$peak" 'BEGIN { exit !(h * 2^-23 < 0.01 * 10^(p / 20)) }'; then
            echo "THE REFERENCE DOES NOT PLAY THE IR: it sounds as the session without it (the IR did not load)"
        elif awk -v a="$h1" -v b="$h" 'BEGIN { exit !(a * 10 < b) }'; then
            echo "export 1 plays the user IR from its first sample (its head lies ten times closer to the reference than the IR-less session's)"
        else
            echo "export 1 does NOT play the user IR from its first sample"
        fi
    } | tee -a "$out/summary.txt"
fi
echo "results: $out"
