// A transparent component that covers its parent, dims it with a black
// backdrop and fades one content component in and out over 250 ms. Hosts
// stacked on the same parent hand the backdrop to each other so that only one
// of them dims at a time and the dim level never jumps.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Kestrix::ui
{
class ModalTransitionHost : public juce::Component,
                            public juce::Timer
{
public:
    static constexpr double transitionMs = 250.0;
    static constexpr int tickMs = 16;
    static constexpr float backdropAlpha = 0.55f;

    // Takes ownership of the content (which may be null).
    explicit ModalTransitionHost (juce::Component* contentToOwn);
    ~ModalTransitionHost() override;

    void beginOpenTransition();

    // Starts the fade-out once; the completion runs when it has ended. Any
    // later call is ignored, completion included.
    void beginCloseTransition (std::function<void()> completion);

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    float getBackdropLevel() const noexcept { return backdropLevel; }
    bool isDrawingBackdrop() const noexcept { return drawsBackdrop; }
    bool isClosingTransition() const noexcept { return isClosing; }

protected:
    juce::Component* getContent() const noexcept { return content.get(); }

private:
    // The opacity byte of the backdrop as painted, or -1 when this host
    // draws none.
    int backdropByte() const noexcept;

    std::unique_ptr<juce::Component> content;
    std::function<void()> onTransitionDone;
    double transitionStartMs = 0.0;
    float contentAlphaAtStart = 0.0f;
    float backdropLevelAtStart = 0.0f;
    float backdropLevel = 0.0f;
    bool isClosing = false;
    bool drawsBackdrop = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalTransitionHost)
};
} // namespace Kestrix::ui
