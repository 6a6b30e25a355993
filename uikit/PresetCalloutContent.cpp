/*
 * Draws the preset call-out: a shadowed panel holding an optional notice and a list of folder
 * headers, preset items, separators, and save and delete rows. The full list lives in allRows and
 * is filtered into rows by each folder's expanded flag. Those flags are kept in a map shared with
 * the caller when one is given, so they outlast the call-out. A header click toggles its folder
 * and rebuilds the rows. A click on an enabled item, save or delete runs that row's callback and
 * then the dismiss callback. HoverListBox tracks the row under the pointer for hover fills.
 */
#include "PresetCalloutContent.h"

#include "ThemeFonts.h"
#include "UiPalette.h"
#include "content/PresetFiles.h"

namespace SoftShadow
{
// brighten divides a channel's distance from 255 by 1 + by, while darken divides the channel
// itself. For example, a channel of 100 brightened by 0.24 gives 255 − 155 / 1.24 = 130; darkened
// by 0.24 it gives 100 / 1.24 = 80.6, which becomes 80.
PanelStyle calloutPanelStyle (std::uint32_t fill)
{
    const juce::Colour c (fill);
    // Channels truncated, as the colours have always been made.
    const auto brighten = [] (juce::uint8 v, float by) { return (juce::uint8) (int) (255.0f - (255.0f - (float) v) / (1.0f + by)); };
    const auto darken = [] (juce::uint8 v, float by) { return (juce::uint8) (int) ((float) v / (1.0f + by)); };
    const auto argb = [] (juce::uint8 a, juce::uint8 r, juce::uint8 g, juce::uint8 b)
    {
        // Packs the four bytes in alpha, red, green, blue order into one 32-bit colour.
        return ((std::uint32_t) a << 24) | ((std::uint32_t) r << 16) | ((std::uint32_t) g << 8) | (std::uint32_t) b;
    };

    PanelStyle style;
    style.layer1 = { 0x4C000000u, 36, 5.0f, 10.0f };
    style.layer2 = { argb (0x24, brighten (c.getRed(), 0.24f), brighten (c.getGreen(), 0.24f), brighten (c.getBlue(), 0.24f)), 24, 2.0f, 2.0f };
    style.bodyTop = argb (0xE6, brighten (c.getRed(), 0.16f), brighten (c.getGreen(), 0.16f), brighten (c.getBlue(), 0.16f));
    style.bodyBottom = argb (0xD6, darken (c.getRed(), 0.24f), darken (c.getGreen(), 0.24f), darken (c.getBlue(), 0.24f));
    style.outline = 0x2EFFFFFFu;
    style.sheen = 0x08FFFFFFu;
    style.shade = 0x2E000000u;
    style.cornerRadius = 18.0f;
    style.outlineWidth = 1.0f;
    return style;
}
} // namespace SoftShadow

namespace KexDialog
{
namespace
{
    constexpr float panelCornerRadius = 12.0f;
    constexpr float rowCornerRadius = 12.0f;
    const juce::String saveRowText ("Save Preset");
    const juce::String deleteRowText ("Delete Current Preset");

