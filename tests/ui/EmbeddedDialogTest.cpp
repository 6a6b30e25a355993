/*
 * These tests cover dialogs shown inside a parent component, not in their own window. A host
 * component covers the parent, dims a backdrop and fades the content in and out, and each dialog
 * reports exactly one result code however many close actions arrive. Every test drives the fades
 * with a ManualClock through run or step and checks content alpha, backdrop level, host count and
 * the reported codes at given milliseconds. StackParent keeps the lists of hosts registered and
 * unregistered, which show whether a host stays on the stack while it fades.
 */
#include "DialogTestSupport.h"
#include "PixelProbes.h"
#include "uikit/DialogContents.h"

#include <gtest/gtest.h>

using namespace dialogtest;
using Kestrix::ui::ManualClock;

namespace
{
const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);
const juce::KeyPress returnKey (juce::KeyPress::returnKey);
// As the cases below show, Ctrl+Return accepts a dialog with code 1, the same code as Return.
const juce::KeyPress ctrlReturnKey (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0);

KexDialog::ConfirmContent& confirmOf (juce::Component& parent)
{
    // The dialog content is the top host's first child. The wrong content type records a test
    // failure.
    auto* content = dynamic_cast<KexDialog::ConfirmContent*> (topHost (parent)->getChildComponent (0));
    EXPECT_NE (content, nullptr);
    return *content;
}

KexDialog::PresetNameContent& nameOf (juce::Component& parent)
{
    auto* content = dynamic_cast<KexDialog::PresetNameContent*> (topHost (parent)->getChildComponent (0));
    EXPECT_NE (content, nullptr);
    return *content;
}

// The backdrop as it shows over the parent, away from the dialog panel.
juce::uint8 dimAlpha (juce::Component& parent)
{
    // Samples the alpha of pixel 3,3 of the parent, which reads 0 with no dialog and 140 at full
    // dim.
    return pixels::alphaAt (pixels::snapshot (parent), 3, 3);
}

// A parent that, like the editor, deletes its dialog hosts when it goes.
struct OwningParent : StackParent
{
    ~OwningParent() override
    {
        // Hosts are removed from the last index down so removals do not shift indices still to be
        // visited. The look and feel is cleared before each delete.
        for (int i = getNumChildComponents(); --i >= 0;)
            if (auto* host = dynamic_cast<KexDialog::EmbeddedDialogHost*> (getChildComponent (i)))
            {
                host->setLookAndFeel (nullptr);
                removeChildComponent (host);
                delete host;
            }
    }
};
} // namespace

