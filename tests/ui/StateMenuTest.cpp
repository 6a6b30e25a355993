/*
 * Tests the state menu, a column of four BarButtons built from the first item's label, a
 * paste-enabled flag and five callbacks: first, copy, paste, reset and after-click. makeMenu wires
 * each callback to a Log that records a name, so each test can check the order of calls. Each
 * click runs triggerClick and then pumps posted messages, since the framework delivers the click
 * asynchronously. The last test deletes a menu from inside its own callbacks and checks that
 * nothing runs after that.
 */
#include "../unit/MessageLoop.h"
#include "uikit/KexStateMenu.h"

#include <gtest/gtest.h>

namespace
{
struct Log
{
    std::vector<std::string> entries;
    std::function<void()> add (std::string what)
    {
        // The callback captures this, so the Log must outlive the menu that holds it; each test
        // declares its log before the menu.
        return [this, what] { entries.push_back (what); };
    }
};

std::unique_ptr<KexDialog::KexStateMenu> makeMenu (Log& log, bool pasteEnabled)
{
    auto menu = std::make_unique<KexDialog::KexStateMenu> ("Copy A to B", pasteEnabled, log.add ("first"), log.add ("copy"),
                                                           log.add ("paste"), log.add ("reset"), log.add ("after"));
    // 160 x 128 gives four rows of 32 px.
    menu->setSize (160, 128);
    return menu;
}

// A click the way the framework delivers one (refused while disabled).
void click (BarButton& button)
{
    button.triggerClick();
    testing_support::pumpPostedMessages();
}
} // namespace

TEST (StateMenu, FourItemsInOneRoundedColumn)
{
    Log log;
    auto menu = makeMenu (log, true);
    BarButton* items[] = { &menu->getFirstItem(), &menu->getCopyItem(), &menu->getPasteItem(), &menu->getResetItem() };
    const char* texts[] = { "Copy A to B", "Copy state", "Paste state", "Reset to default" };
    // Only the first item rounds its top corners, and only the reset item rounds its bottom ones,
    // so the four read as one rounded column.
    const bool top[] = { true, false, false, false };
    const bool bottom[] = { false, false, false, true };

    for (int i = 0; i < 4; ++i)
    {
        auto& b = *items[i];
        EXPECT_EQ (b.getButtonText(), texts[i]);
        EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (0, 32 * i, 160, 32));
        EXPECT_TRUE ((bool) b.getProperties()["kexStateMenuButton"]);
        EXPECT_TRUE (b.raisedStyle && b.lightText && ! b.outlined);
        EXPECT_EQ (b.justification, juce::Justification::centredLeft);
        EXPECT_EQ (b.textInset, 16);
        EXPECT_EQ (b.getFont().getHeight(), 18.0f);
        const auto corners = b.getRoundedCorners();
        EXPECT_EQ (corners.topLeft, top[i]);
        EXPECT_EQ (corners.topRight, top[i]);
        EXPECT_EQ (corners.bottomLeft, bottom[i]);
        EXPECT_EQ (corners.bottomRight, bottom[i]);
    }
    EXPECT_FALSE (menu->isOpaque());

    // The rows keep 32 px and the last takes what is left: 100 - 3 * 32 = 4 px, at y 96.
    menu->setSize (100, 100);
    int heights[4];
    for (int i = 0; i < 4; ++i)
        heights[i] = items[i]->getHeight();
    EXPECT_EQ (std::vector<int> (heights, heights + 4), (std::vector<int> { 32, 32, 32, 4 }));
    EXPECT_EQ (items[3]->getY(), 96);
}

TEST (StateMenu, EachClickRunsItsActionThenTheAfterClickCallback)
{
    Log log;
    auto menu = makeMenu (log, true);
    click (menu->getFirstItem());
    click (menu->getPasteItem());
    click (menu->getResetItem());
    // The after-click callback runs once after each item's own action.
    EXPECT_EQ (log.entries, (std::vector<std::string> { "first", "after", "paste", "after", "reset", "after" }));
}

TEST (StateMenu, ADisabledPasteRunsNothing)
{
    Log log;
    auto menu = makeMenu (log, false);
    EXPECT_FALSE (menu->getPasteItem().isEnabled());
    click (menu->getPasteItem());
    // The disabled button refuses the click, so neither the paste action nor the after-click
    // callback runs.
    EXPECT_TRUE (log.entries.empty());
    click (menu->getCopyItem());
    EXPECT_EQ (log.entries, (std::vector<std::string> { "copy", "after" }));
}

TEST (StateMenu, AnActionThatClosesTheMenuSkipsTheAfterClickCallback)
{
    Log log;
    std::unique_ptr<KexDialog::KexStateMenu> menu;
    // The first item's action deletes the menu itself. If the after-click callback ran anyway,
    // "after" would follow "first" in the log.
    menu = std::make_unique<KexDialog::KexStateMenu> (
        "Copy B to A", true, [&] { log.entries.push_back ("first"); menu.reset(); }, nullptr, nullptr, nullptr,
        log.add ("after"));
    menu->setSize (160, 128);

    // The after-click callback itself may delete the menu too.
    std::unique_ptr<KexDialog::KexStateMenu> closing;
    // Here only the after-click callback deletes the menu, and it is logged once, after "copy".
    closing = std::make_unique<KexDialog::KexStateMenu> (
        "x", true, nullptr, log.add ("copy"), nullptr, nullptr, [&] { log.entries.push_back ("after, closing"); closing.reset(); });

    click (menu->getFirstItem());
    click (closing->getCopyItem());
    EXPECT_EQ (menu, nullptr);
    EXPECT_EQ (closing, nullptr);
    EXPECT_EQ (log.entries, (std::vector<std::string> { "first", "copy", "after, closing" }));
}