    const juce::Colour hoverRowFill = juce::Colour (UiPalette::dimText).withAlpha ((juce::uint8) 217);
    const juce::Colour disabledItemText (0x59FFFFFFu);
} // namespace

const juce::String PresetCalloutContent::noticeText (
    "Some factory presets couldn't be updated. If this continues, contact support.");

//==============================================================================
HoverListBox::HoverListBox (const juce::String& name, juce::ListBoxModel* model)
    : juce::ListBox (name, model)
{
}

HoverListBox::~HoverListBox()
{
    // The listener is removed only if it was added, and only while the row container still exists.
    if (listeningToRows)
        if (auto* rows = rowContainer())
            rows->removeMouseListener (this);
}

juce::Component* HoverListBox::rowContainer() const
{
    // The rows live in the viewport's viewed component; this is null while there is no viewport or
    // viewed component.
    auto* viewport = getViewport();
    return viewport != nullptr ? viewport->getViewedComponent() : nullptr;
}

void HoverListBox::listenToRows()
{
    if (listeningToRows)
        return;

    if (auto* rows = rowContainer())
    {
        // The true flag makes this listen to the row components too, since moves over a row arrive
        // at that row rather than at the list box. The flag makes registration happen once and
        // tells the destructor to undo it.
        rows->addMouseListener (this, true);
        listeningToRows = true;
    }
}

void HoverListBox::updateHoverRow (const juce::MouseEvent& e)
{
    const auto local = e.getEventRelativeTo (this);
    int row = -1;

    if (local.x >= 0 && local.x <= getWidth())
    {
        if (auto* viewport = getViewport())
        {
            // Maps the pointer to a row as content y / rowHeight, where content y = local y +
            // scroll offset − viewport top. For example, with a local y of 50, an offset of 100, a
            // viewport at 0 and rows 30 high, this gives 150 / 30 = row 5.
            row = (local.y + viewport->getViewPositionY() - viewport->getY()) / PresetCalloutContent::rowHeight;
            // Integer division would turn a small negative content y into row 0, so a negative
            // value is forced to −1 here.
            if (local.y + viewport->getViewPositionY() - viewport->getY() < 0)
                row = -1;
        }

        // With no model, or with y past the last row, no row is hovered; a pointer outside the
        // width also leaves −1.
        if (auto* model = getModel(); model == nullptr || row >= model->getNumRows())
            row = -1;
    }

    // Only a change repaints, and only the old and new rows.
    if (row == hoverRow)
        return;

    const auto old = hoverRow;
    hoverRow = row;
    if (old >= 0)
        repaintRow (old);
    if (hoverRow >= 0)
        repaintRow (hoverRow);
}

void HoverListBox::mouseMove (const juce::MouseEvent& e)
{
    updateHoverRow (e);
}

void HoverListBox::mouseDrag (const juce::MouseEvent& e)
{
    updateHoverRow (e);
}

void HoverListBox::mouseExit (const juce::MouseEvent&)
{
    const auto old = hoverRow;
    hoverRow = -1;
    if (old >= 0)
        repaintRow (old);
}

void HoverListBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto* rows = rowContainer();
    // Whether the event came from the row container or one of its rows, rather than from the list
    // box itself.
    const bool fromRows = rows != nullptr && (e.eventComponent == rows || rows->isParentOf (e.eventComponent));

    // The viewport scrolls by trackpad events over the rows already.
    if (wheel.isSmooth && fromRows)
        return;

    bool taken = false;
    if (auto* viewport = getViewport())
    {
        // Each axis whose scroll bar is visible passes the wheel to that bar. The list box's own
        // handling runs only when neither bar took the event.
        if (wheel.deltaX != 0.0f && viewport->getHorizontalScrollBar().isVisible())
        {
            viewport->getHorizontalScrollBar().mouseWheelMove (e, wheel);
            taken = true;
        }
        if (wheel.deltaY != 0.0f && viewport->getVerticalScrollBar().isVisible())
        {
            viewport->getVerticalScrollBar().mouseWheelMove (e, wheel);
            taken = true;
        }
    }

    if (! taken)
        juce::ListBox::mouseWheelMove (e, wheel);
}

void HoverListBox::resized()
{
    juce::ListBox::resized();
    // Retried on every resize in case the row container was missing on an earlier try; once
    // registered, this does nothing.
    listenToRows();
}

//==============================================================================
PresetCalloutContent::PresetCalloutContent (std::vector<Row> rowsToShow,
                                            std::function<void (const juce::String&)> itemChosen,
                                            std::function<void()> save,
                                            std::function<void()> deleteCurrent,
                                            bool allowDelete,
                                            std::map<juce::String, bool>* sharedFolderStates,
                                            std::function<void()> dismissed)
    : rows (std::move (rowsToShow)),
      folderStates (sharedFolderStates),
      onDismiss (std::move (dismissed)),
      onItemChosen (std::move (itemChosen)),
      onSave (std::move (save)),
      onDelete (std::move (deleteCurrent)),
      deleteAllowed (allowDelete),
      listBox ("PresetList", this)
{
    // The notice stays hidden until resized() finds the sync flag set.
    addChildComponent (noticeLabel);

    listBox.listenToRows();
    listBox.setRowHeight (rowHeight);
    // The horizontal step is 20 px, and one vertical step is one row.
    listBox.getViewport()->setSingleStepSizes (20, rowHeight);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    listBox.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x80FFFFFFu));
    listBox.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colour (UiPalette::raisedFill));
    addAndMakeVisible (listBox);

    setOpaque (false);
    setWantsKeyboardFocus (true);

    // allRows keeps the full list; rows is the filtered view the list box shows.
    allRows = rows;

    // Each folder starts expanded unless the map already holds a state for it, because emplace
    // leaves an existing entry untouched.
    auto& folders = states();
    for (const auto& row : allRows)
        if (row.kind == folderHeader)
            folders.emplace (folderKey (row), true);

    rebuildRows();

    for (int i = 0; i < static_cast<int> (rows.size()); ++i)
        if (rows[(size_t) i].kind == item && rows[(size_t) i].current)
            listBox.selectRow (i, true, true);

    // The first resized() scrolls to the current item once the list box has its real size.
    needsInitialScroll = true;
}

