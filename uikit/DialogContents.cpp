/*
 * Builds the contents of the product's confirm and text-input dialogs. KexModalContent is the
 * shared base: it paints a shadowed rounded panel, owns a look-and-feel it can lend to other
 * components, and accepts Return. The file-local helpers give each dialog the same header row of
 * brand and title, the same message label and button style, and a centred button row. Each
 * constructor sets the dialog's size, and each resized places the children from the current width
 * and height. TextInputContent adds a single-line editor whose Return is forwarded to onReturn,
 * and PresetNameContent reuses it with a SAVE button and its own layout.
 */
#include "DialogContents.h"

#include "SoftShadow.h"
#include "ThemeFonts.h"
#include "UiPalette.h"

namespace KexDialog
{
namespace
{
    // Measured in layOutHeader with the same bold font as the brand label, so the brand column
    // fits this text.
    const juce::String brandText ("Kestrix  |");
    constexpr float panelCornerRadius = 12.0f;
    constexpr int buttonWidth = 128;
    constexpr int buttonHeight = 32;
    constexpr int buttonGap = 20;
    // Distance from the bottom edge to the top of the button row; the 32-pixel buttons leave 22
    // pixels below them.
    constexpr int buttonBottomOffset = 54;

    // Every dialog button looks the same: accent hover, light text, all
    // corners rounded.
    void applyDialogButtonStyle (BarButton& button)
    {
        button.outlined = false;
        button.lightText = true;
        button.accentHoverStyle = true;
        // Makes the accent tint show on hover even without a hoverARGB property.
        button.hoverTintAlways = true;
        button.setCornerRadius (12.0f);
        button.setRoundedCorners (true, true, true, true);
    }

    void setUpHeaderLabels (juce::Label& brand, juce::Label& title, const juce::String& titleText)
    {
        brand.setText (brandText, juce::dontSendNotification);
        brand.setFont (ThemeFonts::bold (16.0f));
        brand.setColour (juce::Label::textColourId, juce::Colour (UiPalette::text));
        brand.setJustificationType (juce::Justification::centredLeft);

        title.setText (titleText, juce::dontSendNotification);
        title.setFont (ThemeFonts::medium (16.0f));
        title.setColour (juce::Label::textColourId, juce::Colour (UiPalette::text));
        title.setJustificationType (juce::Justification::centredLeft);
    }

    void setUpMessageLabel (Kestrix::ui::ModalMessageLabel& label, const juce::String& message)
    {
        label.setFont (ThemeFonts::medium (16.0f));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setJustificationType (juce::Justification::centred);
        label.setText (message, juce::dontSendNotification);
    }

    // The header row: the brand, then the title beside it.
    void layOutHeader (juce::Label& brand, juce::Label& title, int width, int top)
    {
        // Margins of 12 pixels left and right; the header height is the top band minus 12, so top
        // 40 gives 28 pixels starting at y 6.
        const auto headerWidth = juce::jmax (width - 24, 0);
        const auto headerHeight = juce::jmax (top - 12, 0);
        // The brand column is its measured text width plus 10, capped at the header width; the
        // title takes the rest.
        const auto b = juce::jmin (headerWidth, measureTextWidth (brandText, ThemeFonts::bold (16.0f)) + 10);
        brand.setBounds (12, 6, b, headerHeight);
        title.setBounds (12 + b, 6, headerWidth - b, headerHeight);
    }

    // OK (or SAVE) on the left, CANCEL to its right when it shows; centred.
    void layOutButtons (BarButton& confirm, BarButton& cancel, int width, int height)
    {
        // With CANCEL showing and width 480, total is 276, so confirm sits at x 102 and cancel at
        // x 250.
        const auto total = cancel.isVisible() ? 2 * buttonWidth + buttonGap : buttonWidth;
        const auto x0 = (width - total) / 2;
        const auto y = height - buttonBottomOffset;
        confirm.setBounds (x0, y, buttonWidth, buttonHeight);
        if (cancel.isVisible())
            cancel.setBounds (x0 + buttonWidth + buttonGap, y, buttonWidth, buttonHeight);
    }

