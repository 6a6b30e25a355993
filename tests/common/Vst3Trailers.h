// Component states with the VST3 layer's trailer, as the framework's layer
// writes it and as a damaged or hostile session may hold it, for the tests,
// the fuzz target's seeds and the benchmark:
//
//   plug-in state | 8 zero bytes | private data | its size (8 bytes,
//   little-endian) | "JUCEPrivateData"
//
// The private data is a value tree in the framework's binary form: a
// zero-terminated type, a count of properties (each a zero-terminated name, a
// value's size and its bytes), a count of children. Counts are the
// framework's compressed ints: a byte giving how many little-endian bytes
// follow, then those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vst3trailers
{
inline const std::string mark = "JUCEPrivateData";

inline std::string littleEndian64 (std::uint64_t value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += (char) ((value >> (8 * i)) & 0xff);
    return bytes;
}

// The private data the framework writes: its type, one property "Bypass"
// holding a bool, no children (29 bytes).
inline std::string bypassTree (bool bypass)
{
    return std::string ("JUCEPrivateData\0\x01\x01" "Bypass\0\x01\x01", 27) + (bypass ? '\x02' : '\x03') + '\0';
}

// A private-data tree that declares 2^31 - 1 properties and holds none.
inline std::string treeDeclaringProperties()
{
    return std::string ("JUCEPrivateData\0\x04\xff\xff\xff\x7f", 21);
}

// A private-data tree nested `depth` levels below its root: the root of the
// framework's type, each level below it a one-letter type, each with no
// properties and one child (5 bytes a level).
inline std::string nestedTree (int depth)
{
    if (depth == 0)
        return std::string ("JUCEPrivateData\0\0\0", 18);
    std::string tree ("JUCEPrivateData\0\0\x01\x01", 19);
    tree.reserve ((std::size_t) depth * 5 + 18);
    for (int i = 1; i < depth; ++i)
        tree.append ("a\0\0\x01\x01", 5);
    tree.append ("a\0\0\0", 4);
    return tree;
}

// The plug-in's bytes followed by the trailer around the given private data,
// its size field as given.
inline std::string withTrailer (const std::string& pluginState, const std::string& tree, std::uint64_t declaredSize)
{
    return pluginState + std::string (8, '\0') + tree + littleEndian64 (declaredSize) + mark;
}

// ... and with the size the framework writes.
inline std::string withTrailer (const std::string& pluginState, const std::string& tree)
{
    return withTrailer (pluginState, tree, tree.size());
}

// The plug-in's bytes followed by the trailer with other bytes where the
// framework writes 8 zero bytes.
inline std::string withTrailerAfter (const std::string& pluginState, const std::string& inFront, const std::string& tree)
{
    return pluginState + inFront + tree + littleEndian64 (tree.size()) + mark;
}

// The plug-in's bytes followed by a bare size and the mark (no zero bytes, no
// private data), as a hand-edited session may hold them.
inline std::string withBareSize (const std::string& pluginState, std::uint64_t declaredSize)
{
    return pluginState + littleEndian64 (declaredSize) + mark;
}

// The hostile component states, each with a name, around the given plug-in
// bytes; `damaged` says whether the trailer's size fails to fit (so none of
// the state reaches the plug-in) rather than only its private data being
// refused. Where a tree the framework wrote is out of place, it holds the
// host bypass off.
struct HostileState
{
    const char* name;
    std::string bytes;
    bool damaged;
};

inline std::vector<HostileState> hostileStates (const std::string& pluginState)
{
    return {
        { "100 X, a size of 100 + 2^40 (123 bytes)", withBareSize (std::string (100, 'X'), 100 + (1ull << 40)), true },
        { "a size past the state", withTrailer (pluginState, bypassTree (true), pluginState.size() + 64), true },
        { "a size of 2^64 - 1", withTrailer (pluginState, bypassTree (true), ~0ull), true },
        { "a size of 2^64 - 1 after 100 X", withBareSize (std::string (100, 'X'), ~0ull), true },
        { "a tree declaring 2^31 - 1 properties", withTrailer (pluginState, treeDeclaringProperties()), false },
        { "a tree nested 200,000 deep", withTrailer (pluginState, nestedTree (200000)), false },
        { "a size one too small (the tree a byte late)", withTrailer (pluginState, bypassTree (false), 28), false },
        { "a size one too large (the tree a byte early)", withTrailer (pluginState, bypassTree (false), 30), false },
        { "no zero bytes in front of the tree", withTrailerAfter (pluginState, std::string (8, 'X'), bypassTree (false)), false },
    };
}
} // namespace vst3trailers
