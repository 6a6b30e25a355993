// What the whole editor repaints on its own: the editor as a host gets it
// (the scaling wrapper around the main editor), in a real window on the test
// display, with every timer running and the UI clock stepped by hand. Two
// counters watch it: every repaint request that reaches the window, and every
// paint the window's peer really does (through a transparent child on top of
// everything, which is painted whenever any part of the window is).
#include "EditorTestSupport.h"
#include "RepaintProbes.h"

#include "cabpanel/CabView.h"
#include "cabpanel/EqCard.h"
#include "cabpanel/HoverFadeRegistry.h"
#include "uikit/Rescale.h"
#include "uikit/UiClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

using namespace editortest;

namespace
{
// Names the shown components that an area touches, for failure messages.
void describe (juce::Component& root, juce::Component& c, juce::Rectangle<int> area, std::ostringstream& out, int depth = 0)
{
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible())
            continue;
        const auto inRoot = root.getLocalArea (child, child->getLocalBounds());
        if (! inRoot.intersects (area))
            continue;
        if (inRoot == area || inRoot.contains (area))
            out << "\n    " << std::string ((size_t) depth * 2, ' ') << typeid (*child).name() << " '" << child->getName()
                << "' at " << inRoot.toString();
        describe (root, *child, area, out, depth + 1);
    }
}

std::string describeAll (juce::Component& root, const std::vector<juce::Rectangle<int>>& areas)
{
    std::ostringstream out;
    for (size_t i = 0; i < areas.size() && i < 12; ++i)
    {
        out << "\n  " << areas[i].toString() << ":";
        describe (root, root, areas[i], out);
    }
    if (areas.size() > 12)
        out << "\n  ... " << areas.size() - 12 << " more";
    return out.str();
}

class EditorRepaints : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TRAMLO_REQUIRE_DESKTOP();
        // The pointer far from the window, so no control is hovered.
        juce::Desktop::setMousePosition ({ 2400, 1500 });

        editor.reset (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        auto* wrapper = dynamic_cast<kexRescale::Editor*> (editor.get());
        ASSERT_NE (wrapper, nullptr);
        main = dynamic_cast<TramloAudioProcessorEditor*> (&wrapper->getSurface().getContent());
        ASSERT_NE (main, nullptr);

        editor->addAndMakeVisible (counter);
        counter.setBounds (editor->getLocalBounds());
        window = std::make_unique<desktop::Window> (*editor);
        requests = &repaints::Recorder::on (*editor); // the editor owns it
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            editor->setCachedComponentImage (nullptr);
            window.reset();
            editor->removeChildComponent (&counter);
            editor.reset();
        }
    }

    // n steps of the UI clock, 16 ms each unless said; the timers run from
    // the message loop as they do in a host (each of the editor's timers, the
    // 20 ms of the framework's animator the longest, takes its turn in every
    // step), and pending paints are done after each step.
    void steps (int n, const std::function<void()>& eachStep = {}, double stepMs = 16.0)
    {
        for (int i = 0; i < n; ++i)
        {
            if (eachStep)
                eachStep();
            clock.advance (stepMs);
            ASSERT_TRUE (testing_support::pumpTimerRound (20));
            window->peer().performAnyPendingRepaintsNow();
        }
    }

    // Until every fade, hold and flash of the opening has run its course
    // (the read-outs hold 2.5 s), then the counters start from zero. The clock
    // goes in steps of 160 ms (3.2 s in all): each step ends whatever fade or
    // hold has less than that left, and one that the step's timers start
    // ends in the next.
    void settle()
    {
        steps (20, {}, 160.0);
        testing_support::pumpPostedMessages();
        window->peer().performAnyPendingRepaintsNow();
        requests->clear();
        counter.areas.clear();
    }

    juce::Rectangle<int> meterArea()
    {
        auto& card = main->getCabView()->getEqCard();
        return editor->getLocalArea (&card, card.getMeterStripBounds());
    }

    Kestrix::ui::ManualClock clock { 100000.0 };
    TramloAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    TramloAudioProcessorEditor* main = nullptr;
    repaints::PaintCounter counter;
    std::unique_ptr<desktop::Window> window;
    repaints::Recorder* requests = nullptr;
};
} // namespace

