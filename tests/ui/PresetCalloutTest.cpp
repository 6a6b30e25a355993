/*
 * Tests for the preset call-out list: each test builds rows with the helpers below, wraps them in
 * a content whose choose, save, delete and dismiss callbacks only append to a shared log, sizes it
 * with place, then checks layout, scrolling, clicks or painted pixels. Row kinds come from Callout
 * (item, folderHeader, separator, saveAction, deleteAction), and folder headers collapse their
 * items through an optional map of folder name to expanded state that outlives one content. Sizes
 * rest on 28-pixel rows, a 4-pixel inset on every side and at most ten visible rows.
 */
#include "../unit/MessageLoop.h"
#include "DialogTestSupport.h"
#include "PixelProbes.h"
#include "content/PresetFiles.h"
#include "uikit/PresetCalloutContent.h"
#include "uikit/UiPalette.h"

#include <gtest/gtest.h>

using Callout = KexDialog::PresetCalloutContent;
using Row = Callout::Row;

namespace
{
// Row fields run kind, id, text, current, enabled, as item shows; a header has no id, shows its
// name, is never current and stays enabled so it can be clicked to fold.
Row header (const juce::String& text) { return { Callout::folderHeader, {}, text, false, true }; }
Row item (const juce::String& id, bool current = false, bool enabled = true) { return { Callout::item, id, id, current, enabled }; }
// Only the kind is set; every other field keeps Row's defaults, which is all separator, save and
// delete rows need.
Row action (int kind)
{
    Row row;
    row.kind = kind;
    return row;
}

// Ids are prefix plus index, and only the row whose index equals current is marked; -1 marks none.
// items (3, 1) gives "Preset 0", "Preset 1" (current), "Preset 2".
std::vector<Row> items (int n, int current = -1, const juce::String& prefix = "Preset ")
{
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back (item (prefix + juce::String (i), i == current));
    return rows;
}

// Gives n + 1 rows, the header first, with ids such as "Alpha/0" so that items of different
// folders never share an id.
std::vector<Row> folder (const juce::String& name, int n)
{
    auto rows = items (n, -1, name + "/");
    rows.insert (rows.begin(), header (name));
    return rows;
}

std::vector<Row> concat (std::initializer_list<std::vector<Row>> parts)
{
    std::vector<Row> all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

// Collects callback calls as strings in call order, so a test can compare the whole sequence,
// including a missing or extra "dismiss".
struct Events
{
    std::vector<juce::String> log;
};

// The lambdas hold events by reference, so events must outlive the content. Callback order is
// choose, save, delete, then the delete permission, the folder map and dismiss.
std::unique_ptr<Callout> makeCallout (std::vector<Row> rows, Events& events, bool deleteAllowed = true,
                                      std::map<juce::String, bool>* folders = nullptr)
{
    return std::make_unique<Callout> (
        std::move (rows), [&events] (const juce::String& id) { events.log.push_back ("chose " + id); },
        [&events] { events.log.push_back ("save"); }, [&events] { events.log.push_back ("delete"); }, deleteAllowed,
        folders, [&events] { events.log.push_back ("dismiss"); });
}

// As the callers do: the content gets its width, the height it chose.
void place (Callout& c, int width = 300)
{
    // fixedWidth is set before setSize so the layout runs with the caller's width while keeping
    // the height the content picked for itself.
    c.fixedWidth = width;
    c.setSize (width, c.getHeight());
}

// Integer division by the row height: a view offset of 56 gives row 2.
int firstVisibleRow (Callout& c) { return c.getListBox().getViewport()->getViewPositionY() / Callout::rowHeight; }

// A call-out look without border or arrow, as the editor's call-outs have.
struct FlatCalloutLook : juce::LookAndFeel_V4
{
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override { return 0; }
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override { return 0.0f; }
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override {}
};
} // namespace

TEST (PresetCallout, TheListShowsAtMostTenRowsOf28PlusItsPadding)
{
    Events events;
    // Height is min (rows, 10) * 28 + 8: 12 rows give 288 with a scroll bar, exactly 10 give 288
    // without one, 3 give 92, and none leave only the 8 of padding. The list always sits inset by
    // 4, so 300 wide leaves 292.
    for (auto [count, height, scrolls] : { std::tuple (12, 288, true), std::tuple (3, 92, false), std::tuple (10, 288, false), std::tuple (0, 8, false) })
    {
        auto c = makeCallout (items (count), events);
        place (*c);
        EXPECT_EQ (c->getHeight(), height) << count << " rows";
        EXPECT_EQ (c->getListBox().getBounds(), juce::Rectangle<int> (4, 4, 292, height - 8));
        EXPECT_EQ (c->getListBox().getVerticalScrollBar().isVisible(), scrolls) << count << " rows";
    }
}

TEST (PresetCallout, CollapsingAFolderPutsItsHeaderOnTopAndShrinksTheBoxInPlace)
{
    juce::Component parent;
    parent.setSize (992, 640);
    FlatCalloutLook look;
    parent.setLookAndFeel (&look);

    Events events;
    std::map<juce::String, bool> folders;
    // Shown rows: Alpha header 0 with items 1 to 3, Bravo header 4 with items 5 to 8, Charlie
    // header 9 with items 10 to 21, 22 rows in all. Building the content records every folder as
    // expanded in the map.
    auto rows = concat ({ folder ("Alpha", 3), folder ("Bravo", 4), folder ("Charlie", 12) });
    auto content = makeCallout (rows, events, true, &folders);
    place (*content);
    content->callOutX = 100;
    content->callOutY = 80;
    EXPECT_EQ (folders, (std::map<juce::String, bool> { { "Alpha", true }, { "Bravo", true }, { "Charlie", true } }));

    {
        // The box is laid out from the content's callOutX and callOutY, so its top left is 100, 80
        // rather than the given target area.
        juce::CallOutBox box (*content, { 100, 60, 300, 10 }, &parent);
        box.setLookAndFeel (&look);

        // Folding Bravo hides 4 items, 22 - 4 = 18; with more than ten rows the box keeps its 288
        // height.
        content->clickRow (4); // Bravo
        EXPECT_FALSE (folders["Bravo"]);
        EXPECT_EQ (content->getShownRows().size(), 18u);
        EXPECT_EQ (firstVisibleRow (*content), 4) << "the clicked header becomes the top row";
        EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (100, 80, 300, 288));
        EXPECT_TRUE (content->getListBox().getSelectedRows().isEmpty());

        // With Bravo folded, row 5 is now Charlie's header; folding its 12 items leaves 6 rows, so
        // the box shrinks to 176 while its top stays put.
        content->clickRow (5); // Charlie
        EXPECT_EQ (content->getShownRows().size(), 6u);
        EXPECT_EQ (content->getHeight(), 6 * 28 + 8);
        EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (100, 80, 300, 176));

