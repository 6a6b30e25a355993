/*
 * Checks the parameter layout that createParameterLayout builds, through a StoreHost holding it:
 * the 31 parameters' ids, names, groups, order, defaults and flags, their types and ranges, the
 * texts they print and the values typed texts give, the two filters' hertz mappings, the cab index
 * ranges per cab count, and the id tables kept beside the layout. textFor and valueForText go
 * through the parameter found by id, so they see its range and snapping; the paramtext formatters
 * and parseParameterText are also called on their own.
 */
#include "engine/ParameterLayout.h"

#include "StoreHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using LayoutHost = testing_support::StoreHost;

// Google Test builds a fresh fixture for each test, so each test starts from a new host with every
// parameter at its default.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    LayoutHost host { createParameterLayout() };
};
} // namespace

TEST_F (ParameterLayoutTest, PublishesTheThirtyOneParametersInGroupsAndOrder)
{
    struct Row { const char* id; const char* name; const char* group; const char* label; const char* defaultText; double normalisedDefault; };
    // Defaults are normalised over each range: cab2Index 10 on 1..25 is (10 - 1) / 24, cab1Vol 0
    // dB on -60..10 is 60/70, unmudThresh -6 dB on -48..0 is 42/48 = 0.875. The LPF's 9000 Hz is
    // 0.49 + 0.49 × log(9000/5000) / log 4, about 0.698, as its mapping puts 5000 Hz at 0.49 and
    // 20000 Hz at 0.98.
    const Row rows[] = {
        { "bypassOn", "Bypass", "General", "", "Off", 0.0 },
        { "outputGain", "Output", "General", "dB", "0.00 dB", 0.5 },
        { "clipMode", "Limiter Mode", "Advanced", "", "SAFE", 0.5 },
        { "monoStereoMode", "Channel Mode", "Advanced", "", "Dual Mono", 0.0 },
        { "push", "PUSH", "Advanced", "%", "0%", 0.0 },
        { "size", "SIZE", "Advanced", "%", "0%", 0.0 },
        { "cab1Index", "Cab 1", "Cabs", "", "1", 0.0 },
        { "cab2Index", "Cab 2", "Cabs", "", "10", 9.0 / 24.0 },
        { "cab1On", "Cab 1 Power", "Cabs", "", "On", 1.0 },
        { "cab1PhaseFlip", "Cab 1 Polarity", "Cabs", "", "Normal", 0.0 },
        { "cab1Vol", "Cab 1 Level", "Cabs", "", "0.00 dB", 60.0 / 70.0 },
        { "cab1Delay", "Cab 1 Delay", "Cabs", "", "0.000 ms", 0.0 },
        { "cab2On", "Cab 2 Power", "Cabs", "", "On", 1.0 },
        { "cab2PhaseFlip", "Cab 2 Polarity", "Cabs", "", "Normal", 0.0 },
        { "cab2Vol", "Cab 2 Level", "Cabs", "", "0.00 dB", 60.0 / 70.0 },
        { "cab2Delay", "Cab 2 Delay", "Cabs", "", "0.000 ms", 0.0 },
        { "cabBlend", "Cab Blend", "Cabs", "", "0%", 0.0 },
        { "shortRoomMix", "Room", "Cabs", "", "0%", 0.0 },
        { "unmudOn", "UNMUD Power", "EQ", "", "Off", 0.0 },
        { "unmudThresh", "UNMUD Threshold", "EQ", "", "-6.00 dB", 0.875 },
        { "cabEqHPF", "EQ HPF", "EQ", "", "80 Hz", 0.5 },
        { "cabEqLPF", "EQ LPF", "EQ", "", "9000 Hz", (std::log (1.8) / std::log (4.0) * 0.5 + 0.5) * 0.98 },
        { "eq60", "EQ Band 1 60 Hz", "EQ", "", "0.00 dB", 0.5 },
        { "eq125", "EQ Band 2 125 Hz", "EQ", "", "0.00 dB", 0.5 },
        { "eq250", "EQ Band 3 250 Hz", "EQ", "", "0.00 dB", 0.5 },
        { "eq500", "EQ Band 4 500 Hz", "EQ", "", "0.00 dB", 0.5 },
        { "eq1k", "EQ Band 5 1000 Hz", "EQ", "", "0.00 dB", 0.5 },
        { "eq2k", "EQ Band 6 2000 Hz", "EQ", "", "0.00 dB", 0.5 },
        { "eq4k", "EQ Band 7 4000 Hz", "EQ", "", "0.00 dB", 0.5 },
        { "eq8k", "EQ Band 8 8000 Hz", "EQ", "", "0.00 dB", 0.5 },
        { "cabEqBypass", "EQ Bypass", "EQ", "", "On", 1.0 },
    };

    const auto& params = host.getParameters();
    // The host's order, the ParamIds::all table and these rows must agree index by index, so
    // adding or moving a parameter means changing all three.
    ASSERT_EQ (params.size(), 31);
    for (int i = 0; i < 31; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);
        // ASSERT leaves the whole test on a failed cast, so a null pointer is never used below.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_STREQ (ParamIds::all[(size_t) i], row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        // A new host holds each parameter at its default, so the current text is the default's
        // text through the parameter's own formatter.
        EXPECT_EQ (p->getCurrentValueAsText(), row.defaultText);
        EXPECT_NEAR (p->getDefaultValue(), row.normalisedDefault, 1e-6);
        EXPECT_EQ (p->getVersionHint(), 0);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        // A path of one group means each parameter sits straight inside a top-level group, with
        // none nested deeper.
        const auto groups = host.getParameterTree().getGroupsForParameter (p);
        ASSERT_EQ (groups.size(), 1);
        EXPECT_EQ (groups[0]->getName(), row.group);
        EXPECT_EQ (groups[0]->getSeparator(), "/");
    }

    // Non-recursive: only the top-level groups, in the same order as the groups first appear in
    // the rows.
    const auto subgroups = host.getParameterTree().getSubgroups (false);
    ASSERT_EQ (subgroups.size(), 4);
    const char* groupIds[] = { "general", "advanced", "cabs", "eq" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (subgroups[i]->getID(), groupIds[i]);
}