// At rest (as opened, the pointer resting on a lit control, bypassed with a
// panel open) a second of ticks repaints nothing and paints nothing.
TEST_F (EditorRepaints, NothingIsRepaintedOrPaintedAtRest)
{
    Input input { *window };
    auto& view = *main->getCabView();
    struct State
    {
        const char* name;
        std::function<void()> enter;
        std::function<bool()> holds;
    };
    const State states[] = {
        { "as opened", [] {}, [] { return true; } },
        { "the pointer on a cab knob", [&] { window->mouse (view.getVolKnob (1), { 32, 32 }); },
          [&] { return getHoverFade (view.getVolKnob (1), false) == 1.0f; } },
        { "the pointer on the preset display", [&] { window->mouse (main->getPresetDisplay(), { 100, 17 }); },
          [&] { return main->getPresetDisplay().isMouseOver() && getHoverFade (view.getVolKnob (1), false) == 0.0f; } },
        { "bypassed with the info panel open",
          [&]
          {
              setFromHost (processor, ParamIds::bypassOn, 1.0f, [&] { return main->isBypassShown(); });
              input.click (main->getInfoButton());
              window->mouseAway();
          },
          [&] { return main->getBypassOverlay().isVisible() && main->getInfoPanel().isVisible(); } },
    };
    for (const auto& state : states)
    {
        SCOPED_TRACE (state.name);
        state.enter();
        settle();
        ASSERT_TRUE (state.holds());
        steps (60);
        EXPECT_EQ (requests->count(), 0) << "repaint requests:" << describeAll (*editor, requests->areas);
        EXPECT_EQ (counter.areas.size(), 0u) << "paints:" << describeAll (*editor, counter.areas);
    }

    // The counters do see a change: a host switching the EQ repaints.
    const bool eqOn = normalised (processor, ParamIds::cabEqBypass) > 0.5f;
    setFromHost (processor, ParamIds::cabEqBypass, eqOn ? 0.0f : 1.0f, showsToggle (view.getEqSwitch(), eqOn));
    steps (2);
    EXPECT_GT (requests->count(), 0);
    EXPECT_FALSE (counter.areas.empty());
}

// The meter rising and falling with a swelling tone repaints its own strip
// and nothing else, neither the cab panel nor the editor around it; once the
// audio is silent nothing is repainted.
TEST_F (EditorRepaints, AMovingUnmudMeterRepaintsOnlyItsStrip)
{
    processor.apvts.getParameter (ParamIds::unmudOn)->setValueNotifyingHost (1.0f);
    processor.apvts.getParameter (ParamIds::unmudThresh)->setValueNotifyingHost (0.0f); // -48 dB: everything loud is cut
    processor.prepareToPlay (48000.0, 512);
    settle();

    // A loud 90 Hz tone, two blocks a tick, swelling and fading.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    int block = 0;
    float highest = 0.0f, toneLevel = 0.9f;
    auto& view = *main->getCabView();
    auto play = [&]
    {
        for (int b = 0; b < 2; ++b, ++block)
        {
            const float level = toneLevel * (float) (0.5 + 0.5 * std::sin (block * 0.15));
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto s = level * (float) std::sin (phase);
                phase += juce::MathConstants<double>::twoPi * 90.0 / 48000.0;
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }
            processor.processBlock (buffer, midi);
        }
        highest = std::max (highest, view.getMeterDisplay());
    };
    steps (90, play);
    // Silence: the meter falls back to nothing.
    toneLevel = 0.0f;
    steps (90, play);
    EXPECT_EQ (view.getMeterDisplay(), 0.0f);

    ASSERT_GT (highest, 1.0f) << "the meter moved";
    ASSERT_GT (requests->count(), 0);
    ASSERT_FALSE (counter.areas.empty());
    const auto strip = meterArea();
    std::vector<juce::Rectangle<int>> outside;
    for (const auto& areas : { requests->areas, counter.areas })
        for (const auto& area : areas)
            if (! strip.contains (area))
                outside.push_back (area);
    EXPECT_TRUE (outside.empty()) << "the meter's strip is " << strip.toString() << "; beyond it:" << describeAll (*editor, outside);

    // The audio goes on in silence: nothing moves, nothing is repainted.
    requests->clear();
    counter.areas.clear();
    steps (40, play);
    processor.releaseResources();
    EXPECT_EQ (requests->count(), 0) << describeAll (*editor, requests->areas);
    EXPECT_EQ (counter.areas.size(), 0u) << describeAll (*editor, counter.areas);
}
