// The product's text button: top-bar buttons, the preset display, side-panel,
// dialog and menu buttons. Three fill styles, a smoothstep hover fade, an
// optional cross-fade when its text changes, a label shown while highlighted,
// and right-button presses handed to a callback instead of clicking.
//
// Component properties read at the moment of use:
//   "hoverARGB"      ARGB int: hover tint of the accent-hover style (its
//                    presence enables the tint; default 0xFFD368AC)
//   "hoverTextARGB"  ARGB int: hover text colour of the accent-hover style
//   "isPresetDisplay" bool: centred, shortened text of the preset display
//   "menuHoverLock"  bool: keep the hover look when the mouse leaves
// Message thread only.
#pragma once

#include "RoundedCorners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

class BarButton : public juce::Button, private juce::Timer
{
public:
    BarButton (const juce::String& text, const juce::Font& font);
    ~BarButton() override;

    // Text shown in place of the button text while the button is highlighted.
    std::function<juce::String()> labelProvider;
    // Called on a right-button press, which never clicks the button.
    std::function<void (const juce::MouseEvent&)> onRightClick;

    void setActive (bool shouldBeActive);
    void setOutlined (bool shouldBeOutlined);
    void setCornerRadius (float radius);
    void setRoundedCorners (bool topLeft, bool topRight, bool bottomLeft, bool bottomRight);

    RoundedCorners getRoundedCorners() const noexcept { return roundedCorners; }
    bool hasRoundedCorners() const noexcept;

    void setColourOverride (juce::Colour fill, juce::Colour text);
    void useAccentHoverStyle() noexcept { accentHoverStyle = true; }
    void setHoverTintAlways (bool shouldTint = true) noexcept { hoverTintAlways = shouldTint; }
    void useRaisedStyle();

    void animateHoverTo (float target);
    void fadeHoverIn() { animateHoverTo (1.0f); }
    void fadeHoverOut() { animateHoverTo (0.0f); }

    // Changes the text, fading the old one out and the new one in over the
    // given time (at least 1 ms).
    void setButtonTextFaded (const juce::String& newText, int milliseconds);

    const juce::Font& getFont() const noexcept { return font; }
    bool isTextFading() const noexcept { return textFading; }
    bool isHoverAnimating() const noexcept { return isTimerRunning(); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // The 16 ms animation tick; public so owners and tests can step it.
    void timerCallback() override;

    // Styling, set by the owner while building the button.
    bool active = false;
    bool outlined = false;
    bool lightText = false;
    float cornerRadius = 12.0f;
    RoundedCorners roundedCorners;
    bool accentHoverStyle = false; // dark fill tinted towards "hoverARGB" on hover
    bool raisedStyle = false;      // raised fill lightening on hover, dark text when disabled
    bool hoverTintAlways = false;  // the accent-hover tint even without "hoverARGB"
    bool customColours = false;
    std::uint32_t customFill = 0;
    std::uint32_t customText = 0;
    int justification = juce::Justification::centred;
    int textInset = 0; // pixels trimmed from both sides of the text area

    // Animation state.
    bool swallowMouseUp = false;
    float hover = 0.0f;
    juce::String previousText;
    float textFade = 1.0f;

private:
    juce::Font font;
    float hoverFrom = 0.0f;
    float hoverTo = 0.0f;
    juce::uint32 hoverStart = 0;
    juce::uint32 textFadeStart = 0;
    juce::uint32 textFadeDuration = 250;
    bool textFading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarButton)
};
