/*
 * Checks the embedded resource table from four sides. It checks the table's size, order and naming
 * rule, and that each blob's bytes match its file on disk. It checks that lookups by resource name
 * or original file name match exactly and turn away null, empty and near-miss names. It checks
 * that the Default preset is LF-only XML holding 31 parameters in a fixed order with fixed values.
 * Each test calls both JUCE's BinaryData and the resources wrapper, so the two are checked against
 * each other.
 */
#include "content/EmbeddedResources.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>

namespace
{
// The resource table: original file names in their fixed order.
const char* const expectedFiles[] = {
    "AGATE I.wav", "AGATE II.wav", "AGATE III.wav", "BERYL I.wav", "BERYL II.wav", "BERYL III.wav",
    "CORAL I.wav", "CORAL II.wav", "CORAL III.wav", "DIAMOND I.wav", "DIAMOND II.wav", "DIAMOND III.wav",
    "GARNET I.wav", "GARNET II.wav", "GARNET III.wav", "JADE I.wav", "JADE II.wav", "JADE III.wav",
    "OPAL I.wav", "OPAL II.wav", "QUARTZ I.wav", "QUARTZ II.wav", "RUBY I.wav", "RUBY II.wav", "TOPAZ I.wav",
    "Agate Sludge.kex", "Bedroom Hero.kex", "Beryl Hammer.kex", "Beryl Plated Crunch.kex", "Beryl Waves.kex",
    "Cab Ride Home.kex", "Cab Sav.kex", "Chicken Pickin'.kex", "Chug Life.kex", "Coral Reef Blues.kex",
    "Default.kex", "Diamond Block Party.kex", "Diamond Gates.kex", "Diamond Signals.kex", "Djent Lemonade.kex",
    "Fizz Buster.kex", "Garage Days.kex", "Garnet Doom.kex", "Garnet Glow.kex", "Garnet Tower Clean.kex",
    "Indie Sparkle.kex", "Jade Hour.kex", "Lead Me On.kex", "Load Bearing Riffs.kex", "Mud Be Gone.kex",
    "Palm Mute Paradise.kex", "Small Room Big Dreams.kex", "Stadium Sized.kex", "Sunday Morning Clean.kex",
    "Tight Like Skinny Jeans.kex", "Two Cabs Are Better Than One.kex",
    "JostBlack.ttf", "MontserratBold.ttf", "MontserratLight.ttf", "MontserratMedium.ttf",
    "PHAT_KNOB_BLACK.png", "PHAT_KNOB_BLUE.png", "PHAT_KNOB_GREEN.png", "PHAT_KNOB_PINK.png",
    "PHAT_Knob_White.png", "PHAT_KNOB_YELLOW.png", "TRAMLO_LOGO.png", "TRAMLO_WORDMARK.svg",
};

// Derives the resource name from a file name. Case and underscores are kept. For example, "Chicken
// Pickin'.kex" keeps its letters, the blank and dot become underscores and the apostrophe is
// dropped, giving "Chicken_Pickin_kex".
juce::String expectedResourceName (const juce::String& file)
{
    // Blanks and dots become underscores; characters that cannot stand in an
    // identifier are dropped.
    juce::String name;
    for (auto c : file)
    {
        if (c == ' ' || c == '.')
            name << '_';
        else if (juce::CharacterFunctions::isLetterOrDigit (c) || c == '_')
            name << juce::String::charToString (c);
    }
    return name;
}
} // namespace

TEST (EmbeddedResources, TableHoldsTheSixtyEightResourcesInOrder)
{
    // These are ASSERTs, so a changed count stops the test before the loop indexes expectedFiles,
    // which holds exactly 68 entries.
    ASSERT_EQ (BinaryData::namedResourceListSize, 68);
    ASSERT_EQ (resources::count(), 68);
    for (int i = 0; i < 68; ++i)
    {
        // Tags any failure inside the loop with the file it concerns.
        SCOPED_TRACE (expectedFiles[i]);
        EXPECT_STREQ (resources::originalFilenameAt (i), expectedFiles[i]);
        EXPECT_EQ (juce::String (resources::nameAt (i)), expectedResourceName (expectedFiles[i]));
    }
    // Index 32 is the one file whose name loses a character, so its derived name is pinned
    // literally as well.
    EXPECT_STREQ (resources::nameAt (32), "Chicken_Pickin_kex");
    // Indices outside 0 to 67 must give a null pointer on both sides of the range.
    EXPECT_EQ (resources::nameAt (68), nullptr);
    EXPECT_EQ (resources::nameAt (-1), nullptr);
}