TEST (EmbeddedDialog, EveryWayOfClosingAConfirmationTwiceReportsOnce)
{
    struct Case
    {
        const char* what;
        std::function<void (KexDialog::ConfirmContent&, KexDialog::EmbeddedDialogHost&)> first, second;
        int expected;
    };
    // press sends a key to the host; click calls the OK or Cancel button's onClick directly.
    const auto press = [] (const juce::KeyPress& key) { return [key] (auto&, auto& host) { deliverKey (host, key); }; };
    const auto click = [] (bool ok)
    {
        return [ok] (KexDialog::ConfirmContent& c, auto&) { (ok ? c.getOkButton() : c.getCancelButton()).onClick(); };
    };
    // expected is the code of the first action: 1 for OK, Return or Ctrl+Return, and 0 for Escape
    // or Cancel. The second action must add nothing.
    const Case cases[] = {
        { "Escape twice", press (escapeKey), press (escapeKey), 0 },
        { "OK, then Return during the fade", click (true), press (returnKey), 1 },
        { "Return, then CANCEL", press (returnKey), click (false), 1 },
        { "CANCEL, then OK", click (false), click (true), 0 },
        { "Ctrl+Return, then Escape", press (ctrlReturnKey), press (escapeKey), 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ManualClock clock;
        StackParent parent;
        std::vector<int> results;
        KexDialog::showConfirmDialog (&parent, "Delete preset", "Delete it?", "Delete", "Cancel",
                                      [&] (int code) { results.push_back (code); });

        juce::Component::SafePointer<KexDialog::EmbeddedDialogHost> host (topHost (parent));
        ASSERT_NE (host, nullptr);
        ASSERT_EQ (parent.registered, std::vector<juce::Component*> { host.getComponent() });
        // 100 ms into the opening fade, so the first close begins before the dialog is fully
        // shown.
        run (clock, parent, 100);

        c.first (confirmOf (parent), *host);
        ASSERT_EQ (results, std::vector<int> { c.expected });
        EXPECT_TRUE (host->isClosingTransition());
        // The content is disabled from the first close onward. The second action calls onClick
        // directly and bypasses that, so the one-report rule must be kept inside the dialog
        // itself.
        EXPECT_FALSE (confirmOf (parent).isEnabled());

        run (clock, parent, 100);
        c.second (confirmOf (parent), *host);
        EXPECT_TRUE (host->keyPressed (juce::KeyPress ('x'))) << "keys are swallowed while closing";
        EXPECT_EQ (results, std::vector<int> { c.expected });

        EXPECT_TRUE (parent.unregistered.empty()) << "the host stays on the stack while it fades";
        // The host is gone 260 ms after the close began (100 plus 160 ms), and each host
        // registered is also unregistered.
        run (clock, parent, 160);
        EXPECT_EQ (host, nullptr);
        EXPECT_EQ (hostCount (parent), 0);
        EXPECT_EQ (parent.unregistered, parent.registered);
        EXPECT_EQ (results, std::vector<int> { c.expected });
    }
}

TEST (EmbeddedDialog, ReturnAloneAcceptsAConfirmationAndOtherKeysPassOn)
{
    ManualClock clock;
    StackParent parent;
    std::vector<int> results;
    // Empty button labels still give a working confirmation.
    KexDialog::showConfirmDialog (&parent, "t", "m", "", "", [&] (int code) { results.push_back (code); });
    auto* host = topHost (parent);

    // Keys other than Return are declined (the call returns false), so they pass on to other
    // handlers.
    EXPECT_FALSE (host->keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (host->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (results.empty());
    EXPECT_TRUE (host->keyPressed (returnKey));
    EXPECT_EQ (results, std::vector<int> { 1 });
    run (clock, parent, 260);
}

TEST (EmbeddedDialog, TheNameDialogReportsTheTypedNameOnceForReturnInTheField)
{
    ManualClock clock;
    StackParent parent;
    std::vector<std::pair<int, juce::String>> results;
    KexDialog::showPresetNameDialog (&parent, "Save preset", "Name your preset", "My Preset",
                                     [&] (int code, juce::String name) { results.emplace_back (code, name); });

    auto& content = nameOf (parent);
    auto& field = content.getTextEditor();
    // The whole default name "My Preset", 9 characters, starts selected with the caret at its end,
    // so the first typed key replaces it.
    EXPECT_EQ (field.getHighlightedRegion(), juce::Range<int> (0, 9)) << "typing replaces the default name";
    EXPECT_EQ (field.getCaretPosition(), 9);

    for (auto c : juce::String ("Crunch"))
        deliverKey (field, juce::KeyPress (c, 0, c));
    EXPECT_EQ (field.getText(), "Crunch");

    // The field runs its own Return handling and then hands the key on to
    // the host, which accepts Return as well.
    deliverKey (field, returnKey);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0], std::make_pair (1, juce::String ("Crunch")));
    EXPECT_EQ (field.getText(), "Crunch") << "no line break";

    // A Return and an Escape after the report add no second result.
    deliverKey (field, returnKey);
    deliverKey (field, escapeKey);
    run (clock, parent, 260);
    EXPECT_EQ (results.size(), 1u);
    EXPECT_EQ (hostCount (parent), 0);
}

TEST (EmbeddedDialog, EscapeOrCtrlReturnInTheNameFieldReportsOnce)
{
    // Each key is sent twice. Escape reports 0 and Ctrl+Return reports 1, and the name reported is
    // the untouched default "Lead".
    for (auto [key, expected] : { std::make_pair (escapeKey, 0), std::make_pair (ctrlReturnKey, 1) })
    {
        ManualClock clock;
        StackParent parent;
        std::vector<int> results;
        KexDialog::showPresetNameDialog (&parent, "Save preset", "Name", "Lead",
                                         [&] (int code, juce::String name)
                                         {
                                             results.push_back (code);
                                             EXPECT_EQ (name, "Lead");
                                         });
        deliverKey (nameOf (parent).getTextEditor(), key);
        deliverKey (nameOf (parent).getTextEditor(), key);
        run (clock, parent, 260);
        EXPECT_EQ (results, std::vector<int> { expected }) << key.getTextDescription();
    }
}

TEST (EmbeddedDialog, TheNameResultIsTheTextAtSaveAndTheContentGoesAfterTheFade)
{
    ManualClock clock;
    StackParent parent;
    std::vector<std::pair<int, juce::String>> results;
    bool contentAliveInCallback = false;
    KexDialog::showPresetNameDialog (&parent, "Save preset", "Name", "Old",
                                     [&] (int code, juce::String name)
                                     {
                                         results.emplace_back (code, name);
                                         // The result callback runs while the host still exists.
                                         contentAliveInCallback = hostCount (parent) == 1;
                                     });
    auto& content = nameOf (parent);
    juce::Component::SafePointer<juce::Component> contentRef (&content);
    content.getTextEditor().setText ("Clean Amp", false);
    // The confirm button reports the text the field holds at that moment, not the default.
    content.getConfirmButton().onClick();

    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0], std::make_pair (1, juce::String ("Clean Amp")));
    EXPECT_TRUE (contentAliveInCallback);

    run (clock, parent, 240);
    // At 240 ms the content still exists; by 260 ms it has been deleted.
    EXPECT_NE (contentRef, nullptr) << "still fading";
    run (clock, parent, 20);
    EXPECT_EQ (contentRef, nullptr);
    EXPECT_EQ (results.size(), 1u);
}

