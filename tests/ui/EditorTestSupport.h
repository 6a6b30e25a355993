// Helpers for the tests of the main editor and its cab view: the real
// processor, input through the editor's own window, and a record of what a
// host sees of a parameter (values and gestures).
#pragma once

#include "DesktopTestSupport.h"
#include "editor/TramloAudioProcessorEditor.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include "../unit/MessageLoop.h"

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace editortest
{
inline juce::RangedAudioParameter& parameter (TramloAudioProcessor& p, const juce::String& id)
{
    auto* param = p.apvts.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return *param;
}

inline float normalised (TramloAudioProcessor& p, const juce::String& id)
{
    return parameter (p, id).getValue();
}

// Sets a parameter as a host does: from another thread, then lets the
// message thread catch up until the editor shows it (`shown`: what the test
// looks at next), for a generous time at most.
inline void setFromHost (TramloAudioProcessor& p, const juce::String& id, float normalisedValue, const std::function<bool()>& shown)
{
    auto& param = parameter (p, id);
    std::thread host ([&param, normalisedValue]
    {
        param.beginChangeGesture();
        param.setValueNotifyingHost (normalisedValue);
        param.endChangeGesture();
    });
    host.join();
    testing_support::pumpMessagesUntil (shown);
}

// What a control shows, for setFromHost's `shown`.
inline std::function<bool()> showsProportion (juce::Slider& s, double proportion, double tolerance)
{
    return [&s, proportion, tolerance] { return std::abs (s.valueToProportionOfLength (s.getValue()) - proportion) <= tolerance; };
}

inline std::function<bool()> showsToggle (juce::Button& b, bool on)
{
    return [&b, on] { return b.getToggleState() == on; };
}

inline std::function<bool()> showsText (juce::Button& b, const juce::String& text)
{
    return [&b, text] { return b.getButtonText() == text; };
}

// What a host sees of one parameter: "begin", "value <v>", "end".
struct HostView : juce::AudioProcessorParameter::Listener
{
    HostView (TramloAudioProcessor& p, const juce::String& id) : param (parameter (p, id)) { param.addListener (this); }
    ~HostView() override { param.removeListener (this); }

    void parameterValueChanged (int, float value) override { events.push_back ("value " + juce::String (value, 2).toStdString()); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    juce::RangedAudioParameter& param;
    std::vector<std::string> events;
};

// Mouse input to a component inside a window, through the window's peer.
struct Input
{
    desktop::Window& window;

    void click (juce::Component& target)
    {
        const auto centre = target.getLocalBounds().getCentre();
        window.mouse (target, centre);
        window.mouse (target, centre, desktop::leftButton);
        window.mouse (target, centre);
    }

    // Presses in the middle of target, moves by (dx, dy) in a few steps and
    // releases there.
    void drag (juce::Component& target, int dx, int dy, bool release = true)
    {
        const auto start = target.getLocalBounds().getCentre();
        window.mouse (target, start);
        window.mouse (target, start, desktop::leftButton);
        for (int step = 1; step <= 4; ++step)
            window.mouse (target, start + juce::Point<int> (dx * step / 4, dy * step / 4), desktop::leftButton);
        if (release)
            window.mouse (target, start + juce::Point<int> (dx, dy));
    }
};
} // namespace editortest