PresetCalloutContent::~PresetCalloutContent() = default;

juce::String PresetCalloutContent::folderKey (const Row& row)
{
    // Headers with no id are keyed by their text, so two such headers with the same text share one
    // state.
    return row.id.isNotEmpty() ? row.id : row.text;
}

std::map<juce::String, bool>& PresetCalloutContent::states()
{
    // The caller's map when one was given, else this object's own.
    return folderStates != nullptr ? *folderStates : ownFolderStates;
}

const std::map<juce::String, bool>& PresetCalloutContent::states() const
{
    return folderStates != nullptr ? *folderStates : ownFolderStates;
}

int PresetCalloutContent::getNumRows()
{
    return static_cast<int> (rows.size());
}

void PresetCalloutContent::paint (juce::Graphics& g)
{
    auto style = SoftShadow::calloutPanelStyle (UiPalette::hoverFill);
    style.cornerRadius = panelCornerRadius;
    SoftShadow::drawPanel (g, getLocalBounds().toFloat(), style);
}

void PresetCalloutContent::resized()
{
    // b is the inner width and e the height left for the list, both floored at 0.
    const auto b = juce::jmax (getWidth() - 2 * padding, 0);
    auto e = juce::jmax (getHeight() - 2 * padding, 0);
    auto top = padding;

    // Checked on each layout; while the flag is set, the notice takes the top of the panel and the
    // list moves down.
    if (shippedPresetsSyncFailed.load())
    {
        noticeLabel.setVisible (true);
        noticeLabel.setFont (ThemeFonts::medium (14.0f));
        noticeLabel.setColour (juce::Label::textColourId, juce::Colours::white);
        noticeLabel.setText (noticeText, juce::dontSendNotification);
        // The notice gets the height its text needs, capped at half the space. For example, with e
        // = 300, a need of 60 leaves 240 for the list, while a need of 200 is cut to 150.
        const auto n = juce::jmin (noticeLabel.getHeightForWidth (b), e / 2, e);
        noticeLabel.setBounds (padding, padding, b, n);
        e -= n;
        top = n + padding;
    }
    else
    {
        noticeLabel.setVisible (false);
    }

    listBox.setBounds (padding, top, b, e);

    if (! needsInitialScroll)
        return;

    needsInitialScroll = false;
    const auto i = currentItemRow();
    if (i < 0)
        return;

    listBox.selectRow (i, true, true);
    if (auto* viewport = listBox.getViewport())
    {
        // With keepTopForFirstRows set and the current item among the first maxVisibleRows rows,
        // the list stays at the top. Otherwise the row above the current one becomes the first
        // visible row; for example, current row 7 puts row 6 at the top.
        const auto firstRow = (keepTopForFirstRows && i < maxVisibleRows) ? 0 : juce::jmax (i - 1, 0);
        viewport->setViewPosition (viewport->getViewPositionX(), firstRow * rowHeight);
    }
    else
    {
        // Without a viewport, the list box's own scrolling brings the row into view.
        listBox.scrollToEnsureRowIsOnscreen (i);
    }
}

