/*
 * Checks the blend slider rule for each pair of cab power states: applyBlendRule places and
 * enables the slider, and updateBlendReadout turns its position into the split text and audibility
 * flags of a BlendSplitLabel. Each case also wires onValueChange to updateBlendReadout, so later
 * slider moves refresh the label. One test binds the slider to the real "cabBlend" parameter to
 * show that a forced position never reaches the parameter; the rest probe the label's layout and
 * its repaints.
 */
#include "PixelProbes.h"
#include "RepaintProbes.h"
#include "cabpanel/BlendRule.h"
#include "engine/ParameterStoreHost.h"
#include "uikit/ThemeFonts.h"

#include <gtest/gtest.h>

TEST (BlendRule, PositionEnabledStateAndSplitTextForEveryPowerState)
{
    struct Case
    {
        bool cab1On, cab2On;
        float blend;
        double position;
        const char* text;
        bool cab1Audible, cab2Audible;
    };
    // With one cab off the slider is pushed to the side of the cab that is on, 1.0 for cab 2 and
    // 0.0 for cab 1, and it is enabled only when both are on. The two shares add up to 100: at
    // 0.33 cab 1's share truncates to 66 and cab 2 shows 34.
    const Case cases[] = {
        { false, true, 0.3f, 1.0, "100%", false, true },
        { true, false, 0.3f, 0.0, "100%", true, false },
        { false, false, 0.3f, 0.5, "50% | 50%", true, true },  // both off: the rule's 0.5 is heard on both sides
        { true, true, 0.33f, (double) 0.33f, "66% | 34%", true, true },  // (1 - x) x 100 is 66.99999: truncated
        { true, true, 0.25f, 0.25, "75% | 25%", true, true },
        { true, true, 0.0f, 0.0, "100%", true, false },
        { true, true, 1.0f, 1.0, "100%", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (int (c.cab1On)) + "/" + juce::String (int (c.cab2On)) + " at " + juce::String (c.blend));
        juce::Slider slider;
        slider.setRange (0.0, 1.0);
        tlo::BlendSplitLabel label;
        slider.onValueChange = [&] { tlo::updateBlendReadout (slider, label, c.cab1On, c.cab2On); };

        tlo::applyBlendRule (slider, c.cab1On, c.cab2On, (double) c.blend);

        EXPECT_DOUBLE_EQ (slider.getValue(), c.position);
        EXPECT_EQ (slider.isEnabled(), c.cab1On && c.cab2On);
        EXPECT_EQ (label.getText(), juce::String (c.text));
        EXPECT_EQ (label.isCab1Audible(), c.cab1Audible);
        EXPECT_EQ (label.isCab2Audible(), c.cab2Audible);
    }
}

TEST (BlendRule, TheParameterKeepsItsValueWhileACabIsOffAndShowsAgainAfterwards)
{
    ParameterStoreHost host;
    auto* blend = host.apvts.getParameter ("cabBlend");
    ASSERT_NE (blend, nullptr);
    blend->setValueNotifyingHost (0.3f);

    juce::Slider slider;
    tlo::BlendSplitLabel label;
    juce::AudioProcessorValueTreeState::SliderAttachment attachment (host.apvts, "cabBlend", slider);
    bool cab1On = true;
    slider.onValueChange = [&] { tlo::updateBlendReadout (slider, label, cab1On, true); };
    // The rule reads the stored parameter, not the slider, so a blend set while cab 1 was off
    // (0.6) comes back once it is on.
    auto rule = [&] { tlo::applyBlendRule (slider, cab1On, true, (double) host.apvts.getRawParameterValue ("cabBlend")->load()); };

    cab1On = false;
    rule();
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.0);
    EXPECT_FALSE (slider.isEnabled());
    // Forcing the slider to 1.0 wrote nothing back through the attachment: the parameter still
    // holds 0.3.
    EXPECT_FLOAT_EQ (blend->getValue(), 0.3f);
    EXPECT_EQ (label.getText(), "100%");

    // A value change that reaches the slider while cab 1 is off (host
    // automation of the blend) does not move it off its forced position.
    blend->setValueNotifyingHost (0.6f);
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.0);
    EXPECT_FLOAT_EQ (blend->getValue(), 0.6f);

    cab1On = true;
    rule();
    EXPECT_NEAR (slider.getValue(), 0.6, 1e-6);
    EXPECT_TRUE (slider.isEnabled());
    EXPECT_EQ (label.getText(), "40% | 60%");
}

TEST (BlendRule, LabelCentresTextAndTrianglesAndSetsEachTriangleApartFromTheText)
{
    auto paint = [] (double position) {
        tlo::BlendSplitLabel label;
        label.setFont (ThemeFonts::medium (18.0f));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        // 192 px wide, so a centred drawing has its middle at column 96.
        label.setSize (192, 24);
        label.showPosition (position);
        return pixels::snapshot (label);
    };
    auto columnPainted = [] (const juce::Image& image, int x) {
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 60)
                return true;
        return false;
    };
    // The empty columns after the first painted run, walking in from one side:
    // a triangle stands a space and 4 px away from the text, glyphs closer.
    auto gapAfterFirstRun = [&] (const juce::Image& image, bool fromLeft) {
        const int w = image.getWidth();
        auto column = [&] (int i) { return fromLeft ? i : w - 1 - i; };
        int i = 0;
        while (i < w && ! columnPainted (image, column (i)))
            ++i;
        while (i < w && columnPainted (image, column (i)))
            ++i;
        int gap = 0;
        while (i < w && ! columnPainted (image, column (i)))
            ++i, ++gap;
        return gap;
    };

    for (double position : { 0.0, 0.25, 1.0 })
    {
        SCOPED_TRACE (position);
        const auto image = paint (position);
        int left = 0, right = image.getWidth() - 1;
        while (left < right && ! columnPainted (image, left))
            ++left;
        while (right > left && ! columnPainted (image, right))
            --right;
        // The middle of the first and last painted columns must lie within 1.5 px of the centre,
        // whichever triangles are drawn.
        EXPECT_NEAR ((left + right) / 2.0, 96.0, 1.5);

        // A gap of 6 or more after the first run from the left marks a triangle on that side; it
        // is missing only at 1.0, and the right one only at 0.0.
        EXPECT_EQ (gapAfterFirstRun (image, true) >= 6, position < 1.0);
        EXPECT_EQ (gapAfterFirstRun (image, false) >= 6, position > 0.0);
    }
}

// The label repaints when what it shows changes: its text or a triangle.
TEST (BlendRule, TheLabelRepaintsOnlyForANewSplit)
{
    tlo::BlendSplitLabel label;
    label.setSize (192, 24);
    label.setVisible (true);
    label.showPosition (0.5);
    auto& recorder = repaints::Recorder::on (label);

    struct Step
    {
        double position;
        bool repaints;
    };
    // 0 and 1 drop a triangle; 0.502 shows the same "49% | 51%" as 0.505.
    const Step steps[] = { { 0.5, false }, { 0.505, true }, { 0.502, false }, { 0.0, true }, { 0.0, false }, { 1.0, true }, { 0.999, true } };
    for (const auto& step : steps)
    {
        // Cleared on each step so only repaints caused by that showPosition call are counted.
        recorder.clear();
        label.showPosition (step.position);
        EXPECT_EQ (recorder.count() > 0, step.repaints) << step.position << " " << label.getText();
    }
    label.setCachedComponentImage (nullptr);
}