        // The box may move itself after a size change; the delayed move puts
        // it back.
        box.setTopLeftPosition (140, 20);
        // The restoring move is posted, so it only happens once the message loop runs.
        EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return box.getPosition() == juce::Point<int> (100, 80); }));
        // Both look-and-feel pointers are cleared before look is destroyed, since JUCE expects no
        // component to still use a LookAndFeel when it is deleted.
        box.setLookAndFeel (nullptr);
    }
    parent.setLookAndFeel (nullptr);

    // The shared map remembers: the next opening shows the folders as left,
    // and a folder it has not seen opens expanded.
    rows.push_back (header ("Delta"));
    rows.push_back (item ("Delta/1"));
    auto again = makeCallout (rows, events, true, &folders);
    // Alpha header and its 3 items, Bravo and Charlie headers folded, Delta header and its item: 8
    // rows. Row 4 is Bravo's header, still folded from the map.
    EXPECT_EQ (again->getShownRows().size(), 1u + 3 + 1 + 1 + 2);
    EXPECT_TRUE (folders.at ("Delta"));
    EXPECT_FALSE (again->isFolderExpanded (4));
}

TEST (PresetCallout, TheListOpensScrolledToTheCurrentItemWithOneRowAbove)
{
    struct Case
    {
        int current;
        bool keepTop;
        int firstRow;
    };
    // With 30 items and ten visible, the view starts one row above the current item (15 gives 14),
    // cannot go above 0 or past 30 - 10 = 20 (29 gives 20). keepTop leaves current 7 at the top
    // view, but current 12 still scrolls to 11.
    const Case cases[] = { { 15, false, 14 }, { 7, true, 0 }, { 7, false, 6 }, { 12, true, 11 }, { 0, false, 0 }, { 29, false, 20 } };
    for (const auto& c : cases)
    {
        Events events;
        auto callout = makeCallout (items (30, c.current), events);
        callout->keepTopForFirstRows = c.keepTop;
        place (*callout);
        EXPECT_EQ (firstVisibleRow (*callout), c.firstRow) << "current " << c.current << (c.keepTop ? " keeping the top" : "");
        EXPECT_TRUE (callout->getListBox().isRowSelected (c.current));
        EXPECT_EQ (callout->currentItemRow(), c.current);
    }
}

