/*
 * Checks the cab view as the editor builds it: fixed child placements at any view size, a panel
 * image cached at twice the size until a resize, the wordmark's pixels, the state right after
 * construction, and the callbacks the editor installs. A shared fixture owns a processor and its
 * editor and reaches the view through the editor. Two tests open a desktop window and drive real
 * clicks and drags through it, checking that each control writes its parameter in one host gesture
 * and shows the host's value in return.
 */
#include "EditorTestSupport.h"
#include "PixelProbes.h"

#include "cabpanel/CabView.h"
#include "cabpanel/EqCard.h"
#include "cabpanel/HoverFadeRegistry.h"
#include "uikit/UiClock.h"
#include "uikit/UiPalette.h"

#include <gtest/gtest.h>

using namespace editortest;

namespace
{
// Expected bounds of each child in view coordinates; knob labels are 96 px wide and centred under
// 64 px knobs, e.g. 108 − 16 = 92.
std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> cabPlacements (tlo::CabView& v)
{
    return {
        { &v.getSelector (1), { 44, 24, 384, 40 } },      { &v.getSelector (2), { 560, 24, 384, 40 } },
        { &v.getRandoButton(), { 445, 24, 40, 40 } },     { &v.getAlignButton(), { 503, 24, 40, 40 } },
        { &v.getVolKnob (1), { 108, 80, 64, 64 } },       { &v.getOnButton (1), { 188, 92, 40, 40 } },
        { &v.getPhaseButton (1), { 244, 92, 40, 40 } },   { &v.getDelayKnob (1), { 300, 80, 64, 64 } },
        { &v.getVolKnob (2), { 624, 80, 64, 64 } },       { &v.getOnButton (2), { 704, 92, 40, 40 } },
        { &v.getPhaseButton (2), { 760, 92, 40, 40 } },   { &v.getDelayKnob (2), { 816, 80, 64, 64 } },
        { &v.getKnobLabel (0), { 92, 144, 96, 16 } },     { &v.getKnobLabel (1), { 284, 144, 96, 16 } },
        { &v.getKnobLabel (2), { 608, 144, 96, 16 } },    { &v.getKnobLabel (3), { 800, 144, 96, 16 } },
        { &v.getBlendSlider(), { 392, 95, 204, 34 } },    { &v.getBlendLabel(), { 398, 123, 192, 24 } },
        { &v.getRoomSlider(), { 392, 157, 204, 34 } },    { &v.getRoomLabel(), { 398, 185, 192, 24 } },
        { &v.getEqSwitch(), { 89, 184, 115, 40 } },       { &v.getUnmudSwitch(), { 740, 184, 159, 40 } },
        { &v.getEqCard(), { 44, 236, 900, 308 } },
    };
}

// The editor is held in a unique_ptr so a test can destroy it; the test that does builds its own
// view and leaves view unused.
struct CabViewTest : ::testing::Test
{
    TramloAudioProcessor processor;
    std::unique_ptr<TramloAudioProcessorEditor> editor = std::make_unique<TramloAudioProcessorEditor> (processor);
    tlo::CabView& view = *editor->getCabView();
};
} // namespace

TEST_F (CabViewTest, TheLayoutIsFixedWhateverTheViewsSize)
{
    // Inside the editor the view sits 64 px down at its 992 × 576 size.
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 64, 992, 576));
    // A larger and a smaller size both leave every child where it was, so the layout does not
    // scale.
    for (auto size : { juce::Point<int> (992, 576), juce::Point<int> (1400, 900), juce::Point<int> (300, 200) })
    {
        view.setSize (size.x, size.y);
        for (auto [component, bounds] : cabPlacements (view))
        {
            EXPECT_EQ (component->getParentComponent(), &view);
            EXPECT_EQ (component->getBounds(), bounds) << size.toString() << ": " << component->getBounds().toString();
        }
    }

    const std::vector<std::pair<juce::Label*, const char*>> captions { { &view.getKnobLabel (0), "VOL" }, { &view.getKnobLabel (1), "DELAY" },
                                                                       { &view.getKnobLabel (2), "VOL" }, { &view.getKnobLabel (3), "DELAY" },
                                                                       { &view.getRoomLabel(), "ROOM" } };
    for (auto [label, text] : captions)
        EXPECT_EQ (label->getText(), text);
    EXPECT_EQ (view.getSelectorBox (1).getText(), "AGATE I");
}