void PresetCalloutContent::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (rowNumber < 0 || rowNumber >= static_cast<int> (rows.size()))
        return;

    const auto& row = rows[(size_t) rowNumber];
    // Disabled rows never show a hover fill.
    const bool hovered = listBox.getHoverRow() == rowNumber && row.enabled;

    juce::Colour background;
    switch (row.kind)
    {
        case item:
            // The current item shows the bar fill whether or not it is selected; save and delete
            // show it only when selected, and delete only while it is allowed.
            if (row.current)
                background = juce::Colour (UiPalette::barFill);
            else if (hovered)
                background = hoverRowFill;
            break;
        case saveAction:
            if (rowIsSelected)
                background = juce::Colour (UiPalette::barFill);
            else if (hovered)
                background = hoverRowFill;
            break;
        case deleteAction:
            if (rowIsSelected && deleteAllowed)
                background = juce::Colour (UiPalette::barFill);
            else if (hovered)
                background = hoverRowFill;
            break;
        default:
            break;
    }

    // A default Colour is transparent, so headers, separators and unhovered plain items get no
    // fill.
    if (! background.isTransparent())
    {
        g.setColour (background);
        // The fill is inset by 4 px at the sides and 2 px at the top and bottom, floored at zero
        // size.
        g.fillRoundedRectangle (juce::Rectangle<int> (4, 2, juce::jmax (width - 8, 0), juce::jmax (height - 4, 0)).toFloat(),
                                rowCornerRadius);
    }

    // u is the text width left after a 10 px margin on each side.
    const auto u = juce::jmax (width - 20, 0);
    switch (row.kind)
    {
        case folderHeader:
        {
            g.setFont (ThemeFonts::bold (18.0f));
            g.setColour (juce::Colours::white);
            // The header text leaves up to 26 px on its right for the folder icon, which spans u −
            // 10 to u + 10. The icon is drawn brighter while the folder is expanded.
            g.drawText (row.text, 10, 0, u - juce::jmin (u, 26), height, juce::Justification::centredLeft, true);
            drawFolderIcon (g, juce::Rectangle<int> (u - 10, 6, 20, juce::jmax (height - 12, 0)).toFloat(),
                            isFolderExpanded (rowNumber) ? 0.9f : 0.45f);
            break;
        }
        case item:
        {
            g.setFont (ThemeFonts::mediumWithFallback (17.0f));
            g.setColour (row.enabled ? juce::Colours::white : disabledItemText);
            if (row.current)
            {
                // The tick takes up to 16 px (k) at the left, and the name follows it. Other items
                // push their name right with leading spaces instead of a tick.
                const auto k = juce::jmin (u, 16);
                drawCurrentItemMark (g, juce::Rectangle<int> (12, 6, juce::jmax (k - 4, 0), juce::jmax (height - 12, 0)).toFloat());
                g.setColour (row.enabled ? juce::Colours::white : disabledItemText);
                g.drawText ("  " + row.text, k + 10, 0, u - k, height, juce::Justification::centredLeft, true);
            }
            else
            {
                g.drawText ("       " + row.text, 10, 0, u, height, juce::Justification::centredLeft, true);
            }
            break;
        }
        case separator:
            g.setColour (juce::Colours::black);
            // A 1 px black line across mid-height, inset 8 px at each end.
            g.drawLine (8.0f, (float) (height / 2), (float) (width - 8), (float) (height / 2), 1.0f);
            break;
        case saveAction:
            g.setFont (ThemeFonts::mediumWithFallback (17.0f));
            g.setColour (juce::Colours::white);
            g.drawText (saveRowText, 10, 0, u, height, juce::Justification::centredLeft, true);
            break;
        case deleteAction:
            g.setFont (ThemeFonts::mediumWithFallback (17.0f));
            // A disabled delete row draws its text in the bar fill colour instead of white.
            g.setColour (deleteAllowed ? juce::Colours::white : juce::Colour (UiPalette::barFill));
            g.drawText (deleteRowText, 10, 0, u, height, juce::Justification::centredLeft, true);
            break;
        default:
            break;
    }
}

void PresetCalloutContent::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    clickRow (row);
}