TEST_F (ParameterLayoutTest, TypesAndRangesAreAsPublished)
{
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&host.param ("bypassOn")), nullptr);
    auto* clip = dynamic_cast<juce::AudioParameterChoice*> (&host.param ("clipMode"));
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->choices, juce::StringArray ({ "OFF", "SAFE", "AGGRO" }));
    auto* channel = dynamic_cast<juce::AudioParameterChoice*> (&host.param ("monoStereoMode"));
    ASSERT_NE (channel, nullptr);
    EXPECT_EQ (channel->choices, juce::StringArray ({ "Dual Mono", "Sum to Mono" }));
    for (const auto* id : { "cab1Index", "cab2Index" })
    {
        SCOPED_TRACE (id);
        auto* cab = dynamic_cast<juce::AudioParameterInt*> (&host.param (id));
        ASSERT_NE (cab, nullptr);
        EXPECT_EQ (cab->getRange(), juce::Range<int> (1, 25));
        // Hosts show 25 steps, not a continuous control.
        EXPECT_TRUE (cab->isDiscrete());
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (cab)->getNumSteps(), 25);
    }

    // An interval of 0 leaves a range continuous; a skew of 1 keeps it linear from start to end.
    struct Linear { const char* id; float start, end, interval; };
    const Linear linear[] = {
        { "outputGain", -24, 24, 0 }, { "push", 0, 100, 0 }, { "size", 0, 100, 0 },
        { "cab1Vol", -60, 10, 0.1f }, { "cab2Delay", 0, 2, 0.001f }, { "cabBlend", 0, 1, 0.01f },
        { "shortRoomMix", 0, 1, 0.01f }, { "unmudThresh", -48, 0, 0.1f }, { "eq8k", -12, 12, 0.1f },
    };
    for (const auto& l : linear)
    {
        SCOPED_TRACE (l.id);
        const auto& range = host.param (l.id).getNormalisableRange();
        EXPECT_EQ (range.start, l.start);
        EXPECT_EQ (range.end, l.end);
        // Intervals such as 0.1f and 0.001f are compared within float rounding; the ends are whole
        // numbers and compared exactly.
        EXPECT_FLOAT_EQ (range.interval, l.interval);
        EXPECT_EQ (range.skew, 1.0f);
    }
}