TEST_F (CabViewTest, ThePanelImageIsCachedAtTwiceTheSizeUntilTheNextResize)
{
    // No panel image exists before the first paint.
    EXPECT_TRUE (view.getCachedPanelImage().isNull());
    juce::Image target (juce::Image::ARGB, 992, 576, true);
    {
        juce::Graphics g (target);
        view.paintEntireComponent (g, false);
    }
    const auto first = view.getCachedPanelImage();
    // Twice 992 × 576 is 1984 × 1152; after the resize to 800 × 500 it is 1600 wide.
    EXPECT_EQ (first.getWidth(), 1984);
    EXPECT_EQ (first.getHeight(), 1152);
    {
        juce::Graphics g (target);
        view.paintEntireComponent (g, false);
    }
    EXPECT_TRUE (view.getCachedPanelImage() == first) << "a paint without a resize reuses the image";

    view.setSize (800, 500);
    EXPECT_TRUE (view.getCachedPanelImage().isNull());
    {
        juce::Graphics g (target);
        view.paintEntireComponent (g, false);
    }
    EXPECT_EQ (view.getCachedPanelImage().getWidth(), 1600);
}

// The wordmark sits in its box left of the UNMUD caption at its own size: its
// ink, in the light accent, spans the box (623.71, 184.25, 112.79, 31.16).
TEST_F (CabViewTest, TheWordmarkFillsItsBoxInTheLightAccent)
{
    // The box (623.71, 184.25, 112.79, 31.16) ends at 736.5 and 215.41, so the ink's bounds should
    // be about 624, 184, 736 and 215, give or take a pixel.
    const auto image = pixels::snapshot (view);
    const juce::Rectangle<int> around (600, 170, 160, 60);
    juce::Rectangle<int> ink;
    int accent = 0;
    for (int y = around.getY(); y < around.getBottom(); ++y)
        for (int x = around.getX(); x < around.getRight(); ++x)
            if (pixels::near (image.getPixelAt (x, y), juce::Colour (UiPalette::accentLight), 40))
            {
                ++accent;
                // Each pixel near the light accent grows the ink's bounding box; the first one
                // starts it as a single pixel.
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
            }
    // More than 600 matching pixels shows real glyph ink rather than a few stray pixels.
    EXPECT_GT (accent, 600);
    EXPECT_NEAR (ink.getX(), 624, 1);
    EXPECT_NEAR (ink.getY(), 184, 1);
    EXPECT_NEAR (ink.getRight(), 736, 1);
    EXPECT_NEAR (ink.getBottom(), 215, 1);
}

TEST_F (CabViewTest, RightAfterConstructionTheSwitchesAndBlendShowTheParameters)
{
    // The editor is destroyed first, so the parameters are set before any view exists and the
    // fresh view reads them while it is constructed.
    editor.reset();
    parameter (processor, ParamIds::cabEqBypass).setValueNotifyingHost (0.0f);
    parameter (processor, ParamIds::unmudOn).setValueNotifyingHost (1.0f);
    parameter (processor, ParamIds::cab1On).setValueNotifyingHost (0.0f);
    parameter (processor, ParamIds::cabBlend).setValueNotifyingHost (0.33f);
    tlo::CabView fresh (processor);

    EXPECT_TRUE (fresh.getEqSwitch().getToggleState());
    EXPECT_TRUE (fresh.getUnmudSwitch().getToggleState());
    // On construction the lever and LED start at their end positions rather than animating from 0.
    EXPECT_FLOAT_EQ (fresh.getEqLever(), 1.0f) << "no animation on opening";
    EXPECT_FLOAT_EQ (fresh.getEqLed(), 1.0f);
    EXPECT_FLOAT_EQ (fresh.getUnmudLever(), 1.0f);
    EXPECT_TRUE (fresh.getEqCard().isEqActive());
    EXPECT_TRUE (fresh.getEqCard().isUnmudActive());

    // Cab 1 off: the blend shows cab 2 only, cannot move, and keeps its value.
    EXPECT_DOUBLE_EQ (fresh.getBlendSlider().getValue(), 1.0);
    EXPECT_FALSE (fresh.getBlendSlider().isEnabled());
    EXPECT_EQ (fresh.getBlendLabel().getText(), "100%");
    EXPECT_NEAR (normalised (processor, ParamIds::cabBlend), 0.33f, 0.001f);

    // Cab 1 back on: the blend shows its value again.
    parameter (processor, ParamIds::cab1On).setValueNotifyingHost (1.0f);
    // One timer callback is enough for the view to see cab 1 back on.
    fresh.timerCallback();
    EXPECT_TRUE (fresh.getBlendSlider().isEnabled());
    EXPECT_NEAR (fresh.getBlendSlider().getValue(), 0.33, 0.001);
    fresh.getBlendSlider().setValue (0.25, juce::dontSendNotification);
    fresh.updateBlendReadout();
    // The label shows cab 1's share first: a value of 0.25 reads 1 − 0.25 = 75% for cab 1 and 25%
    // for cab 2.
    EXPECT_EQ (fresh.getBlendLabel().getText(), "75% | 25%");
}