void PresetCalloutContent::clickRow (int rowNumber)
{
    if (rowNumber < 0 || rowNumber >= static_cast<int> (rows.size()))
        return;

    // The row is copied because the callbacks below may rebuild rows or delete this object.
    const auto row = rows[(size_t) rowNumber];
    juce::Component::SafePointer<PresetCalloutContent> self (this);

    switch (row.kind)
    {
        case folderHeader:
            // Headers only toggle their folder; the list is left with no row selected.
            toggleFolder (rowNumber);
            listBox.deselectAllRows();
            return;

        case item:
            if (row.enabled)
            {
                listBox.selectRow (rowNumber, true, true);
                // The callback is called through a copy so it stays alive even if calling it
                // deletes this object; the SafePointer then skips dismissing.
                if (auto chosen = onItemChosen)
                    chosen (row.id);
                if (self != nullptr)
                    self->dismiss();
                return;
            }
            break;

        case saveAction:
            if (auto save = onSave)
                save();
            if (self != nullptr)
                self->dismiss();
            return;

        case deleteAction:
            // Delete runs its callback only while allowed, but the call-out is dismissed either
            // way.
            if (deleteAllowed)
                if (auto del = onDelete)
                    del();
            if (self != nullptr)
                self->dismiss();
            return;

        default:
            break;
    }

    // Separators and disabled items: the current item stays selected.
    listBox.deselectAllRows();
    selectCurrentRow();
}

void PresetCalloutContent::selectCurrentRow()
{
    const auto i = currentItemRow();
    if (i >= 0)
        listBox.selectRow (i, true, true);
}

void PresetCalloutContent::dismiss()
{
    juce::Component::SafePointer<PresetCalloutContent> self (this);
    // The dismiss callback is called through a copy, since it may delete this object.
    if (self != nullptr)
        if (auto fn = onDismiss)
            fn();
}

bool PresetCalloutContent::isFolderExpanded (int rowNumber) const
{
    // Out-of-range rows and folders with no stored state both count as expanded.
    if (rowNumber < 0 || rowNumber >= static_cast<int> (rows.size()))
        return true;

    const auto& folders = states();
    const auto found = folders.find (folderKey (rows[(size_t) rowNumber]));
    return found == folders.end() || found->second;
}

void PresetCalloutContent::toggleFolder (int rowNumber)
{
    const auto key = folderKey (rows[(size_t) rowNumber]);
    // When the caller passed a map, the state is written there, so it carries over to the next
    // call-out.
    states()[key] = ! isFolderExpanded (rowNumber);
    // Remembered so that rebuildRows can scroll the toggled header to the top.
    lastToggledFolder = key;
    rebuildRows();
}

int PresetCalloutContent::currentItemRow() const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == item && rows[i].current)
            return static_cast<int> (i);
    return -1;
}

void PresetCalloutContent::rebuildRows()
{
    auto* viewport = listBox.getViewport();
    // The view position is saved before the rows change, so the list does not jump when a folder
    // toggles.
    auto viewX = viewport != nullptr ? viewport->getViewPositionX() : 0;
    auto viewY = viewport != nullptr ? viewport->getViewPositionY() : 0;

    rows.clear();
    // showItems carries the state of the last header seen, so items under a collapsed header are
    // dropped until the next header. Separators and action rows are always kept, and items before
    // any header always show.
    bool showItems = true;
    for (const auto& row : allRows)
    {
        if (row.kind == folderHeader)
        {
            const auto found = states().find (folderKey (row));
            showItems = found == states().end() || found->second;
            rows.push_back (row);
        }
        else if (row.kind != item || showItems)
        {
            rows.push_back (row);
        }
    }

    // The list box reloads its rows before the call-out is resized to fit them.
    listBox.updateContent();
    resizeToFitRows();

    if (lastToggledFolder.isNotEmpty())
    {
        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (rows[i].kind == folderHeader && folderKey (rows[i]) == lastToggledFolder)
            {
                // The toggled header becomes the first visible row; for example, a header at index
                // 4 gives a view y of 4 × rowHeight.
                viewY = static_cast<int> (i) * rowHeight;
                break;
            }
        }
        lastToggledFolder.clear();
    }

    if (viewport != nullptr)
        viewport->setViewPosition (viewX, viewY);

    const auto current = currentItemRow();
    // Reselecting by the current flag keeps the selection on the current item even after row
    // indices shift.
    if (current >= 0)
        listBox.selectRow (current, true, true);
    else
        listBox.deselectAllRows();
    repaint();
}