TEST (PresetCallout, TheSyncFailureNoticeTakesAtMostHalfTheInnerHeight)
{
    // The flag is global, so it is cleared again at the end for later tests.
    shippedPresetsSyncFailed = true;
    Events events;
    for (auto [width, count] : { std::pair (300, 12), std::pair (120, 1) })
    {
        auto c = makeCallout (items (count), events);
        place (*c, width);
        auto& notice = c->getNoticeLabel();
        ASSERT_TRUE (notice.isVisible());
        EXPECT_EQ (notice.getText(), "Some factory presets couldn't be updated. If this continues, contact support.");
        const auto inner = c->getHeight() - 8;
        const auto n = notice.getHeight();
        EXPECT_GT (n, 0);
        EXPECT_LE (n, inner / 2);
        // The notice takes the height its text needs at the inner width, capped at half the inner
        // height; at 120 wide with one item the cap decides. The list gets the rest below it.
        EXPECT_EQ (n, std::min (notice.getHeightForWidth (width - 8), inner / 2));
        EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (4, 4, width - 8, n));
        EXPECT_EQ (c->getListBox().getBounds(), juce::Rectangle<int> (4, 4 + n, width - 8, inner - n));
    }
    shippedPresetsSyncFailed = false;

    auto plain = makeCallout (items (3), events);
    place (*plain);
    EXPECT_FALSE (plain->getNoticeLabel().isVisible());
    // Without the notice, 3 rows give a list of 3 * 28 = 84 at the inset.
    EXPECT_EQ (plain->getListBox().getBounds(), juce::Rectangle<int> (4, 4, 292, 84));
}

TEST (PresetCallout, ClicksChooseSaveDeleteOrDoNothingAsTheRowAllows)
{
    // Rows 0 and 1 are items with row 1 current, row 2 is disabled, row 3 a separator, rows 4 and
    // 5 save and delete.
    auto rows = concat ({ items (2, 1), { item ("Off", false, false), action (Callout::separator), action (Callout::saveAction),
                                          action (Callout::deleteAction) } });
    struct Case
    {
        bool deleteAllowed;
        int row;
        std::vector<juce::String> log;
    };
    // A disabled row or separator does nothing and the current item stays selected; a delete
    // without permission only dismisses.
    const Case cases[] = {
        { true, 0, { "chose Preset 0", "dismiss" } },
        { true, 2, {} },
        { true, 3, {} },
        { true, 4, { "save", "dismiss" } },
        { true, 5, { "delete", "dismiss" } },
        { false, 5, { "dismiss" } },
    };
    for (const auto& c : cases)
    {
        Events events;
        auto callout = makeCallout (rows, events, c.deleteAllowed);
        place (*callout);
        callout->clickRow (c.row);
        EXPECT_EQ (events.log, c.log) << "row " << c.row;
        if (c.log.empty())
        {
            EXPECT_EQ (callout->getListBox().getNumSelectedRows(), 1);
            EXPECT_TRUE (callout->getListBox().isRowSelected (1)) << "the current item stays selected";
        }
    }

    // A callback that deletes the content is not followed by a call on it.
    Events events;
    // The first content is destroyed when owner takes the second. The second's choose callback
    // destroys it, so a logged dismiss would mean a call on a deleted object.
    auto callout = makeCallout (rows, events).release();
    std::unique_ptr<Callout> owner (callout);
    auto deleting = std::make_unique<Callout> (
        rows, [&] (const juce::String&) { owner.reset(); }, nullptr, nullptr, true, nullptr,
        [&] { events.log.push_back ("dismissed a deleted list"); });
    owner.reset (deleting.release());
    owner->clickRow (0);
    EXPECT_EQ (owner, nullptr);
    EXPECT_TRUE (events.log.empty());
}

TEST (PresetCallout, TheDeleteRowWithoutPermissionNeverShowsAsSelected)
{
    const auto fillAt = [] (bool allowed, bool selected)
    {
        Events events;
        auto c = makeCallout ({ action (Callout::deleteAction) }, events, allowed);
        place (*c);
        const auto image = pixels::render (300, 28, [&] (juce::Graphics& g) { c->paintListBoxItem (0, g, 300, 28, selected); });
        // The sample point lies near the right edge at mid height, clear of the row's text.
        return image.getPixelAt (270, 14);
    };
    EXPECT_EQ (fillAt (true, true).getARGB(), UiPalette::barFill);
    EXPECT_EQ (fillAt (false, true).getAlpha(), 0);
    EXPECT_EQ (fillAt (true, false).getAlpha(), 0);
}