//==============================================================================
// Every binding of the cab view, by input through the editor's window and by
// the host.
TEST_F (CabViewTest, EveryControlMovesItsParameterAndFollowsTheHost)
{
    TRAMLO_REQUIRE_DESKTOP();
    desktop::Window window (*editor);
    Input input { window };

    // Knobs drag upwards, sliders to the right; each moves its parameter by
    // the drag over its own drag distance.
    struct DragCase
    {
        juce::Slider* control;
        const char* id;
        int distance;
        bool vertical;
    };
    // Drag distances are the pixels for the full normalised range: 500 for volume, 2200 for delay,
    // 425 for the sliders.
    const DragCase drags[] {
        { &view.getVolKnob (1), ParamIds::cab1Vol, 500, true },     { &view.getDelayKnob (1), ParamIds::cab1Delay, 2200, true },
        { &view.getVolKnob (2), ParamIds::cab2Vol, 500, true },     { &view.getDelayKnob (2), ParamIds::cab2Delay, 2200, true },
        { &view.getBlendSlider(), ParamIds::cabBlend, 425, false }, { &view.getRoomSlider(), ParamIds::shortRoomMix, 425, false },
    };
    for (const auto& c : drags)
    {
        const auto before = normalised (processor, c.id);
        // Above 0.7 the drag is reversed so 60 px cannot pass 1, e.g. 0.8 + 60 / 425 would be
        // about 0.94 but from 0.95 it would overshoot.
        const int direction = before > 0.7f ? -1 : 1;
        const int pixels = 60 * direction;
        // Knobs take a negative y for upwards, so their delta is −pixels.
        if (c.vertical)
            input.drag (*c.control, 0, -pixels);
        else
            input.drag (*c.control, pixels, 0);
        // The expected step is pixels / distance, e.g. 60 / 500 = 0.12 for a volume knob.
        EXPECT_NEAR (normalised (processor, c.id), before + (float) pixels / (float) c.distance, 0.011f) << c.id;

        setFromHost (processor, c.id, 0.4f, showsProportion (*c.control, 0.4, 0.011));
        EXPECT_NEAR (c.control->valueToProportionOfLength (c.control->getValue()), 0.4, 0.011) << c.id;
    }

    // Buttons flip their parameter on a click and follow the host.
    struct ClickCase
    {
        juce::Button* control;
        const char* id;
    };
    const ClickCase clicks[] {
        { &view.getOnButton (1), ParamIds::cab1On },          { &view.getOnButton (2), ParamIds::cab2On },
        { &view.getPhaseButton (1), ParamIds::cab1PhaseFlip }, { &view.getPhaseButton (2), ParamIds::cab2PhaseFlip },
        { &view.getUnmudSwitch(), ParamIds::unmudOn },
    };
    for (const auto& c : clicks)
    {
        const auto before = normalised (processor, c.id);
        // HostView records the gesture's events, which must open with begin and close with end.
        HostView host (processor, c.id);
        input.click (*c.control);
        EXPECT_FLOAT_EQ (normalised (processor, c.id), 1.0f - before) << c.id;
        EXPECT_EQ (host.events.front(), "begin") << c.id;
        EXPECT_EQ (host.events.back(), "end") << c.id;

        setFromHost (processor, c.id, before, showsToggle (*c.control, before > 0.5f));
        EXPECT_EQ (c.control->getToggleState(), before > 0.5f) << c.id;
    }

    // The selectors write the cab index; the host's index shows in them.
    for (auto [cab, id] : { std::pair<int, const char*> { 1, ParamIds::cab1Index }, { 2, ParamIds::cab2Index } })
    {
        auto& box = view.getSelectorBox (cab);
        HostView host (processor, id);
        box.setSelectedItemIndex (4, juce::sendNotificationSync);
        // Item index 4 is zero-based and writes the plain cab index 5; a host index of 12 selects
        // item 11.
        EXPECT_EQ (parameter (processor, id).convertFrom0to1 (normalised (processor, id)), 5.0f);
        EXPECT_EQ (host.events.front(), "begin");
        setFromHost (processor, id, parameter (processor, id).convertTo0to1 (12.0f), [&box] { return box.getSelectedItemIndex() == 11; });
        EXPECT_EQ (box.getSelectedItemIndex(), 11);
    }
}