    juce::String orDefault (const juce::String& text, const char* fallback)
    {
        // An empty label falls back to the default; ConfirmContent passes OK and CANCEL.
        return text.isEmpty() ? juce::String (fallback) : text;
    }
} // namespace

KexModalContent::KexModalContent()
{
    // The background colour is set on the owned look-and-feel, so components given it through
    // useAsLookAndFeelOf pick it up.
    lookAndFeel.setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (UiPalette::hoverFill));
    // Not opaque, because the painted panel has rounded corners and a shadow and the area behind
    // them must still be drawn.
    setOpaque (false);
}

KexModalContent::~KexModalContent() = default;

void KexModalContent::paint (juce::Graphics& g)
{
    auto style = SoftShadow::defaultPanelStyle();
    style.cornerRadius = panelCornerRadius;
    SoftShadow::drawPanel (g, getLocalBounds().toFloat(), style);
}

bool KexModalContent::acceptsReturnKey (const juce::KeyPress&)
{
    // Any Return key counts as acceptance here; TextInputContent overrides this with
    // returnAccepts.
    return true;
}

void KexModalContent::useAsLookAndFeelOf (juce::Component& component)
{
    if (&component.getLookAndFeel() != &lookAndFeel)
        component.setLookAndFeel (&lookAndFeel);
}

int measureTextWidth (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    // Lays the text out on one line with a width limit far beyond any real text, so nothing is
    // curtailed, then rounds the glyph bounds' width up to whole pixels.
    glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, 10000000.0f, false);
    return static_cast<int> (std::ceil (glyphs.getBoundingBox (0, -1, false).getWidth()));
}

ConfirmContent::ConfirmContent (const juce::String& title, const juce::String& message,
                                const juce::String& okText, const juce::String& cancelText)
    : okButton (orDefault (okText, "OK"), ThemeFonts::medium (16.0f)),
      cancelButton (orDefault (cancelText, "CANCEL"), ThemeFonts::medium (16.0f))
{
    setUpHeaderLabels (brandLabel, titleLabel, title);
    setUpMessageLabel (messageLabel, message);
    addAndMakeVisible (brandLabel);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageLabel);

    for (auto* button : { &okButton, &cancelButton })
    {
        // Both button labels are shown in upper case, including text the caller supplied.
        button->setButtonText (button->getButtonText().toUpperCase());
        applyDialogButtonStyle (*button);
        addAndMakeVisible (*button);
    }

    // The button was still built, with the CANCEL default; an empty cancelText hides it, and
    // layOutButtons then centres the confirm button alone.
    if (cancelText.isEmpty())
        cancelButton.setVisible (false);

    // Height follows the wrapped message: its height at the label's width plus 112 pixels, kept
    // between minHeight and maxHeight.
    const auto height = juce::jlimit (minHeight, maxHeight, messageLabel.getHeightForWidth (width - 28) + 112);
    setSize (width, height);
}

void ConfirmContent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The top band is 40 pixels, or the whole height when that is smaller.
    const auto top = juce::jmin (h, 40);

    layOutHeader (brandLabel, titleLabel, w, top);
    // The message starts below the header and ends at least 100 pixels above the bottom, minus 12;
    // with h 200 that is min(160, 100) - 12 = 88.
    messageLabel.setBounds (14, top + 6, juce::jmax (w - 28, 0),
                            juce::jmax (juce::jmin (h - top, juce::jmax (h - 100, 0)) - 12, 0));
    layOutButtons (okButton, cancelButton, w, h);
}

void KexDialogTextEditor::returnPressed()
{
    // With no onReturn set, the editor's usual Return handling runs instead.
    if (onReturn)
        onReturn();
    else
        juce::TextEditor::returnPressed();
}