TEST (PresetCallout, RowBackgroundsFollowKindCurrentHoverAndSelection)
{
    struct Case
    {
        const char* what;
        Row row;
        bool deleteAllowed, hovered, selected;
        juce::uint32 expected; // 0: no background
    };
    // The hover background is the dim text colour at alpha 217.
    const auto hoverFill = juce::Colour (UiPalette::dimText).withAlpha ((juce::uint8) 217).getARGB();
    // The current item shows the bar fill whether hovered or not; selection alone paints nothing
    // on an item, while a selected save row gets the bar fill; disabled items and headers never
    // show hover; the delete row without permission still takes the hover fill.
    const Case cases[] = {
        { "current item", item ("a", true), true, false, false, UiPalette::barFill },
        { "current item under the mouse", item ("a", true), true, true, false, UiPalette::barFill },
        { "item under the mouse", item ("a"), true, true, false, hoverFill },
        { "item", item ("a"), true, false, true, 0 },
        { "disabled item under the mouse", item ("a", false, false), true, true, false, 0 },
        { "header under the mouse", header ("F"), true, true, true, 0 },
        { "save, selected", action (Callout::saveAction), true, false, true, UiPalette::barFill },
        { "save under the mouse", action (Callout::saveAction), true, true, false, hoverFill },
        { "delete under the mouse, not allowed", action (Callout::deleteAction), false, true, false, hoverFill },
    };
    for (const auto& c : cases)
    {
        Events events;
        auto callout = makeCallout ({ c.row }, events, c.deleteAllowed);
        place (*callout);
        auto& list = callout->getListBox();
        // y 10 lies in the only row; y 200 lies below it, so nothing is hovered.
        list.mouseMove (dialogtest::mouseAt (list, { 50, c.hovered ? 10 : 200 }));
        const auto image = pixels::render (300, 28, [&] (juce::Graphics& g) { callout->paintListBoxItem (0, g, 300, 28, c.selected); });
        const auto found = image.getPixelAt (270, 14);
        if (c.expected == 0)
            EXPECT_EQ (found.getAlpha(), 0) << c.what;
        else
            EXPECT_TRUE (pixels::near (found, juce::Colour (c.expected))) << c.what << ": " << found.toDisplayString (true);
    }

    // The delete row that may not delete reads as unavailable: nearly black text.
    Events events;
    auto deleteRow = makeCallout ({ action (Callout::deleteAction) }, events, false);
    place (*deleteRow);
    const auto text = pixels::render (300, 28, [&] (juce::Graphics& g) { deleteRow->paintListBoxItem (0, g, 300, 28, true); });
    // At least 20 opaque, near-black text pixels, and no pixel with a bright red channel.
    EXPECT_GT (pixels::countPixels (text, [] (juce::Colour p) { return p.getAlpha() > 200 && p.getRed() < 0x30; }), 20);
    EXPECT_EQ (pixels::countPixels (text, [] (juce::Colour p) { return p.getRed() > 0x80; }), 0);
}

TEST (PresetCallout, TheHoverRowFollowsTheMouseOverEnabledRows)
{
    Events events;
    auto c = makeCallout (items (12), events);
    place (*c);
    auto& list = c->getListBox();
    // y 61 falls in row 2. After scrolling by 56, y 5 and y 1 map to 56 + 5 and 56 + 1, again row
    // 2, and y 40 to 96, row 3. An x of 400 lies beyond the list's 292 width.
    list.mouseMove (dialogtest::mouseAt (list, { 50, 2 * 28 + 5 }));
    EXPECT_EQ (list.getHoverRow(), 2);
    c->getListBox().getViewport()->setViewPosition (0, 56);
    list.mouseMove (dialogtest::mouseAt (list, { 50, 5 }));
    EXPECT_EQ (list.getHoverRow(), 2);
    list.mouseMove (dialogtest::mouseAt (list, { 50, 1 }));
    EXPECT_EQ (list.getHoverRow(), 2);
    list.mouseMove (dialogtest::mouseAt (list, { 400, 5 }));
    EXPECT_EQ (list.getHoverRow(), -1) << "outside the list";
    list.mouseMove (dialogtest::mouseAt (list, { 50, 40 }));
    EXPECT_EQ (list.getHoverRow(), 3);
    list.mouseExit (dialogtest::mouseAt (list, { 50, 40 }));
    EXPECT_EQ (list.getHoverRow(), -1);
}

TEST (PresetCallout, TheCalloutPanelStyleDerivesFromItsFill)
{
    // The exact ARGB values and blur are pinned, so any change to how the style is derived from
    // the fill shows up here.
    const auto style = SoftShadow::calloutPanelStyle (UiPalette::hoverFill);
    EXPECT_EQ (style.layer2.colour, 0x246E6E6Eu);
    EXPECT_EQ (style.bodyTop, 0xE6646464u);
    EXPECT_EQ (style.bodyBottom, 0xD63D3D3Du);
    EXPECT_EQ (style.layer1.colour, 0x4C000000u);
    EXPECT_EQ (style.layer1.blurRadius, 36);
    EXPECT_EQ (style.outline, 0x2EFFFFFFu);
}
