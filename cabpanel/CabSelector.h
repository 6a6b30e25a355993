// The selector of one cab slot: "<", a combo box showing the slot's cabinet,
// and ">". A slot plays a factory cabinet (its cabNIndex parameter) or, while
// its user IR library has a selection, one IR of that library; the selector
// lists whichever applies, steps through it with wrap-around, writes the
// choice back, shows a user library's loading progress and, for 1.2 s at a
// time, a flash message. A click on the combo opens no list of its own: it is
// handed to onSelectorClicked (the editor's cab IR list).
//
// Message thread only. Times are the UI clock's millisecond counter.
#pragma once

#include "content/FactoryCabs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TramloAudioProcessor;
class UserCabLibraries;

namespace tlo
{
class CabSelector : public juce::Component
{
public:
    // The combo of a selector: a click is handed to the selector, and the
    // framework's own list never opens.
    class CabComboBox : public juce::ComboBox
    {
    public:
        explicit CabComboBox (CabSelector& owner);
        ~CabComboBox() override;

        void mouseDown (const juce::MouseEvent&) override;
        void showPopup() override {}

    private:
        CabSelector* selector;
    };

    // Draws the combo and the two buttons as one pill; reads the selector's
    // menu-open flag and status text, and registers what it draws for hover
    // fades.
    class CabSelectorLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        explicit CabSelectorLookAndFeel (CabSelector& owner);

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
        juce::Font getPopupMenuFont() override;
        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox&) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;

    private:
        juce::Component::SafePointer<CabSelector> selector;
    };

    // The factory table defaults to the embedded cabinets.
    CabSelector (TramloAudioProcessor& processor, const juce::String& indexParameterId,
                 const std::vector<FactoryCab>& factoryTable = factoryCabs());
    ~CabSelector() override;

    // Called on a click on the combo unless the slot's IR list is showing.
    std::function<void (CabSelector&)> onSelectorClicked;

    // Factory mode: the number of factory cabinets (at least 1); user mode:
    // the number of IRs in the slot's library.
    int getNumCabs() const;
    juce::StringArray getItemNames() const;
    // The slot's cab, 1-based.
    int getSelectedCab() const;
    // Makes cab n the slot's cab: a factory cabinet (clamped to the table)
    // in factory mode, IR n of the library in user mode.
    void selectCab (int n);
    // Rebuilds the combo's items when the library changed and shows the
    // loading progress or the selected cab.
    void refresh();
    // Starts the click flash.
    void markInteraction();

    // Shows a message for 1.2 s, growing a " >" every 400 ms.
    void flashMessage (const juce::String& text);
    void tickFlash (juce::uint32 now);
    // The text that replaces the combo's own while a flash message runs.
    juce::String getStatusText (juce::uint32 now) const;

    // Keeps the selector lit while the editor's IR list for the slot shows.
    void setMenuOpen (bool isOpen);
    bool isMenuOpen() const noexcept { return menuOpen; }

    bool isUserMode() const;
    int getSlot() const noexcept { return slot; }
    const juce::String& getFlashText() const noexcept { return flashText; }
    juce::uint32 getFlashStart() const noexcept { return flashStart; }
    int getFlashPhase() const noexcept { return flashPhase; }
    // The time of the last interaction while its click flash runs, else none.
    std::optional<juce::uint32> getLastInteraction() const noexcept { return lastInteraction; }

    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    CabComboBox& getComboBox() noexcept { return combo; }

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    UserCabLibraries& libraries() const;
    int factoryCount() const noexcept;
    juce::StringArray factoryNames() const;
    // The flash message's phase at t: 0, 1 and 2 during its three 400 ms steps.
    int flashPhaseAt (juce::uint32 t) const noexcept;

    TramloAudioProcessor& processor;
    juce::String indexParameterId;
    const std::vector<FactoryCab>& factoryTable;
    std::optional<juce::uint32> lastInteraction;
    juce::TextButton previousButton { "<" };
    juce::TextButton nextButton { ">" };
    CabComboBox combo { *this };
    std::unique_ptr<CabSelectorLookAndFeel> lookAndFeel;
    int slot = 1;
    bool menuOpen = false;
    int lastBankVersion = -1;
    bool lastUserMode = false;
    // The item the combo was last set to and the text it then showed: the
    // combo's own look-ups allocate, and refresh runs on every tick.
    int shownCab = -1;
    juce::String shownText;
    juce::String flashText;
    juce::uint32 flashStart = 0;
    int flashPhase = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabSelector)
};
} // namespace tlo
