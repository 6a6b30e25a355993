/*
 * Builds a cab picker from a combo box between "<" and ">" buttons. It follows either the slot's
 * factory index parameter or its selected user IR library. refresh re-reads both and rebuilds the
 * item list only when the bank version or the user/factory mode changes; it also shows load
 * progress, so the display stays current only if it is called again. Clicks mark an interaction
 * whose flash is painted over the children. flashMessage shows a timed status text with a growing
 * trail of " >" that tickFlash advances. A private look-and-feel paints all three controls as one
 * pill.
 */
#include "CabSelector.h"

#include "CabPanelLookAndFeels.h"
#include "HoverFadeRegistry.h"

#include "content/UserCabLibraries.h"
#include "engine/MillisecondCounter.h"
#include "engine/PluginProcessor.h"
#include "uikit/AaxAutomation.h"
#include "uikit/ThemeFonts.h"
#include "uikit/UiClock.h"

namespace tlo
{
namespace
{
// The only item when the factory table is empty, so the combo always has at least one entry.
const juce::String placeholderName ("Kex Cab 1");
const juce::Identifier hoverFaderInstalled ("Kestrix_hoverFaderInstalled");
// A status message runs through phases 0, 1 and 2 of 400 ms each and is gone from 1200 ms on.
constexpr int flashPhaseMs = 400;
constexpr int lastFlashPhase = 2;
constexpr float pillCornerSize = 12.0f;

juce::uint32 now() { return Kestrix::ui::Clock::millisecondCounter(); }

// Registers a control the look-and-feel draws, once, marked by a property.
void registerDrawnControl (juce::Component& control)
{
    // The look-and-feel calls this on every draw; the property limits the registration to once per
    // control.
    if (static_cast<bool> (control.getProperties()[hoverFaderInstalled]))
        return;
    registerHoverFade (control, false);
    control.getProperties().set (hoverFaderInstalled, true);
}
} // namespace

//==============================================================================
CabSelector::CabComboBox::CabComboBox (CabSelector& owner) : selector (&owner) {}
CabSelector::CabComboBox::~CabComboBox() = default;

void CabSelector::CabComboBox::mouseDown (const juce::MouseEvent&)
{
    // Every press flashes, even one that only opens the menu; onSelectorClicked is not called
    // while the menu is already open. The base class's mouseDown is not called here.
    selector->markInteraction();
    if (! selector->isMenuOpen() && selector->onSelectorClicked)
        selector->onSelectorClicked (*selector);
}

//==============================================================================
CabSelector::CabSelectorLookAndFeel::CabSelectorLookAndFeel (CabSelector& owner) : selector (&owner) {}

void CabSelector::CabSelectorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                const juce::Colour&, bool highlighted, bool down)
{
    registerDrawnControl (button);

    // "<" and ">" round the outer ends of the pill the combo sits in.
    const auto text = button.getButtonText();
    // Only the arrow buttons get rounded outer corners: "<" rounds its left corners, ">" its right
    // ones, and any other text gives a plain rectangle.
    const bool left = text == "<", right = text == ">";
    juce::Path shape;
    shape.addRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), pillCornerSize,
                               pillCornerSize, left, right, left, right);

    // While the selector's menu is open, the buttons stay lit as if hovered.
    const bool hovered = highlighted || down || (selector != nullptr && selector->isMenuOpen());
    g.setColour (down ? cabPressedTileColour() : cabTileColour (getHoverFade (button, hovered)));
    g.fillPath (shape);
}

juce::Font CabSelector::CabSelectorLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return ThemeFonts::medium (21.0f); }

void CabSelector::CabSelectorLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (juce::Colours::white);
    g.setFont (ThemeFonts::medium (21.0f));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

juce::Font CabSelector::CabSelectorLookAndFeel::getPopupMenuFont() { return ThemeFonts::medium (18.0f); }
juce::Font CabSelector::CabSelectorLookAndFeel::getComboBoxFont (juce::ComboBox&) { return ThemeFonts::medium (18.0f); }

void CabSelector::CabSelectorLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int,
                                                        int, int, juce::ComboBox& box)
{
    registerDrawnControl (box);

    const bool mouseOver = box.isMouseOver (true);
    const bool hovered = mouseOver || box.isPopupActive() || (selector != nullptr && selector->isMenuOpen());
    // Pressed means a mouse button is down while the pointer is over the box or its children.
    const bool pressed = mouseOver && juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    g.setColour (pressed ? cabPressedTileColour() : cabTileColour (getHoverFade (box, hovered)));
    g.fillRect (0, 0, width, height);

    auto text = box.getText();
    // With no text set, the selected item's name is used; a running status message replaces
    // either.
    if (text.isEmpty())
        text = box.getItemText (box.indexOfItemId (box.getSelectedId()));
    if (selector != nullptr)
        if (const auto status = selector->getStatusText (now()); status.isNotEmpty())
            text = status;

    g.setColour (juce::Colours::white);
    g.setFont (ThemeFonts::medium (18.0f));
    // The text sits 10 px in from every edge.
    g.drawText (text, juce::Rectangle<int> (10, 10, juce::jmax (width - 20, 0), juce::jmax (height - 20, 0)),
                juce::Justification::centredLeft, true);
}

