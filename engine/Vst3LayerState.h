// The VST3 layer's own part of a component state. The framework's VST3 layer
// saves the plug-in's state followed by a trailer of its own:
//
//   plug-in state | 8 zero bytes | private data | size of the private data
//   (8 bytes, little-endian) | "JUCEPrivateData"
//
// where the private data is the layer's host-bypass value written as a small
// value tree (its type "JUCEPrivateData", one property "Bypass", no children:
// 29 bytes). When a host hands the state back, the layer (built with the mend
// in cmake/juce-patches/) asks this reader where the plug-in's bytes end and
// what the host bypass was, instead of trusting the size and the tree. The
// host bypass is read only from the framework's own shape: the 8 zero bytes,
// then a tree whose type is exactly "JUCEPrivateData"; a size that is off by
// a byte or more puts something else there and leaves the bypass alone.
//
// Plain C++ with no framework types: the layer, the fuzz target and the host
// tool's state-file reading all call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vst3LayerState
{
// The framework's mark at the very end of a state that carries the trailer.
inline constexpr char mark[] = "JUCEPrivateData";
inline constexpr std::size_t markSize = sizeof (mark) - 1;
// The 8 bytes before the private data, its 8-byte size and the mark.
inline constexpr std::size_t framingSize = 8 + 8 + markSize;
// The type of the private-data tree the framework writes (the same text as
// the mark).
inline constexpr char privateDataType[] = "JUCEPrivateData";
inline constexpr std::size_t privateDataTypeSize = sizeof (privateDataType) - 1;

// The limits of what the framework writes as private data, generously: a
// private-data tree larger, wider or deeper than these is not the framework's
// and is ignored.
inline constexpr std::size_t maxPrivateDataBytes = 4096;
inline constexpr int maxTreeDepth = 4;
inline constexpr int maxPropertiesPerTree = 16;
inline constexpr int maxChildrenPerTree = 16;
inline constexpr std::size_t maxNameBytes = 256;

enum class Trailer
{
    none,    // no mark at the end: the whole state is the plug-in's
    present, // the trailer's size fits inside the state
    damaged  // the mark ends the state, but its size does not fit inside it
};

enum class HostBypass
{
    unchanged, // no private data, or none the framework could have written
    off,
    on
};

struct Split
{
    Trailer trailer = Trailer::none;
    // How many bytes from the start are the plug-in's own state; 0 for a
    // damaged trailer: where the plug-in's bytes end is not known, so none of
    // them is handed on.
    std::size_t pluginStateBytes = 0;
    HostBypass hostBypass = HostBypass::unchanged;
};

// Takes a component state apart as the framework's layer writes it: the host
// bypass from private data behind 8 zero bytes (readPrivateData), the
// plug-in's bytes wherever the size puts them. Reads only inside
// [data, data + size); its cost is at most linear in the private data, which
// is itself bounded (maxPrivateDataBytes).
Split split (const void* data, std::size_t size) noexcept;

// The host bypass a private-data tree sets: on or off for a tree the
// framework could have written (its type privateDataType; no "Bypass"
// property: off, as the framework reads it), unchanged for anything else.
HostBypass readPrivateData (const unsigned char* data, std::size_t size) noexcept;
} // namespace Vst3LayerState