TEST (EmbeddedDialog, TheBackdropDimsTo140AndStackedDialogsNeverDarkenOrFlicker)
{
    ManualClock clock;
    StackParent parent;
    KexDialog::showConfirmDialog (&parent, "First", "m", "OK", "Cancel", {});
    auto* lower = topHost (parent);
    EXPECT_EQ (dimAlpha (parent), 0);
    run (clock, parent, 125);
    // The dim rises to 140 over 250 ms along a smoothstep, so it reads 70 at 125 ms.
    EXPECT_NEAR (dimAlpha (parent), 70, 1) << "half way by the smoothstep";
    run (clock, parent, 125);
    EXPECT_EQ (dimAlpha (parent), 140);

    KexDialog::showConfirmDialog (&parent, "Second", "m", "OK", "Cancel", {});
    auto* upper = topHost (parent);
    ASSERT_NE (upper, lower);
    // A second dialog takes over the backdrop from the lower one. The dim holds at 140 on every 16
    // ms tick, with no doubling and no dip.
    EXPECT_FALSE (lower->isDrawingBackdrop());
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ (dimAlpha (parent), 140) << "opening tick " << i;
        step (clock, parent, 16);
    }

    deliverKey (*upper, escapeKey);
    // Closing the upper dialog hands the backdrop straight back to the lower one, so the dim again
    // stays at 140 throughout.
    EXPECT_TRUE (lower->isDrawingBackdrop());
    EXPECT_FALSE (upper->isDrawingBackdrop());
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ (dimAlpha (parent), 140) << "closing tick " << i;
        step (clock, parent, 16);
    }
    EXPECT_EQ (hostCount (parent), 1);

    deliverKey (*lower, escapeKey);
    run (clock, parent, 125);
    EXPECT_NEAR (dimAlpha (parent), 70, 1);
    // Closing the last dialog fades the dim back down, 70 at 125 ms, and it reaches 0 once the
    // host is gone.
    run (clock, parent, 140);
    EXPECT_EQ (hostCount (parent), 0);
    EXPECT_EQ (dimAlpha (parent), 0);
}

