// What the embedded dialogs show: the shared shadowed panel, the confirmation
// (title, message, one or two buttons) and the preset-name question with its
// single-line text field.
#pragma once

#include "BarButton.h"
#include "KexLookAndFeel.h"
#include "ModalMessageLabel.h"

#include <functional>

namespace KexDialog
{
// Every dialog content: a rounded, shadowed panel with a look-and-feel of its
// own that the dialog host takes on, so the content's children inherit it.
class KexModalContent : public juce::Component
{
public:
    KexModalContent();
    ~KexModalContent() override;

    void paint (juce::Graphics& g) override;

    // Whether Return alone accepts the dialog.
    virtual bool acceptsReturnKey (const juce::KeyPress& key);

    // Makes the content's look-and-feel that of the given component (the
    // dialog host), unless it already is.
    void useAsLookAndFeelOf (juce::Component& component);

    KexDialogLookAndFeel& getDialogLookAndFeel() noexcept { return lookAndFeel; }

private:
    KexDialogLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KexModalContent)
};

// The width of the text set on one line at this font, rounded up.
int measureTextWidth (const juce::String& text, const juce::Font& font);

class ConfirmContent : public KexModalContent
{
public:
    static constexpr int width = 480;
    static constexpr int minHeight = 180;
    static constexpr int maxHeight = 360;

    ConfirmContent (const juce::String& title, const juce::String& message,
                    const juce::String& okText, const juce::String& cancelText);

    void resized() override;

    BarButton& getOkButton() noexcept { return okButton; }
    BarButton& getCancelButton() noexcept { return cancelButton; }
    Kestrix::ui::ModalMessageLabel& getMessageLabel() noexcept { return messageLabel; }
    juce::Label& getBrandLabel() noexcept { return brandLabel; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }

private:
    juce::Label brandLabel;
    juce::Label titleLabel;
    Kestrix::ui::ModalMessageLabel messageLabel;
    BarButton okButton;
    BarButton cancelButton;
};

// A single-line text field whose Return can be taken over by its owner.
class KexDialogTextEditor : public juce::TextEditor
{
public:
    std::function<void()> onReturn;

protected:
    void returnPressed() override;
};

// The base of the dialogs that ask for a line of text.
class TextInputContent : public KexModalContent
{
public:
    TextInputContent (const juce::String& title, const juce::String& message, const juce::String& initialText);
    ~TextInputContent() override;

    bool acceptsReturnKey (const juce::KeyPress& key) override;

    // Run when Return is pressed in the text field.
    std::function<void()> onReturn;

    KexDialogTextEditor& getTextEditor() noexcept { return textEditor; }
    BarButton& getConfirmButton() noexcept { return confirmButton; }
    BarButton& getCancelButton() noexcept { return cancelButton; }
    Kestrix::ui::ModalMessageLabel& getMessageLabel() noexcept { return messageLabel; }
    juce::Label& getBrandLabel() noexcept { return brandLabel; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }

protected:
    juce::Label brandLabel;
    juce::Label titleLabel;
    Kestrix::ui::ModalMessageLabel messageLabel;
    KexDialogTextEditor textEditor;
    BarButton confirmButton;
    BarButton cancelButton;
    bool returnAccepts = true;
};

class PresetNameContent : public TextInputContent
{
public:
    static constexpr int width = 640;
    static constexpr int height = 224;

    PresetNameContent (const juce::String& title, const juce::String& prompt, const juce::String& defaultName);

    void resized() override;
};
} // namespace KexDialog
