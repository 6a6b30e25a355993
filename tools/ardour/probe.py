#!/usr/bin/env python3
"""Pixel probes on screenshots for the Ardour scripts (binary PPM, as
`import -window ID ppm:FILE` writes them).

  probe.py processor SHOT.ppm     centre "x y" of the first plug-in processor box
                                  of the mixer (Ardour's dark theme draws a plug-in
                                  before the fader as a box of dark red rows, red
                                  about twice green, green equal to blue); exit 1
                                  when there is none
  probe.py pixel SHOT.ppm X Y     "r g b" at X, Y
"""
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            while data[i:i + 1] != b"\n":
                i += 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit("probe: %s is not an 8-bit binary PPM" % path)
    return int(fields[1]), int(fields[2]), data[i + 1:]


def processor_box(width, height, px):
    rows = []
    for y in range(height):
        row = px[y * width * 3:(y + 1) * width * 3]
        xs = [x for x in range(width)
              if 80 <= row[3 * x] <= 125 and row[3 * x + 1] == row[3 * x + 2]
              and 0.42 * row[3 * x] <= row[3 * x + 1] <= 0.5 * row[3 * x]]
        # A box row is a run of at least 50 such pixels.
        if len(xs) >= 50:
            rows.append((y, min(xs), max(xs)))
    # The first block of at least 10 consecutive rows.
    block = []
    for r in rows:
        if block and r[0] != block[-1][0] + 1:
            if len(block) >= 10:
                break
            block = []
        block.append(r)
    if len(block) < 10:
        return None
    top, bottom = block[0][0], block[-1][0]
    left = min(r[1] for r in block)
    right = max(r[2] for r in block)
    return (left + right) // 2, (top + bottom) // 2


def main(argv):
    if len(argv) >= 3 and argv[1] == "processor":
        box = processor_box(*read_ppm(argv[2]))
        if box is None:
            return 1
        print(*box)
        return 0
    if len(argv) == 5 and argv[1] == "pixel":
        width, height, px = read_ppm(argv[2])
        x, y = int(argv[3]), int(argv[4])
        if not (0 <= x < width and 0 <= y < height):
            return 1
        print(*px[3 * (y * width + x):3 * (y * width + x) + 3])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