TEST (EmbeddedDialog, AContentWithoutASizeIsCentredAt640By384OnAnyParent)
{
    ManualClock clock;
    juce::Component parent;
    parent.setSize (992, 640);
    int results = 0;
    juce::Component* shown = nullptr;
    // Content with no size of its own is centred at 640 by 384. On a 992 by 640 parent that gives
    // x (992-640)/2 = 176 and y (640-384)/2 = 128, while the host fills the whole parent.
    KexDialog::showEmbeddedDialog<juce::Component> (
        &parent, [] { return new juce::Component(); },
        [&] (juce::Component* content, juce::Component* host, std::function<void (int)> close)
        {
            shown = content;
            EXPECT_EQ (host, topHost (parent));
            // Calling close inside the setup callback reports once, at once, and passes back the
            // same content.
            close (1);
        },
        [&] (juce::Component* content, int code)
        {
            EXPECT_EQ (content, shown);
            EXPECT_EQ (code, 1);
            ++results;
        });

    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->getBounds(), juce::Rectangle<int> (176, 128, 640, 384));
    EXPECT_EQ (topHost (parent)->getBounds(), parent.getLocalBounds());
    EXPECT_EQ (results, 1);
    run (clock, parent, 260);
    EXPECT_EQ (hostCount (parent), 0);
}

TEST (EmbeddedDialog, NothingShowsWithoutAParentOrAContentAndAClosedParentReportsNothing)
{
    ManualClock clock;
    int calls = 0;
    // With a null parent nothing is shown and no callback runs.
    KexDialog::showConfirmDialog (nullptr, "t", "m", "OK", "", [&] (int) { ++calls; });

    StackParent parent;
    KexDialog::showEmbeddedDialog<juce::Component> (
        &parent, [] { return nullptr; }, [&] (auto*, auto*, auto) { ++calls; }, [&] (auto*, int) { ++calls; });
    EXPECT_EQ (parent.getNumChildComponents(), 0);

    std::function<void (int)> close;
    auto owner = std::make_unique<OwningParent>();
    KexDialog::showEmbeddedDialog<juce::Component> (
        owner.get(), [] { return new juce::Component(); },
        [&] (auto*, auto*, std::function<void (int)> fn) { close = fn; }, [&] (auto*, int) { ++calls; });
    owner.reset();
    ASSERT_TRUE (close);
    // Once the owning parent has deleted the host, a close handed out earlier reports nothing.
    close (1);
    EXPECT_EQ (calls, 0);
}

TEST (EmbeddedDialog, AClosingStartedDuringTheOpeningFadeReversesFromWhereItWas)
{
    ManualClock clock;
    StackParent parent;
    KexDialog::showConfirmDialog (&parent, "t", "m", "OK", "", {});
    auto* host = topHost (parent);
    auto& content = confirmOf (parent);
    step (clock, parent, 125);
    // The content alpha and the backdrop level both read 0.5 at 125 ms into the opening.
    EXPECT_NEAR (content.getAlpha(), 0.5f, 0.01f);
    EXPECT_NEAR (host->getBackdropLevel(), 0.5f, 0.01f);

    // Escape halfway through the opening reverses from the current level, not from full. It reads
    // 0.5 right after, 0.25 after another 125 ms, and the host is gone within 130 ms more.
    deliverKey (*host, escapeKey);
    step (clock, parent, 0);
    EXPECT_NEAR (content.getAlpha(), 0.5f, 0.01f) << "no jump";
    step (clock, parent, 125);
    EXPECT_NEAR (content.getAlpha(), 0.25f, 0.01f);
    EXPECT_NEAR (host->getBackdropLevel(), 0.25f, 0.01f);
    run (clock, parent, 130);
    EXPECT_EQ (hostCount (parent), 0);
}
