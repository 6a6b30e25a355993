// Host automation by click under AAX: with Ctrl and a Windows key held, a left
// click on a control bound to an automatable parameter is taken by a
// transparent shield over the editor, which remembers the parameter's index
// and answers the host's getControlParameterIndex with it. Under any other
// wrapper none of this exists. Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kexAaxAutomation
{
// The component property naming the index of the processor parameter that a
// control is bound to (the position in the processor's parameter list).
extern const juce::Identifier parameterProperty;

// A component that answers for itself which parameter lies under a point (in
// its own coordinates), or -1.
class ParameterHitTest
{
public:
    virtual ~ParameterHitTest() = default;
    virtual int getParameterIndexAt (juce::Point<int> localPoint) = 0;
};

// Under AAX: marks the component with the index of the store's parameter with
// this id when that parameter is automatable (an old mark goes first). Under
// other wrappers the component is left alone.
void tagAutomationParameter (juce::Component& component, juce::AudioProcessorValueTreeState& store, const juce::String& parameterId);

// Ctrl down, a Windows key down, Shift up, neither the right nor the middle
// button down (Alt does not matter), as the keys are physically held now.
bool automationClickModifiers();

class Editor : public juce::AudioProcessorEditor
{
public:
    explicit Editor (juce::AudioProcessor& processor);
    ~Editor() override;

    int getControlParameterIndex (juce::Component& component) override;

    class GestureShield : public juce::Component,
                          private juce::ComponentListener
    {
    public:
        explicit GestureShield (Editor& owner);
        ~GestureShield() override;

        void mouseDown (const juce::MouseEvent& event) override;
        void mouseDrag (const juce::MouseEvent&) override {}
        void mouseUp (const juce::MouseEvent&) override {}
        void mouseDoubleClick (const juce::MouseEvent&) override {}
        bool hitTest (int x, int y) override;

        struct Found
        {
            bool found = false;
            int index = -1;
        };
        // The parameter of the control under a point in shield coordinates.
        Found findParameterAt (juce::Point<int> point);

        int getStoredIndex() const noexcept { return storedIndex; }

    private:
        void componentMovedOrResized (juce::Component&, bool, bool) override;
        void componentChildrenChanged (juce::Component&) override;

        int storedIndex = -1;
        Editor& owner;
        bool lookupRunning = false;
        bool raising = false;

        JUCE_DECLARE_NON_COPYABLE (GestureShield)
    };

    GestureShield* getShield() const noexcept { return shield.get(); }
    void resetShield();

private:
    std::unique_ptr<GestureShield> shield;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
} // namespace kexAaxAutomation