TEST_F (ParameterLayoutTest, ValueTextsFollowTheirFormats)
{
    struct Case { const char* id; float plain; const char* text; };
    // A rounded zero prints without a minus, as outputGain at -0.001 gives 0.00 dB; percent texts
    // round to whole numbers (42.4 gives 42%, 99.6 gives 100%), unit ranges print times 100 (0.37
    // gives 37%), and HPF 0 Hz and LPF 20001 Hz print Off.
    const Case cases[] = {
        { "outputGain", -3.5f, "-3.50 dB" },
        { "outputGain", -0.001f, "0.00 dB" },
        { "outputGain", 24.0f, "24.00 dB" },
        { "cab1Vol", -0.04f, "0.00 dB" },
        { "cab1Vol", -12.3f, "-12.30 dB" },
        { "unmudThresh", -0.004f, "0.00 dB" },
        { "cab1Delay", 0.125f, "0.125 ms" },
        { "push", 42.4f, "42%" },
        { "size", 99.6f, "100%" },
        { "cabBlend", 0.37f, "37%" },
        { "shortRoomMix", 1.0f, "100%" },
        { "cabEqHPF", 0.0f, "Off" },
        { "cabEqHPF", 10.0f, "10 Hz" },
        { "cabEqHPF", 250.0f, "250 Hz" },
        { "cabEqLPF", 20001.0f, "Off" },
        { "cabEqLPF", 20000.0f, "20000 Hz" },
        { "cab1PhaseFlip", 1.0f, "Flip" },
        { "cab2PhaseFlip", 0.0f, "Normal" },
        { "cabEqBypass", 0.0f, "Off" },
        { "bypassOn", 1.0f, "On" },
        { "clipMode", 2.0f, "AGGRO" },
        { "monoStereoMode", 1.0f, "Sum to Mono" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host.textFor (c.id, c.plain), c.text) << c.id << " at " << c.plain;

    // The formatters on their own, where the parameter's snapping would hide the rule.
    EXPECT_EQ (paramtext::formatDecibels (-0.004f), "0.00 dB");
    EXPECT_EQ (paramtext::formatOutputGain (-0.004f), "0.00 dB");
    // Unit percents are clamped to 0..100% before printing; the filter formatters print Off below
    // 10 Hz for the HPF and above 20000 Hz for the LPF.
    EXPECT_EQ (paramtext::formatUnitPercent (1.7f), "100%");
    EXPECT_EQ (paramtext::formatUnitPercent (-0.2f), "0%");
    EXPECT_EQ (paramtext::formatHpf (9.9f), "Off");
    EXPECT_EQ (paramtext::formatLpf (20000.4f), "Off");
}

TEST_F (ParameterLayoutTest, TypedTextsParseAsTheUserMeansThem)
{
    struct Case { const char* id; const char* text; float plain; };
    // Case is ignored, blanks trimmed, kHz multiplies by 1000, and results clamp to each range:
    // HPF '5' is below 10 Hz and becomes off at 0, LPF '30000' becomes off at 20001, eq1k '-20'
    // stops at -12. Unparsable text reads as 0, off for the HPF but clamped up to 10 Hz for the
    // LPF. Unit ranges divide by 100 ('50' gives 0.5), and unmudThresh '-12.34' snaps to its 0.1
    // step, -12.3.
    const Case cases[] = {
        { "cabEqHPF", "off", 0.0f }, { "cabEqHPF", "  OFF ", 0.0f }, { "cabEqHPF", "250hz", 250.0f },
        { "cabEqHPF", "1.5 kHz", 1500.0f }, { "cabEqHPF", "abc", 0.0f }, { "cabEqHPF", "5", 0.0f },
        { "cabEqLPF", "Off", 20001.0f }, { "cabEqLPF", " off", 20001.0f }, { "cabEqLPF", "abc", 10.0f },
        { "cabEqLPF", "2 kHz", 2000.0f }, { "cabEqLPF", "30000", 20001.0f },
        { "cabBlend", "50", 0.5f }, { "cabBlend", "150%", 1.0f }, { "cabBlend", "-20", 0.0f },
        { "shortRoomMix", "25 %", 0.25f },
        { "eq1k", "+3.5dB", 3.5f }, { "eq1k", "3,5", 0.0f }, { "eq1k", ".", 0.0f }, { "eq1k", "-20", -12.0f },
        { "outputGain", "-6 dB", -6.0f }, { "cab1Delay", "1.25 ms", 1.25f }, { "cab1Delay", "5 ms", 2.0f },
        { "push", "42%", 42.0f }, { "push", "250", 100.0f }, { "size", "-5", 0.0f },
        { "unmudThresh", "-12.34", -12.3f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (host.valueForText (c.id, c.text), c.plain, 1e-4) << c.id << " <- '" << c.text << "'";

    struct Switch { const char* id; const char* text; bool on; };
    // Each switch reads typed text its own way: bypass takes 'true', 'on' and '1' in any case and
    // spacing but not 'yes' or '2', a polarity also takes 'yes', and each takes its own printed
    // words.
    const Switch switches[] = {
        { "bypassOn", "TRUE", true }, { "bypassOn", "on", true }, { "bypassOn", " On ", true }, { "bypassOn", "1", true },
        { "bypassOn", "yes", false }, { "bypassOn", "2", false }, { "bypassOn", "off", false },
        { "cab1PhaseFlip", "Flip", true }, { "cab1PhaseFlip", "Normal", false },
        { "cab2PhaseFlip", "1", true }, { "cab2PhaseFlip", "yes", true }, { "cab2PhaseFlip", "no", false },
        { "cabEqBypass", "On", true }, { "cabEqBypass", "Off", false },
    };
    for (const auto& s : switches)
        EXPECT_EQ (host.valueForText (s.id, s.text) > 0.5f, s.on) << s.id << " <- '" << s.text << "'";
}

// A number is an optional sign, digits with at most one point, then at most one unit word from
// those listed; exponents, a bare 'k', a comma, a lone sign or point, two units, and words such as
// inf and nan all give 0.
TEST (ParameterText, NumberParserAcceptsOnlyPlainDecimals)
{
    struct Case { const char* text; float value; };
    const Case cases[] = {
        { "5 ms", 5.0f }, { "2 kHz", 2000.0f }, { "2khz", 2000.0f }, { "1.5x", 1.5f }, { "10 sec", 10.0f },
        { "3s", 3.0f }, { "50%", 50.0f }, { "  -12.5 dB ", -12.5f }, { "+3.5dB", 3.5f }, { "250hz", 250.0f },
        { "0.5 X", 0.5f }, { "-.5", -0.5f }, { "7.", 7.0f },
        { "1e3", 0.0f }, { "2k", 0.0f }, { "1.2.3", 0.0f }, { "- 5", 0.0f }, { "abc", 0.0f },
        { "3,5", 0.0f }, { ".", 0.0f }, { "", 0.0f }, { "   ", 0.0f }, { "-", 0.0f }, { "+-1", 0.0f },
        { "1-", 0.0f }, { "5dB%", 0.0f }, { "inf", 0.0f }, { "nan", 0.0f }, { "db", 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (parseParameterText (c.text), c.value) << "'" << c.text << "'";

    // A number too large for a double is not a number.
    EXPECT_EQ (parseParameterText ("1" + juce::String::repeatedString ("0", 400)), 0.0f);
}

TEST_F (ParameterLayoutTest, FilterMappingsHitTheirPivots)
{
    auto& hpf = host.param ("cabEqHPF");
    struct Point { float normalised, hz; };
    // Normalised 0 to 0.01 is off at 0 Hz; the audible part starts at 10 Hz at 0.02 and passes 45
    // Hz at 0.26, 80 Hz at the 0.5 pivot and 1265 Hz at 0.75 to 20000 Hz at 1, and a value past 1
    // stays at 20000.
    for (const auto& p : { Point { 0.0f, 0 }, Point { 0.01f, 0 }, Point { 0.02f, 10 }, Point { 0.26f, 45 },
                           Point { 0.5f, 80 }, Point { 0.75f, 1265 }, Point { 1.0f, 20000 }, Point { 1.5f, 20000 } })
        EXPECT_EQ (hpf.convertFrom0to1 (p.normalised), p.hz) << "HPF at " << p.normalised;
    EXPECT_EQ (host.textFor ("cabEqHPF", hpf.convertFrom0to1 (0.01f)), "Off");
    EXPECT_FLOAT_EQ (hpf.convertTo0to1 (80.0f), 0.5f);
    EXPECT_FLOAT_EQ (hpf.convertTo0to1 (10.0f), 0.02f);
    EXPECT_FLOAT_EQ (hpf.convertTo0to1 (9.4f), 0.0f);
    EXPECT_FLOAT_EQ (hpf.convertTo0to1 (25000.0f), 1.0f);

    auto& lpf = host.param ("cabEqLPF");
    // The LPF runs the other way round: 10 Hz at 0, 5000 at 0.49, 20000 at 0.98, and 20001, its
    // off value, above that.
    for (const auto& p : { Point { 0.0f, 10 }, Point { 0.49f, 5000 }, Point { 0.98f, 20000 },
                           Point { 0.99f, 20001 }, Point { 1.0f, 20001 } })
        EXPECT_EQ (lpf.convertFrom0to1 (p.normalised), p.hz) << "LPF at " << p.normalised;
    EXPECT_EQ (host.textFor ("cabEqLPF", lpf.convertFrom0to1 (0.99f)), "Off");
    EXPECT_FLOAT_EQ (lpf.convertTo0to1 (20001.0f), 1.0f);
    EXPECT_FLOAT_EQ (lpf.convertTo0to1 (5000.0f), 0.49f);
    EXPECT_FLOAT_EQ (lpf.convertTo0to1 (3.0f), 0.0f);

    // Every stored value is off or a whole number of hertz, and survives a
    // trip through its normalised value.
    for (float hz : { 10.0f, 37.0f, 80.0f, 81.0f, 440.0f, 1000.0f, 7777.0f, 19999.0f, 20000.0f })
    {
        EXPECT_NEAR (hpf.convertFrom0to1 (hpf.convertTo0to1 (hz)), hz, 1.0f) << hz;
        EXPECT_NEAR (lpf.convertFrom0to1 (lpf.convertTo0to1 (hz)), hz, 1.0f) << hz;
    }
    // 1001 evenly spaced points from 0 to 1, both ends included, check the whole-hertz and range
    // rule everywhere, not only at the pivots.
    for (int i = 0; i <= 1000; ++i)
    {
        const float h = hpf.convertFrom0to1 ((float) i / 1000.0f);
        const float l = lpf.convertFrom0to1 ((float) i / 1000.0f);
        EXPECT_EQ (h, std::round (h));
        EXPECT_EQ (l, std::round (l));
        EXPECT_TRUE (h == 0.0f || (h >= 10.0f && h <= 20000.0f));
        EXPECT_TRUE (l == 20001.0f || (l >= 10.0f && l <= 20000.0f));
    }
}

// Both index ranges end at the cab count; the second cab starts at cab 10, or at the last cab when
// there are fewer than 10, as the four cases show.
TEST (ParameterLayoutCabCount, CabIndexRangesFollowTheFactoryTable)
{
    struct Case { int cabs; int end; int cab2Default; };
    for (const auto& c : { Case { 25, 25, 10 }, Case { 10, 10, 10 }, Case { 5, 5, 5 }, Case { 2, 2, 2 } })
    {
        SCOPED_TRACE (c.cabs);
        LayoutHost host (createParameterLayoutForCabCount (c.cabs));
        auto* cab1 = dynamic_cast<juce::AudioParameterInt*> (&host.param ("cab1Index"));
        auto* cab2 = dynamic_cast<juce::AudioParameterInt*> (&host.param ("cab2Index"));
        ASSERT_NE (cab1, nullptr);
        ASSERT_NE (cab2, nullptr);
        EXPECT_EQ (cab1->getRange(), juce::Range<int> (1, c.end));
        EXPECT_EQ (cab2->getRange(), juce::Range<int> (1, c.end));
        EXPECT_EQ (cab1->get(), 1);
        EXPECT_EQ (cab2->get(), c.cab2Default);
    }
}

// bypassOn is the one published parameter left out, so 30 of the 31; their order differs from the
// published one, pairing each cab 1 setting with its cab 2 setting.
TEST (TrackedParameters, AreEveryParameterButBypassInTheirOwnOrder)
{
    const char* expected[] = {
        "outputGain", "clipMode", "monoStereoMode", "push", "size", "cab1Index", "cab2Index", "cab1On", "cab2On",
        "cab1PhaseFlip", "cab2PhaseFlip", "cab1Vol", "cab2Vol", "cab1Delay", "cab2Delay", "cabBlend",
        "shortRoomMix", "unmudOn", "unmudThresh", "cabEqHPF", "cabEqLPF", "eq60", "eq125", "eq250", "eq500",
        "eq1k", "eq2k", "eq4k", "eq8k", "cabEqBypass",
    };
    ASSERT_EQ (trackedParameterIds.size(), 30u);
    for (size_t i = 0; i < 30; ++i)
        EXPECT_STREQ (trackedParameterIds[i], expected[i]);

    // The two legacy ids, mix and inputGain, are not among the published ids; only their names,
    // ranges and cleared flag are fixed here.
    ASSERT_EQ (legacyParamSpecs.size(), 2u);
    EXPECT_STREQ (legacyParamSpecs[0].id, "mix");
    EXPECT_EQ (legacyParamSpecs[0].minimum, 0.0);
    EXPECT_EQ (legacyParamSpecs[0].maximum, 100.0);
    EXPECT_STREQ (legacyParamSpecs[1].id, "inputGain");
    EXPECT_EQ (legacyParamSpecs[1].minimum, -24.0);
    EXPECT_EQ (legacyParamSpecs[1].maximum, 24.0);
    EXPECT_FALSE (legacyParamSpecs[0].flag || legacyParamSpecs[1].flag);
}

TEST (ParameterGroups, EachParameterWakesTheStageThatReadsIt)
{
    // The EQ's settings are its filters, bands, bypass and the UNMUD
    // threshold; the cab stage's every other "cab..." parameter and the room.
    for (int index = 0; index < ParamIds::numParameters; ++index)
    {
        const juce::String id (ParamIds::all[(size_t) index]);
        SCOPED_TRACE (id);
        // unmudThresh counts as EQ while unmudOn matches neither rule; cabEqHPF starts with 'cab'
        // but is EQ, because the cab rule excludes EQ ids; shortRoomMix is cab through 'Room'.
        const bool eq = id.startsWith ("cabEq") || id.startsWith ("eq") || id == ParamIds::unmudThresh;
        const bool cab = ! eq && (id.startsWith ("cab") || id.contains ("Room"));
        EXPECT_EQ (ParamIds::isEqSetting (index), eq);
        EXPECT_EQ (ParamIds::isCabSetting (index), cab);
    }
    // trackedParameterIndices must give, for each tracked position, the index in ParamIds::all of
    // the same id.
    for (size_t i = 0; i < trackedParameterIds.size(); ++i)
        EXPECT_STREQ (ParamIds::all[(size_t) ParamIds::trackedParameterIndices[i]], trackedParameterIds[i]);
}