//==============================================================================
CabSelector::CabSelector (TramloAudioProcessor& owner, const juce::String& parameterId,
                          const std::vector<FactoryCab>& table)
    : processor (owner), indexParameterId (parameterId), factoryTable (table)
{
    // Any parameter id other than "cab2Index" is treated as slot 1.
    slot = indexParameterId == "cab2Index" ? 2 : 1;
    lookAndFeel = std::make_unique<CabSelectorLookAndFeel> (*this);

    const auto names = factoryNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            combo.addItem (names[i], i + 1);

    // Transparent text and outline keep the combo's own label invisible; drawComboBox paints the
    // text instead.
    combo.setColour (juce::ComboBox::textColourId, juce::Colour (0x00000000));
    combo.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    combo.setWantsKeyboardFocus (false);
    combo.setMouseClickGrabsKeyboardFocus (false);
    combo.setLookAndFeel (lookAndFeel.get());
    addAndMakeVisible (combo);
    registerHoverFade (combo, true);
    kexAaxAutomation::tagAutomationParameter (combo, processor.apvts, indexParameterId);
    // Item ids are 1-based positions, so the selected id goes straight to selectCab as a cab
    // number.
    combo.onChange = [this] { selectCab (combo.getSelectedId()); };

    for (auto* button : { &previousButton, &nextButton })
    {
        button->setLookAndFeel (lookAndFeel.get());
        registerHoverFade (*button, false);
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*button);
    }
    previousButton.setButtonText ("<");
    nextButton.setButtonText (">");

    // Fills the combo for the slot's current mode and selects the current cab before the buttons
    // get their handlers.
    refresh();

    previousButton.onClick = [this]
    {
        markInteraction();
        const int c = getSelectedCab();
        // Wraps around: "<" goes from cab 1 to the last cab, and ">" goes from the last cab back
        // to 1.
        selectCab (c > 1 ? c - 1 : getNumCabs());
    };
    nextButton.onClick = [this]
    {
        markInteraction();
        const int c = getSelectedCab();
        selectCab (c < getNumCabs() ? c + 1 : 1);
    };
}

CabSelector::~CabSelector()
{
    // Drops the callbacks and detaches the look-and-feel from all three children, so none of them
    // refers to it once the selector is gone.
    onSelectorClicked = nullptr;
    menuOpen = false;
    combo.onChange = nullptr;
    previousButton.onClick = nullptr;
    nextButton.onClick = nullptr;
    combo.setLookAndFeel (nullptr);
    previousButton.setLookAndFeel (nullptr);
    nextButton.setLookAndFeel (nullptr);
}

UserCabLibraries& CabSelector::libraries() const { return processor.getUserCabLibraries(); }

// At least 1, matching the placeholder item when the table is empty.
int CabSelector::factoryCount() const noexcept { return juce::jmax (1, (int) factoryTable.size()); }

juce::StringArray CabSelector::factoryNames() const
{
    if (factoryTable.empty())
        return { placeholderName };
    juce::StringArray names;
    for (const auto& cab : factoryTable)
        names.add (cab.name);
    return names;
}

// A library selection of 0 or below means the slot plays a factory cab.
bool CabSelector::isUserMode() const { return libraries().getSelectedIndex (slot) >= 1; }

int CabSelector::getNumCabs() const
{
    if (isUserMode())
        return CabCore::irNamesOf (libraries().bankRecord (slot)).size();
    return factoryCount();
}

juce::StringArray CabSelector::getItemNames() const
{
    if (isUserMode())
        return CabCore::irNamesOf (libraries().bankRecord (slot));
    return factoryNames();
}

int CabSelector::getSelectedCab() const
{
    if (isUserMode())
        return libraries().getSelectedIndex (slot);

    const auto* value = processor.apvts.getRawParameterValue (indexParameterId);
    // The raw value is rounded and clamped to 1..factoryCount, and a missing parameter reads as
    // cab 1; with 10 cabs, 0 gives 1 and 99 gives 10.
    const int c = value != nullptr ? juce::roundToInt (value->load()) : 1;
    return c <= 0 ? 1 : juce::jmin (c, factoryCount());
}

void CabSelector::selectCab (int n)
{
    auto& lib = libraries();
    if (isUserMode())
    {
        // The bounds check against the installed paths and the selection both happen under the
        // library lock.
        const juce::ScopedLock sl (lib.lock);
        // A cab number outside the installed list is ignored.
        if (n >= 1 && n <= lib.installedSelection[(size_t) UserCabLibraries::slotOf (slot)].paths.size())
            lib.selectUserIr (slot, n);
    }
    else
    {
        // The slot plays its factory cabinet from now on.
        lib.clearUserLibrary (slot);
        if (auto* parameter = processor.apvts.getParameter (indexParameterId))
        {
            // The cab number is clamped to the factory range, snapped to a legal value and
            // normalised. The begin and end gesture around the set lets the host take it as one
            // change.
            const int c = n <= 0 ? 1 : juce::jmin (n, factoryCount());
            const auto& range = parameter->getNormalisableRange();
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) c)));
            parameter->endChangeGesture();
        }
    }
    refresh();
}