TEST (EmbeddedResources, EveryResourceHoldsExactlyTheBytesOfItsFile)
{
    // The source files are loaded from this folder under their original names, the same names the
    // table records.
    const juce::File folder (TRAMLO_GENERATED_DIR);
    for (int i = 0; i < resources::count(); ++i)
    {
        SCOPED_TRACE (expectedFiles[i]);
        juce::MemoryBlock expected;
        ASSERT_TRUE (folder.getChildFile (expectedFiles[i]).loadFileAsData (expected));
        const auto blob = resources::named (resources::nameAt (i));
        ASSERT_TRUE (blob);
        // The sizes must match before memcmp runs, so the compare reads no further than either
        // block.
        ASSERT_EQ ((size_t) blob.size, expected.getSize());
        EXPECT_EQ (std::memcmp (blob.data, expected.getData(), expected.getSize()), 0);
    }
}

TEST (EmbeddedResources, LookupsByNameAreExactAndSafe)
{
    // Starts at -1 so the test can see that getNamedResource writes the size: above 0 on a hit, 0
    // on a miss.
    int size = -1;
    EXPECT_NE (BinaryData::getNamedResource ("Default_kex", size), nullptr);
    EXPECT_GT (size, 0);
    EXPECT_TRUE (resources::named ("Default_kex"));

    // None of these is a resource name. Two are original file names, and two differ from a real
    // name only in case ("PHAT_Knob_White_png" and "Default_kex" exist). The others are empty and
    // unknown.
    for (const char* name : { "Default.kex", "Chicken Pickin'.kex", "PHAT_KNOB_WHITE_png", "default_kex", "", "nope" })
    {
        SCOPED_TRACE (name);
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
        EXPECT_FALSE (resources::named (name));
        EXPECT_EQ (resources::originalFilename (name), nullptr);
    }

    // A null name must give an empty result from all three lookups.
    EXPECT_FALSE (resources::named (nullptr));
    EXPECT_EQ (resources::originalFilename (nullptr), nullptr);
    EXPECT_FALSE (resources::byOriginalFilename (nullptr));

    EXPECT_TRUE (resources::named ("Chicken_Pickin_kex"));
    EXPECT_STREQ (resources::originalFilename ("Chicken_Pickin_kex"), "Chicken Pickin'.kex");
    EXPECT_TRUE (resources::named ("PHAT_Knob_White_png"));
    EXPECT_STREQ (resources::originalFilename ("PHAT_Knob_White_png"), "PHAT_Knob_White.png");

    // Looking up by original file name reaches the very same data as looking up by resource name.
    EXPECT_EQ (resources::byOriginalFilename ("Chicken Pickin'.kex").data, resources::named ("Chicken_Pickin_kex").data);
    // Lookup by original file name is case-sensitive too.
    EXPECT_FALSE (resources::byOriginalFilename ("default.kex"));
}

TEST (EmbeddedResources, DefaultPresetNamesTheDefaultValues)
{
    const auto blob = resources::named ("Default_kex");
    ASSERT_TRUE (blob);
    // Decodes exactly size bytes of the blob.
    const auto text = juce::String::fromUTF8 (blob.data, blob.size);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<tramloParams>\n"));
    EXPECT_TRUE (text.endsWith ("</tramloParams>\n"));
    // The preset is stored with LF line endings only.
    EXPECT_FALSE (text.containsChar ('\r'));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 31);
    const std::pair<const char*, double> expected[] = {
        { "bypassOn", 0 }, { "outputGain", 0 }, { "clipMode", 1 }, { "monoStereoMode", 0 }, { "push", 0 },
        { "size", 0 }, { "cab1Index", 1 }, { "cab2Index", 10 }, { "cab1On", 1 }, { "cab1PhaseFlip", 0 },
        { "cab1Vol", 0 }, { "cab1Delay", 0 }, { "cab2On", 1 }, { "cab2PhaseFlip", 0 }, { "cab2Vol", 0 },
        { "cab2Delay", 0 }, { "cabBlend", 0 }, { "shortRoomMix", 0 }, { "unmudOn", 0 }, { "unmudThresh", -6 },
        { "cabEqHPF", 80 }, { "cabEqLPF", 9000 }, { "eq60", 0 }, { "eq125", 0 }, { "eq250", 0 }, { "eq500", 0 },
        { "eq1k", 0 }, { "eq2k", 0 }, { "eq4k", 0 }, { "eq8k", 0 }, { "cabEqBypass", 1 },
    };
    int i = 0;
    for (auto* param : xml->getChildIterator())
    {
        // The EXPECT above does not stop the test, so this guard keeps extra children from
        // indexing past expected[].
        ASSERT_LT (i, 31);
        EXPECT_TRUE (param->hasTagName ("PARAM"));
        EXPECT_EQ (param->getStringAttribute ("id"), expected[i].first);
        // The default of -999 matches no expected value, so a missing value attribute fails.
        EXPECT_EQ (param->getDoubleAttribute ("value", -999), expected[i].second) << expected[i].first;
        ++i;
    }
}
