// The reader of the VST3 layer's trailer: what the framework's layer writes
// is read as the framework read it; what it cannot have written is refused
// without reading outside the state.
#include "engine/Vst3LayerState.h"
#include "tests/common/Vst3Trailers.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <string>

using namespace vst3trailers;
using Vst3LayerState::HostBypass;
using Vst3LayerState::Trailer;

namespace
{
// A private-data tree written by the framework's own writer.
std::string frameworkTree (const juce::var& bypass, bool withBypass = true)
{
    // The parser accepts this type name only; the cases below with another type, one letter more
    // or a type read a byte late all leave the bypass unchanged.
    juce::ValueTree tree ("JUCEPrivateData");
    // Leaving the property out still gives a valid tree, and the case list below expects that tree
    // to read as off rather than unchanged.
    if (withBypass)
        tree.setProperty ("Bypass", bypass, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    // Copies the stream's bytes by size rather than as a C string, because the serialised tree
    // holds zero bytes after its type and property names.
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

// Wraps the pointer-and-size entry point so each case can pass a std::string; split is given no
// more than bytes.size() bytes to read.
Vst3LayerState::Split split (const std::string& bytes) { return Vst3LayerState::split (bytes.data(), bytes.size()); }

// The plug-in's own state is 44 bytes in all, and every case with a readable size expects exactly
// these back as pluginStateBytes.
const std::string pluginBytes = "VC2!" + std::string (40, 'p');
} // namespace

// Each tree is put in a trailer after the plug-in bytes. The result must be a present trailer, all
// 44 plug-in bytes, and the bypass the framework's own reader gets from the same tree.
TEST (Vst3LayerState, ReadsWhatTheFrameworkWritesAsTheFrameworkReadIt)
{
    struct Case
    {
        const char* name;
        std::string tree;
        HostBypass expected;
    };
    // Values that are not bools follow the framework's var-to-bool rule: int 1 and 2^40 read as
    // on, and the double 0.0 reads as off.
    const Case cases[] = {
        { "bypass on", frameworkTree (true), HostBypass::on },
        { "bypass off", frameworkTree (false), HostBypass::off },
        { "no Bypass property: off", frameworkTree ({}, false), HostBypass::off },
        { "an int", frameworkTree (1), HostBypass::on },
        { "a 64-bit int", frameworkTree ((juce::int64) 1 << 40), HostBypass::on },
        { "a double", frameworkTree (0.0), HostBypass::off },
        { "and another property", [] {
              juce::ValueTree tree ("JUCEPrivateData");
              tree.setProperty ("Other", "text", nullptr);
              tree.setProperty ("Bypass", true, nullptr);
              juce::MemoryOutputStream out;
              tree.writeToStream (out);
              return std::string ((const char*) out.getData(), out.getDataSize());
          }(), HostBypass::on },
    };
    // Pins the shared helper bypassTree to the framework's own serialisation, byte for byte, so
    // the later tests that use it are testing real trailers.
    EXPECT_EQ (frameworkTree (true), bypassTree (true)) << "the tests' own trailer is the framework's";
    EXPECT_EQ (frameworkTree (false), bypassTree (false));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto state = withTrailer (pluginBytes, c.tree);
        const auto result = split (state);
        EXPECT_EQ (result.trailer, Trailer::present);
        EXPECT_EQ (result.pluginStateBytes, pluginBytes.size());
        EXPECT_EQ (result.hostBypass, c.expected);

        // The framework's reader agrees.
        const auto tree = juce::ValueTree::readFromData (c.tree.data(), c.tree.size());
        // The default of false mirrors the expected reading of a tree with no Bypass property,
        // which is off.
        EXPECT_EQ ((bool) tree.getProperty ("Bypass", false), c.expected == HostBypass::on);
    }

    // A trailer with no private data (the plug-in has its own bypass), and
    // states with no trailer at all.
    const auto empty = split (withTrailer (pluginBytes, ""));
    // An empty tree still makes a trailer, but unlike a tree with no Bypass property it leaves the
    // bypass unchanged.
    EXPECT_EQ (empty.trailer, Trailer::present);
    EXPECT_EQ (empty.pluginStateBytes, pluginBytes.size());
    EXPECT_EQ (empty.hostBypass, HostBypass::unchanged);
    // The plug-in bytes alone, no bytes at all, and a short string without the mark all go to the
    // plug-in whole.
    for (const auto& bare : { pluginBytes, std::string(), std::string ("PrivateData") })
    {
        const auto result = split (bare);
        EXPECT_EQ (result.trailer, Trailer::none);
        EXPECT_EQ (result.pluginStateBytes, bare.size());
        EXPECT_EQ (result.hostBypass, HostBypass::unchanged);
    }
}

// Sizes that claim more than the state holds, up to the all-ones maximum, must mark the state
// damaged and hand the plug-in zero bytes.
TEST (Vst3LayerState, ASizeThatDoesNotFitHandsThePluginNothing)
{
    const std::string cases[] = {
        withBareSize (std::string (100, 'X'), 100 + (1ull << 40)),
        withBareSize (std::string (100, 'X'), ~0ull),
        withTrailer (pluginBytes, bypassTree (true), ~0ull),
        withTrailer (pluginBytes, bypassTree (true), pluginBytes.size() + 30), // one byte past
        withTrailer ("", bypassTree (true), 30),
        mark,                                  // the mark alone
        std::string (15, '\0') + mark,         // too short for its size and zero bytes
    };
    for (const auto& state : cases)
    {
        // Each case is traced as hex, so a failure shows the exact bytes.
        SCOPED_TRACE (juce::String::toHexString (state.data(), (int) state.size()).toStdString());
        const auto result = split (state);
        EXPECT_EQ (result.trailer, Trailer::damaged);
        EXPECT_EQ (result.pluginStateBytes, 0u);
        EXPECT_EQ (result.hostBypass, HostBypass::unchanged);
    }

    // The largest size that fits: no plug-in bytes.
    const auto exact = split (withTrailer (pluginBytes, bypassTree (true), pluginBytes.size() + 29));
    // With 44 plug-in bytes, a size of 44 + 29 is accepted while 44 + 30 above is damaged. At 44 +
    // 29 every byte before the trailer is counted as trailer, so the plug-in gets none.
    EXPECT_EQ (exact.trailer, Trailer::present);
    EXPECT_EQ (exact.pluginStateBytes, 0u);
}

// Foreign, malformed or oversized private data must still split cleanly: the trailer is present,
// the plug-in keeps its 44 bytes, and the bypass is left unchanged.
TEST (Vst3LayerState, PrivateDataTheFrameworkCannotHaveWrittenLeavesTheBypassAlone)
{
    const auto valid = bypassTree (true);
    // Builds a tree of the right type whose count field is exactly the n raw bytes given, followed
    // by one zero byte.
    const auto withCount = [] (const char* count, std::size_t n) {
        return std::string ("JUCEPrivateData\0", 16) + std::string (count, n) + std::string ("\0", 1);
    };
    std::string wide ("JUCEPrivateData\0\x01\x11", 18); // 17 properties
    for (int i = 0; i < 17; ++i)
        wide += std::string ("p\0\x01\x01\x03", 5);
    wide += '\0';

    // nestedTree(4) is named "5 levels", so the names count the root as a level. nestedTree(3)
    // further down is accepted and reads as off.
    const std::pair<const char*, std::string> cases[] = {
        { "2^31 - 1 properties", treeDeclaringProperties() },
        { "200,000 levels", nestedTree (200000) },
        { "5 levels", nestedTree (4) },
        { "17 properties", wide },
        { "17 children", std::string ("JUCEPrivateData\0\0\x01\x11", 19) + [] { std::string s; for (int i = 0; i < 17; ++i) s.append ("b\0\0\0", 4); return s; }() },
        { "a negative count", withCount ("\x81\x01", 2) },
        { "a count of 5 bytes", withCount ("\x05\x01\x00\x00\x00\x00", 6) },
        { "a count cut short", std::string ("JUCEPrivateData\0\x02\x01", 18) },
        { "no type", std::string ("\0\0\0", 3) },
        { "another type", std::string ("JUCEPrivateDatA\0\x01\x01" "Bypass\0\x01\x01\x03\0", 29) },
        { "the type read a byte late", bypassTree (false).substr (1) },
        { "a type with a letter more", std::string ("JUCEPrivateDataX\0\x01\x01" "Bypass\0\x01\x01\x03\0", 30) },
        { "no zero after the type", std::string ("JUCEPrivateData") },
        { "a bypass as text", frameworkTree ("1") },
        { "a bypass true with a payload", std::string ("JUCEPrivateData\0\x01\x01" "Bypass\0\x01\x02\x02\x00\x00", 30) },
        { "a value larger than the tree", std::string ("JUCEPrivateData\0\x01\x01" "Bypass\0\x01\x40\x02\x00", 29) },
        { "an empty property name", std::string ("JUCEPrivateData\0\x01\x01\0\x01\x01\x02\x00", 23) },
        { "a byte after the tree", valid + '\0' },
        { "the tree cut short", valid.substr (0, valid.size() - 1) },
        { "larger than any private data", std::string ("JUCEPrivateData\0\x01\x01" "Bypass\0\x02\x10\x10\x05", 29) + std::string (4111, 'a') + '\0' },
    };
    for (const auto& [name, tree] : cases)
    {
        SCOPED_TRACE (name);
        const auto result = split (withTrailer (pluginBytes, tree));
        EXPECT_EQ (result.trailer, Trailer::present);
        EXPECT_EQ (result.pluginStateBytes, pluginBytes.size()) << "the plug-in's bytes are still its own";
        EXPECT_EQ (result.hostBypass, HostBypass::unchanged);
    }

    // Within the limits a tree may be deeper and wider than the framework's.
    EXPECT_EQ (split (withTrailer (pluginBytes, nestedTree (3))).hostBypass, HostBypass::off);

    // The framework's tree where its size does not put it, or behind other
    // bytes than its 8 zero bytes: the plug-in's bytes are still where the
    // size says they end.
    struct Framing
    {
        const char* name;
        std::string state;
        std::size_t pluginStateBytes;
    };
    // Runs both bypass values, so an unchanged result cannot pass just by matching a default
    // reading.
    for (const bool bypass : { true, false })
    {
        const auto tree = bypassTree (bypass);
        const Framing framings[] = {
            { "a size one too small", withTrailer (pluginBytes, tree, 28), pluginBytes.size() + 1 },
            { "a size one too large", withTrailer (pluginBytes, tree, 30), pluginBytes.size() - 1 },
            { "no zero bytes in front", withTrailerAfter (pluginBytes, "XXXXXXXX", tree), pluginBytes.size() },
            { "one byte in front not zero", withTrailerAfter (pluginBytes, std::string (7, '\0') + '\x01', tree), pluginBytes.size() },
        };
        for (const auto& framing : framings)
        {
            SCOPED_TRACE (std::string (framing.name) + (bypass ? ", bypass on" : ", bypass off"));
            const auto result = split (framing.state);
            EXPECT_EQ (result.trailer, Trailer::present);
            // The plug-in's length comes from the size alone, even when the tree at that place is
            // refused.
            EXPECT_EQ (result.pluginStateBytes, framing.pluginStateBytes);
            EXPECT_EQ (result.hostBypass, HostBypass::unchanged);
        }
    }
}