void CabSelector::refresh()
{
    auto& lib = libraries();
    const int selected = lib.getSelectedIndex (slot);
    const int version = lib.bankRecord (slot).bankVersion.load();
    const bool userMode = selected > 0;
    // Rebuilds the items only on a new bank version or a switch between user and factory mode;
    // shownCab = -1 forces the selection below to be applied again.
    if (version != lastBankVersion || userMode != lastUserMode)
    {
        lastBankVersion = version;
        lastUserMode = userMode;
        combo.clear (juce::dontSendNotification);
        shownCab = -1;
        const auto names = getItemNames();
        for (int i = 0; i < names.size(); ++i)
            if (names[i].isNotEmpty())
                combo.addItem (names[i], i + 1);
    }

    const float progress = lib.getProgress (slot);
    // A progress of 0 or more means IRs are loading: the combo shows a percentage instead of a cab
    // name, and the selection is left alone. For example, 0.456 shows 46%.
    if (progress >= 0.0f)
    {
        // The combo repaints on every text it is given: only a new
        // percentage is handed over.
        const auto text = "Loading IRs... " + juce::String (juce::roundToInt (progress * 100.0f)) + "%";
        if (combo.getSelectedId() != 0 || combo.getText() != text)
            combo.setText (text, juce::dontSendNotification);
        shownCab = -1;
        return;
    }

    const int c = getSelectedCab();
    // Returns when the same cab is already shown with the same text, which keeps repeated calls
    // cheap.
    if (shownCab == c && combo.getText() == shownText)
        return;
    // Selects again when the id differs or the text was overwritten, for example by the loading
    // text.
    if (combo.getSelectedId() != c || combo.getText() != combo.getItemText (combo.indexOfItemId (c)))
        combo.setSelectedId (c, juce::dontSendNotification);
    shownCab = c;
    shownText = combo.getText();
}

void CabSelector::markInteraction()
{
    lastInteraction = now();
    repaint();
}

void CabSelector::flashMessage (const juce::String& text)
{
    flashText = text;
    flashStart = now();
    // Phase -1 matches no real phase, so the first tickFlash repaints at once.
    flashPhase = -1;
    tickFlash (flashStart);
}

int CabSelector::flashPhaseAt (juce::uint32 t) const noexcept
{
    // Elapsed unsigned milliseconds divided by 400; 950 ms gives phase 2.
    return (int) (Kestrix::rt::millisecondsSince (flashStart, t) / (juce::uint32) flashPhaseMs);
}

void CabSelector::tickFlash (juce::uint32 t)
{
    if (flashText.isEmpty())
        return;
    const auto phase = flashPhaseAt (t);
    // After phase 2 the message is dropped and the combo repaints once more to show its normal
    // text. An unchanged phase causes no repaint.
    if (phase > lastFlashPhase)
    {
        flashText.clear();
        flashPhase = -1;
    }
    else if (phase != flashPhase)
    {
        flashPhase = phase;
    }
    else
    {
        return;
    }
    combo.repaint();
}

juce::String CabSelector::getStatusText (juce::uint32 t) const
{
    if (flashText.isEmpty())
        return {};
    const auto phase = flashPhaseAt (t);
    if (phase > lastFlashPhase)
        return {};
    // Phase 0 appends " >", phase 1 " > >" and phase 2 " > > >".
    return flashText + juce::String::repeatedString (" >", phase + 1);
}

void CabSelector::setMenuOpen (bool isOpen)
{
    menuOpen = isOpen;
    // Sets the hover lock of all three controls to match the menu state.
    for (auto* control : std::initializer_list<juce::Component*> { &combo, &previousButton, &nextButton })
        setHoverLock (*control, isOpen);
    repaint();
}

void CabSelector::paintOverChildren (juce::Graphics& g)
{
    if (! lastInteraction.has_value())
        return;
    // The flash rises over 50 ms and falls to 0 at 350 ms; at 200 ms the envelope is 1 - 150/300 =
    // 0.5.
    const auto e = (float) Kestrix::rt::millisecondsSince (*lastInteraction, now());
    if (e >= 350.0f)
    {
        lastInteraction.reset();
        return;
    }
    fillClickFlash (g, getLocalBounds().toFloat(), e < 50.0f ? e / 50.0f : 1.0f - (e - 50.0f) / 300.0f);
}

void CabSelector::resized()
{
    const int h = getHeight();
    // A fixed layout of 384 px in all, with a 32 px button on either side of a 320 px combo,
    // whatever the selector's width.
    previousButton.setBounds (0, 0, 32, h);
    combo.setBounds (32, 0, 320, h);
    nextButton.setBounds (352, 0, 32, h);
}
} // namespace tlo
