// What the tests of the editor's preset, A/B and IR-list flows share: a fresh
// presets tree per test with the factory presets installed, the real processor
// and editor, and reading and answering the embedded dialogs the flows show.
#pragma once

#include "DialogTestSupport.h"
#include "EditorTestSupport.h"

#include "content/PresetFiles.h"
#include "content/PresetManager.h"
#include "uikit/DialogContents.h"
#include "uikit/PresetCalloutContent.h"

#include "../unit/PresetTestSupport.h"

namespace flowtest
{
// The newest dialog's content of the given type on the editor, or null.
template <typename Content>
Content* topContent (juce::Component& editor)
{
    auto* host = dialogtest::topHost (editor);
    if (host == nullptr)
        return nullptr;
    for (auto* child : host->getChildren())
        if (auto* content = dynamic_cast<Content*> (child))
            return content;
    return nullptr;
}

// What a confirmation dialog says, as one line: title | message | buttons.
inline std::string describeConfirm (juce::Component& editor)
{
    auto* c = topContent<KexDialog::ConfirmContent> (editor);
    if (c == nullptr)
        return "no dialog";
    auto text = c->getTitleLabel().getText() + " | " + c->getMessageLabel().getText() + " | "
                + c->getOkButton().getButtonText();
    if (c->getCancelButton().isVisible())
        text << "/" << c->getCancelButton().getButtonText();
    return text.toStdString();
}

// The preset list call-out's content inside a box, or null.
inline KexDialog::PresetCalloutContent* calloutContent (juce::CallOutBox* box)
{
    if (box == nullptr)
        return nullptr;
    for (auto* child : box->getChildren())
        if (auto* content = dynamic_cast<KexDialog::PresetCalloutContent*> (child))
            return content;
    return nullptr;
}

// The index of the first shown row with this kind and text, or -1.
inline int rowIndex (KexDialog::PresetCalloutContent& content, int kind, const juce::String& text)
{
    const auto& rows = content.getShownRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == kind && rows[i].text == text)
            return (int) i;
    return -1;
}

// A fresh presets tree with the factory presets, the UI clock held at a
// start, a processor and its editor.
struct LiveEditor
{
    explicit LiveEditor (double clockStartMs = 1000.0) : clock (clockStartMs)
    {
        factoryPresetsInstalled = false;
        processor = std::make_unique<TramloAudioProcessor>();
        editor = std::make_unique<TramloAudioProcessorEditor> (*processor);
    }

    ~LiveEditor()
    {
        editor.reset();
        testing_support::pumpPostedMessages();
        processor.reset();
    }

    // Until the processor's own hold-off on its dirty comparisons (after a
    // load, a switch or a baseline; on the real clock) has passed.
    void pastTheProcessorsHoldOff()
    {
        ASSERT_TRUE (testing_support::pumpMessagesUntil ([this] { return ! processor->isDirtyCheckSuppressed(); }));
    }

    testing_support::ScopedPresetHome home;
    Kestrix::ui::ManualClock clock;
    std::unique_ptr<TramloAudioProcessor> processor;
    std::unique_ptr<TramloAudioProcessorEditor> editor;
};

// The editor's preset, A/B and IR-list flows, driven through its own entry points.
struct EditorFlow : ::testing::Test, LiveEditor
{

    juce::File presetsRoot() const { return testing_support::presetsRoot(); }
    juce::File userFolder() const { return presetsRoot().getChildFile ("User"); }

    // Answers the newest dialog with its confirming button (1) or its cancel
    // button (0), then lets its fade run out.
    void answer (int code)
    {
        auto* host = dialogtest::topHost (*editor);
        ASSERT_NE (host, nullptr);
        if (auto* confirm = topContent<KexDialog::ConfirmContent> (*editor))
            (code == 1 ? confirm->getOkButton() : confirm->getCancelButton()).onClick();
        else if (auto* name = topContent<KexDialog::PresetNameContent> (*editor))
            (code == 1 ? name->getConfirmButton() : name->getCancelButton()).onClick();
        else
            FAIL() << "no dialog content";
    }

    void settle() { dialogtest::run (clock, *editor, 300.0); }

    // Saves through the name dialog with the given text.
    void saveAs (const juce::String& name)
    {
        editor->showSavePresetDialog();
        auto* content = topContent<KexDialog::PresetNameContent> (*editor);
        ASSERT_NE (content, nullptr);
        content->getTextEditor().setText (name);
        answer (1);
    }

    float value (const juce::String& id) { return editortest::normalised (*processor, id); }
    void set (const juce::String& id, float v) { editortest::parameter (*processor, id).setValueNotifyingHost (v); }
};
} // namespace flowtest
