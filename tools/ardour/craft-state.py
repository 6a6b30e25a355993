#!/usr/bin/env python3
"""Replace the stored component state of the tramlo processor in an Ardour session.

  craft-state.py SESSION.ardour OUT.ardour CASE [--depth N]
  craft-state.py --list

Ardour keeps a VST3 plug-in's state as the base64 <chunk> of the processor's
<vst3> node: a VST3 preset container (header 'VST3', version, 32-character
class id, offset of the chunk list; the data; 'List', entry count, entries of
id, offset, size) with one 'Comp' entry, the bytes Ardour hands back through
IComponent::setState. This tool keeps the header's class id and writes a new
container whose 'Comp' entry holds the chosen CASE:

  trailer-past   123 bytes: 'X' * 100, a trailer size of 100 + 2^40, 'JUCEPrivateData'
  prop-count     48 bytes: 8 zero bytes, a private-data tree that declares 2^31 - 1
                 properties, its size, 'JUCEPrivateData'
  deep           8 zero bytes, a private-data tree nested --depth levels (200000),
                 its size, 'JUCEPrivateData'
  size-max       123 bytes: 'X' * 100, a trailer size of 2^64 - 1, 'JUCEPrivateData'
  same           the state that is there already, re-wrapped (checks the container)

The private-data tree is the framework's ValueTree binary form: the type name
(UTF-8, NUL-terminated), a compressed int property count, the properties, a
compressed int child count, the children. A compressed int is one byte holding
the number of little-endian bytes that follow (top bit: negative).
"""
import base64
import re
import struct
import sys

MAGIC = b"JUCEPrivateData"


def compressed_int(n):
    if n == 0:
        return b"\x00"
    body = struct.pack("<I", abs(n)).rstrip(b"\x00") or b"\x00"
    return bytes([len(body) | (0x80 if n < 0 else 0)]) + body


def with_trailer(tree):
    """The layout the framework's wrapper writes: an empty int64, its private tree,
    the tree's size, the identifier."""
    return struct.pack("<q", 0) + tree + struct.pack("<Q", len(tree)) + MAGIC


def deep_tree(depth):
    level = b"A\x00" + compressed_int(0) + compressed_int(1)  # type, no properties, one child
    leaf = b"A\x00" + compressed_int(0) + compressed_int(0)
    return level * (depth - 1) + leaf


def make_state(case, old, depth):
    if case == "trailer-past":
        return b"X" * 100 + struct.pack("<Q", 100 + (1 << 40)) + MAGIC
    if case == "prop-count":
        tree = b"PrivateData\x00" + compressed_int(2**31 - 1)
        return with_trailer(tree)
    if case == "deep":
        return with_trailer(deep_tree(depth))
    if case == "size-max":
        return b"X" * 100 + struct.pack("<Q", 2**64 - 1) + MAGIC
    if case == "same":
        return old
    raise SystemExit("craft-state: unknown case " + case)


def parse_container(blob):
    if blob[:4] != b"VST3" or len(blob) < 48:
        raise SystemExit("craft-state: the stored chunk is not a VST3 preset container")
    class_id = blob[8:40]
    list_offset = struct.unpack_from("<q", blob, 40)[0]
    if blob[list_offset:list_offset + 4] != b"List":
        raise SystemExit("craft-state: no chunk list where the header says")
    count = struct.unpack_from("<i", blob, list_offset + 4)[0]
    for i in range(count):
        entry = list_offset + 8 + 20 * i
        ident = blob[entry:entry + 4]
        offset, size = struct.unpack_from("<qq", blob, entry + 4)
        if ident == b"Comp":
            return class_id, blob[offset:offset + size]
    raise SystemExit("craft-state: the container has no 'Comp' entry")


def make_container(class_id, comp):
    header = b"VST3" + struct.pack("<i", 1) + class_id + struct.pack("<q", 48 + len(comp))
    chunk_list = b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", 48, len(comp))
    return header + comp + chunk_list


def main(argv):
    if argv[1:] == ["--list"]:
        print("trailer-past prop-count deep size-max same")
        return 0
    depth = 200000
    if "--depth" in argv:
        i = argv.index("--depth")
        depth = int(argv[i + 1])
        del argv[i:i + 2]
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    src, dst, case = argv[1:]
    text = open(src, encoding="utf-8").read()
    # The processor's <vst3> node holds exactly one <chunk>.
    node = re.search(r"(<vst3\b.*?<chunk>)([^<]*)(</chunk>)", text, re.S)
    if not node:
        raise SystemExit("craft-state: no <vst3> node with a <chunk> in " + src)
    class_id, old = parse_container(base64.b64decode(node.group(2)))
    comp = make_state(case, old, depth)
    blob = base64.b64encode(make_container(class_id, comp)).decode("ascii")
    text = text[:node.start(2)] + blob + text[node.end(2):]
    open(dst, "w", encoding="utf-8").write(text)
    print("%s: component state %d bytes" % (case, len(comp)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
