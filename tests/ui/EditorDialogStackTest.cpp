/*
 * Checks that the editor keeps its open embedded dialogs as a stack, driven by a manual clock
 * through the `run` and `step` helpers. The first test opens two dialogs and checks the count, the
 * top dialog and the child order. It then closes them by key and by button, and checks that each
 * result callback fires once, in closing order. The second test destroys the editor a hundred
 * times while one dialog fades out and another fades in. It then counts the results delivered.
 */
#include "../unit/MessageLoop.h"
#include "DialogTestSupport.h"
#include "editor/TramloAudioProcessorEditor.h"
#include "engine/PluginProcessor.h"
#include "uikit/DialogContents.h"

#include <gtest/gtest.h>

using namespace dialogtest;
using Kestrix::ui::ManualClock;

TEST (EditorDialogStack, DialogsRegisterWhileOpenAndTheNewestStaysOnTop)
{
    ManualClock clock;
    TramloAudioProcessor processor;
    TramloAudioProcessorEditor editor (processor);
    EXPECT_FALSE (editor.hasOpenEmbeddedDialog());

    std::vector<int> results;
    KexDialog::showConfirmDialog (&editor, "First", "m", "OK", "Cancel", [&] (int code) { results.push_back (code); });
    auto* first = topHost (editor);
    // Lets 250 ms pass on the manual clock before the second dialog opens, so the two are not
    // opened in the same instant.
    run (clock, editor, 250);
    KexDialog::showPresetNameDialog (&editor, "Second", "Name", "x", [&] (int code, juce::String) { results.push_back (10 + code); });
    auto* second = topHost (editor);

    EXPECT_EQ (editor.getDialogCount(), 2);
    EXPECT_EQ (editor.getTopDialog(), second);
    EXPECT_TRUE (editor.hasOpenEmbeddedDialog());
    EXPECT_EQ (editor.getIndexOfChildComponent (second), editor.getNumChildComponents() - 1);

    deliverKey (*second, juce::KeyPress (juce::KeyPress::escapeKey));
    // A dialog closed by Escape stays registered while it fades: it is still counted 200 ms later
    // and gone after 260 ms.
    run (clock, editor, 200);
    EXPECT_EQ (editor.getDialogCount(), 2) << "a fading dialog is still open";
    run (clock, editor, 60);
    EXPECT_EQ (editor.getDialogCount(), 1);
    EXPECT_EQ (editor.getTopDialog(), first);
    EXPECT_EQ (first->getBounds(), editor.getLocalBounds());

    dynamic_cast<KexDialog::ConfirmContent*> (first->getChildComponent (0))->getOkButton().onClick();
    run (clock, editor, 260);
    EXPECT_EQ (editor.getDialogCount(), 0);
    EXPECT_EQ (editor.getTopDialog(), nullptr);
    EXPECT_FALSE (editor.hasOpenEmbeddedDialog());
    // Escape on the name dialog gives code 0, recorded as 10 + 0; the OK button on the confirm
    // dialog then gives 1.
    EXPECT_EQ (results, (std::vector<int> { 10, 1 }));
}

TEST (EditorDialogStack, ClosingTheEditorWithDialogsFadingInAndOutLeavesNothingBehind)
{
    ManualClock clock;
    TramloAudioProcessor processor;
    int results = 0;

    for (int cycle = 0; cycle < 100; ++cycle)
    {
        auto editor = std::make_unique<TramloAudioProcessorEditor> (processor);
        std::function<void (int)> lateClose;

        KexDialog::showConfirmDialog (editor.get(), "Leaving", "Fades out", "OK", "Cancel", [&] (int) { ++results; });
        // The wait before the key press runs from 100 to 199 ms across the cycles, so the first
        // dialog closes at a different point of its fade-in each time.
        run (clock, *editor, 100 + cycle % 200);
        // Even cycles close with Escape and odd ones with Return, so both key paths run.
        deliverKey (*topHost (*editor), juce::KeyPress (cycle % 2 == 0 ? juce::KeyPress::escapeKey : juce::KeyPress::returnKey));

        KexDialog::showEmbeddedDialog<KexDialog::PresetNameContent> (
            editor.get(), [] { return new KexDialog::PresetNameContent ("Arriving", "Fades in", "name"); },
            [&] (auto*, auto*, std::function<void (int)> close) { lateClose = close; }, [&] (auto*, int) { ++results; });
        // The step count grows with the cycle, so the arriving dialog's fade-in has run a
        // different amount when the editor goes.
        step (clock, *editor, cycle % 120);

        editor.reset();
        // The close function kept from the arriving dialog is called only after the editor is
        // gone; the count at the end shows it adds no result.
        lateClose (1);
        // Posted messages are pumped only every tenth cycle, so several destroyed editors'
        // messages can pile up before being handled.
        if (cycle % 10 == 0)
            testing_support::pumpPostedMessages();
    }
    EXPECT_EQ (results, 100) << "one result for each dialog closed before the editor went, none after";
}