TEST_F (CabViewTest, TheEqSwitchWritesTheBypassInOneGestureAndFollowsTheHost)
{
    TRAMLO_REQUIRE_DESKTOP();
    Kestrix::ui::ManualClock clock;
    desktop::Window window (*editor);
    Input input { window };
    // Bypass 1 means the EQ is off, so the switch must show off before the clicks.
    parameter (processor, ParamIds::cabEqBypass).setValueNotifyingHost (1.0f);
    view.timerCallback();
    ASSERT_FALSE (view.getEqSwitch().getToggleState());

    {
        HostView host (processor, ParamIds::cabEqBypass);
        input.click (view.getEqSwitch());
        // A single click is one gesture with exactly one value write, 0 for EQ on.
        EXPECT_EQ (host.events, (std::vector<std::string> { "begin", "value 0.00", "end" }));
        EXPECT_TRUE (view.getEqSwitch().getToggleState());
        EXPECT_TRUE (view.getEqCard().isEqActive());
    }
    {
        HostView host (processor, ParamIds::cabEqBypass);
        input.click (view.getEqSwitch());
        EXPECT_EQ (host.events, (std::vector<std::string> { "begin", "value 1.00", "end" }));
        EXPECT_FALSE (view.getEqCard().isEqActive());
    }

    // A host change reaches the switch and the card on the next tick; the
    // lever travels in 80 ms and the LED in 250 ms.
    setFromHost (processor, ParamIds::cabEqBypass, 0.0f, showsToggle (view.getEqSwitch(), true));
    // The first 16 ms tick moves the lever 16 / 80 = 0.2; four more reach 80 ms and 1.
    clock.advance (16);
    view.timerCallback();
    EXPECT_TRUE (view.getEqSwitch().getToggleState());
    EXPECT_TRUE (view.getEqCard().isEqActive());
    EXPECT_NEAR (view.getEqLever(), 0.2f, 0.001f);
    for (int i = 0; i < 4; ++i)
    {
        clock.advance (16);
        view.timerCallback();
    }
    EXPECT_FLOAT_EQ (view.getEqLever(), 1.0f);
    EXPECT_LT (view.getEqLed(), 1.0f);
    // The 200 ms step is clamped to 100 ms, putting the LED at 180 / 250 = 0.72; the next 100 ms
    // brings 280 ms and clamps it at 1.
    clock.advance (200);
    view.timerCallback();
    EXPECT_NEAR (view.getEqLed(), 0.72f, 0.001f) << "a stalled timer advances by at most 0.1 s";
    clock.advance (100);
    view.timerCallback();
    EXPECT_FLOAT_EQ (view.getEqLed(), 1.0f);
}

TEST_F (CabViewTest, TheEditorHandsItsCallbacksOverAndRandoClearsAWaitingDelayText)
{
    // The editor installs these callbacks; the test then replaces two of them with counters.
    EXPECT_TRUE (static_cast<bool> (view.onAlign));
    EXPECT_TRUE (static_cast<bool> (view.onRandomized));
    EXPECT_TRUE (view.hasSelectorClickHandler());

    std::vector<std::pair<int, int>> randomized;
    int aligns = 0;
    view.onRandomized = [&] (int a, int b) { randomized.emplace_back (a, b); };
    view.onAlign = [&] { ++aligns; };
    view.getRandoButton().onClick();
    view.getAlignButton().onClick();
    EXPECT_EQ (randomized, (std::vector<std::pair<int, int>> { { 0, 0 } }));
    EXPECT_EQ (aligns, 1);
    EXPECT_TRUE (view.getPendingDelayText().isEmpty());
}