TextInputContent::TextInputContent (const juce::String& title, const juce::String& message,
                                    const juce::String& initialText)
    : confirmButton ("OK", ThemeFonts::medium (16.0f)),
      cancelButton ("CANCEL", ThemeFonts::medium (16.0f))
{
    setUpHeaderLabels (brandLabel, titleLabel, title);
    setUpMessageLabel (messageLabel, message);
    addAndMakeVisible (brandLabel);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageLabel);

    addAndMakeVisible (textEditor);
    textEditor.setMultiLine (false);
    textEditor.setReturnKeyStartsNewLine (false);
    // Return and Escape go on to the dialog host as well (the host's closed
    // flag keeps the result to one).
    textEditor.setEscapeAndReturnKeysConsumed (false);
    textEditor.setFont (ThemeFonts::medium (16.0f));
    textEditor.setText (initialText, false);
    textEditor.setJustification (juce::Justification::centred);
    textEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (UiPalette::controlFill));
    textEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    textEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    textEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    textEditor.setColour (juce::TextEditor::highlightColourId, juce::Colour (UiPalette::accentAlt).withAlpha ((juce::uint8) 0x42));
    textEditor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    textEditor.setColour (juce::CaretComponent::caretColourId, juce::Colour (UiPalette::accentAlt));
    textEditor.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x80FFFFFFu));
    textEditor.setColour (juce::ScrollBar::trackColourId, juce::Colour (UiPalette::raisedFill));
    // Copies onReturn before calling it, so the callback may reassign or clear onReturn while it
    // runs.
    textEditor.onReturn = [this]
    {
        if (auto fn = onReturn)
            fn();
    };

    for (auto* button : { &confirmButton, &cancelButton })
    {
        applyDialogButtonStyle (*button);
        addAndMakeVisible (*button);
    }

    // Default size; PresetNameContent replaces it with its own.
    setSize (640, 384);
}

TextInputContent::~TextInputContent()
{
    // Clears the editor's callback, which captures this, before the members are torn down.
    textEditor.onReturn = nullptr;
}

bool TextInputContent::acceptsReturnKey (const juce::KeyPress&)
{
    // Return counts as acceptance only when returnAccepts is set, as PresetNameContent does.
    return returnAccepts;
}

PresetNameContent::PresetNameContent (const juce::String& title, const juce::String& prompt,
                                      const juce::String& defaultName)
    : TextInputContent (title, prompt, defaultName)
{
    returnAccepts = true;
    setSize (width, height);
    messageLabel.setFont (ThemeFonts::medium (15.0f));
    messageLabel.resized();
    messageLabel.repaint();
    confirmButton.setButtonText ("SAVE");
}

void PresetNameContent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto top = juce::jmin (h, 48);

    layOutHeader (brandLabel, titleLabel, w, top);

    // Both buttons always show in this dialog, so the pair is centred without checking visibility.
    const auto x0 = (w - (2 * buttonWidth + buttonGap)) / 2;
    confirmButton.setBounds (x0, h - buttonBottomOffset, buttonWidth, buttonHeight);
    cancelButton.setBounds (x0 + buttonWidth + buttonGap, h - buttonBottomOffset, buttonWidth, buttonHeight);

    const auto m = messageLabel.getHeightForWidth (w - 24);
    // The message block is 36 pixels for a message under 24 pixels tall, and otherwise its height
    // plus 12, capped at 48: m 40 gives 48 and m 20 gives 36.
    const auto block = m < 24 ? 36 : juce::jmin (m + 12, 48);
    // Splits the spare height evenly above and below the message and editor: h 300, top 48 and
    // block 48 give (300 - 48 - 48 - 94) / 2 = 55.
    const auto p = juce::jmax ((h - top - block - 94) / 2, 0);

    messageLabel.setBounds (12, top + 6 + p, juce::jmax (w - 24, 0), juce::jmax (block - 12, 0));
    // The 32-pixel editor sits 14 pixels below the bottom of the message label, with 24-pixel side
    // margins.
    textEditor.setBounds (24, top + 8 + block + p, juce::jmax (w - 48, 0), 32);
}
} // namespace KexDialog