void PresetCalloutContent::resizeToFitRows()
{
    // The height fits at most maxVisibleRows rows plus padding, and beyond that the list scrolls.
    // For example, 3 rows give 3 × rowHeight + 2 × padding.
    const auto height = rowHeight * juce::jmin (maxVisibleRows, static_cast<int> (rows.size())) + 2 * padding;
    const auto width = fixedWidth > 0 ? fixedWidth : getWidth();

    auto* box = findParentComponentOfClass<juce::CallOutBox>();
    // Outside a CallOutBox, only the content is resized, and only when its size actually changes.
    if (box == nullptr)
    {
        if (width != getWidth() || height != getHeight())
            setSize (width, height);
        return;
    }

    setSize (width, height);
    // The box is given the content's size at its current position.
    box->setBounds (box->getX(), box->getY(), width, height);

    // When a position was set, the box moves there now and again after 1 ms through deferred. The
    // SafePointer turns the delayed move into a no-op if the box has been deleted by then.
    if (callOutX >= 0 && callOutY >= 0)
    {
        box->setTopLeftPosition (callOutX, callOutY);
        juce::Component::SafePointer<juce::CallOutBox> boxRef (box);
        const auto x = callOutX;
        const auto y = callOutY;
        deferred.callAfter (1, [boxRef, x, y] { moveCallOutTo (boxRef, x, y); });
    }
}

void PresetCalloutContent::moveCallOutTo (juce::Component::SafePointer<juce::CallOutBox> box, int x, int y)
{
    if (auto* b = box.getComponent())
        b->setTopLeftPosition (x, y);
}

//==============================================================================
void drawCurrentItemMark (juce::Graphics& g, juce::Rectangle<float> r)
{
    juce::Path mark;
    // The tick runs through three points relative to r; in a 10 × 20 box at the origin, these are
    // (1.5, 11), (4, 16) and (8.5, 4).
    mark.startNewSubPath (r.getX() + 0.15f * r.getWidth(), r.getY() + 0.55f * r.getHeight());
    mark.lineTo (r.getX() + 0.4f * r.getWidth(), r.getY() + 0.8f * r.getHeight());
    mark.lineTo (r.getX() + 0.85f * r.getWidth(), r.getY() + 0.2f * r.getHeight());

    g.setColour (juce::Colours::white);
    g.strokePath (mark, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawFolderIcon (juce::Graphics& g, juce::Rectangle<float> r, float opacity)
{
    // The folder is drawn in a square of side s centred in r, with a corner radius c of at most 3
    // px. For example, r of 20 × 28 gives s = 20, t offset by 4, and c = min(3.6, 3) = 3.
    const auto s = juce::jmin (r.getWidth(), r.getHeight());
    const auto d = r.getX() + (r.getWidth() - s) / 2.0f;
    const auto t = r.getY() + (r.getHeight() - s) / 2.0f;
    const auto c = juce::jmin (0.18f * s, 3.0f);
    const auto gTop = t + 0.33f * s;

    juce::Path p;
    // The outline rises from the body's top edge at 0.33s into a tab along 0.18s, spanning 0.2s to
    // 0.65s, then goes around the body's rounded corners back to the start.
    p.startNewSubPath (d + c, gTop);
    p.lineTo (d + 0.1f * s, gTop);
    p.lineTo (d + 0.2f * s, t + 0.18f * s);
    p.lineTo (d + 0.65f * s, t + 0.18f * s);
    p.lineTo (d + 0.75f * s, gTop);
    p.lineTo (d + s - c, gTop);
    p.quadraticTo (d + s, gTop, d + s, gTop + c);
    p.lineTo (d + s, t + s - c);
    p.quadraticTo (d + s, t + s, d + s - c, t + s);
    p.lineTo (d + c, t + s);
    p.quadraticTo (d, t + s, d, t + s - c);
    p.lineTo (d, gTop + c);
    p.quadraticTo (d, gTop, d + c, gTop);
    p.closeSubPath();

    // The opacity is clamped into a byte; for example, 0.45 gives 114.75, which rounds to 115.
    const auto alpha = opacity <= 0.0f ? 0 : opacity >= 1.0f ? 255 : juce::roundToInt (opacity * 255.0f);
    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (alpha)));
    g.strokePath (p, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace KexDialog
