/*
 * Turns a flat preset list into the rows shown by the preset browser and the cab IR call-outs, and
 * works out their sizes and positions. groupPresetsByFolder splits ids into folder groups and
 * loose entries. buildPresetBrowserModel puts Factory first and drops loose presets that share a
 * name with a factory one. It then appends the separator, save and delete rows. countVisibleRows
 * and listCalloutHeight size a call-out from those rows, and presetStepTarget picks the neighbour
 * to step to. buildCabIrRows and cabIrListBounds build and place a cab's IR list.
 */
#include "PresetBrowser.h"

#include <algorithm>

using Row = KexDialog::PresetCalloutContent::Row;
using Kind = KexDialog::PresetCalloutContent::RowKind;

namespace
{
const juce::String factoryFolder ("Factory");
const juce::String factoryDefaultId ("Factory/Default");

// An id without '/', or one ending in '/', is returned whole: "Factory/Default" gives "Default",
// while "Bass/" stays "Bass/".
juce::String namePart (const juce::String& id)
{
    const int last = id.lastIndexOfChar ('/');
    return (last < 0 || last == id.length() - 1) ? id : id.substring (last + 1);
}

void sortGroup (const juce::String& folder, std::vector<PresetListEntry>& entries)
{
    // Only the Factory folder, matched ignoring case, puts "Factory/Default" first.
    const bool defaultFirst = folder.equalsIgnoreCase (factoryFolder);
    std::sort (entries.begin(), entries.end(), [defaultFirst] (const PresetListEntry& a, const PresetListEntry& b)
               { return comparePresetEntries (defaultFirst, a, b); });
}

Row makeRow (int kind, const juce::String& id, const juce::String& text, bool current = false, bool enabled = true)
{
    Row row;
    row.kind = kind;
    row.id = id;
    row.text = text;
    row.current = current;
    row.enabled = enabled;
    return row;
}
} // namespace

PresetBrowserGroups groupPresetsByFolder (const std::vector<PresetListEntry>& list)
{
    PresetBrowserGroups result;
    for (const auto& entry : list)
    {
        juce::String folder, name;
        if (splitPresetId (entry.id, folder, name))
            result.groups[folder].push_back ({ entry.id, name, entry.factory });
        else
            result.ungrouped.push_back (entry);
    }

    // erase returns the next iterator, so the loop only advances by itself when it keeps the
    // group.
    for (auto it = result.groups.begin(); it != result.groups.end();)
        it = it->second.empty() ? result.groups.erase (it) : std::next (it);

    for (auto& [folder, entries] : result.groups)
        sortGroup (folder, entries);

    std::sort (result.ungrouped.begin(), result.ungrouped.end(),
               [] (const PresetListEntry& a, const PresetListEntry& b) { return a.id.compareNatural (b.id) < 0; });

    // When nothing is left, a single factory "Default" entry is added, so the result is never
    // empty.
    if (result.groups.empty() && result.ungrouped.empty())
        result.ungrouped.push_back ({ "Default", "Default", true });
    return result;
}

// When exactly one entry is the default, returning aDefault sorts it before every other entry.
// Other pairs fall back to case-insensitive natural order of their text.
bool comparePresetEntries (bool factoryDefaultFirst, const PresetListEntry& a, const PresetListEntry& b)
{
    if (factoryDefaultFirst)
    {
        const bool aDefault = a.id.equalsIgnoreCase (factoryDefaultId);
        const bool bDefault = b.id.equalsIgnoreCase (factoryDefaultId);
        if (aDefault != bDefault)
            return aDefault;
    }
    return a.text.toLowerCase().compareNatural (b.text.toLowerCase()) < 0;
}

void removePresetsNamed (std::vector<PresetListEntry>& entries, const juce::StringArray& names)
{
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&names] (const PresetListEntry& e) { return names.contains (namePart (e.id), true); }),
                   entries.end());
}

PresetBrowserModel buildPresetBrowserModel (const std::vector<PresetListEntry>& list, const juce::String& activePresetId)
{
    auto grouped = groupPresetsByFolder (list);
    for (auto& [folder, entries] : grouped.groups)
        sortGroup (folder, entries);

    juce::StringArray folders;
    for (const auto& [folder, entries] : grouped.groups)
        folders.add (folder);
    std::sort (folders.begin(), folders.end(), [] (const juce::String& a, const juce::String& b)
               { return a.toLowerCase().compareNatural (b.toLowerCase()) < 0; });
    // After the natural sort, Factory (in any case) is moved to the front and the other folders
    // keep their order.
    for (int i = 0; i < folders.size(); ++i)
    {
        if (folders[i].equalsIgnoreCase (factoryFolder))
        {
            folders.move (i, 0);
            break;
        }
    }

    auto& loose = grouped.ungrouped;
    // A loose preset whose name matches a factory preset's name, ignoring case, is left out of the
    // USER group.
    if (const auto factory = grouped.groups.find (factoryFolder); factory != grouped.groups.end())
    {
        juce::StringArray factoryNames;
        for (const auto& entry : factory->second)
            factoryNames.addIfNotAlreadyThere (namePart (entry.id), true);
        removePresetsNamed (loose, factoryNames);
    }
    std::sort (loose.begin(), loose.end(), [] (const PresetListEntry& a, const PresetListEntry& b)
               { return a.id.toLowerCase().compareNatural (b.id.toLowerCase()) < 0; });

    PresetBrowserModel model;
    auto addItems = [&] (const std::vector<PresetListEntry>& entries)
    {
        for (const auto& entry : entries)
            model.rows.push_back (makeRow (Kind::item, entry.id, entry.text, entry.id == activePresetId));
    };
    for (const auto& folder : folders)
    {
        model.rows.push_back (makeRow (Kind::folderHeader, folder, folder.toUpperCase()));
        // operator[] always finds an existing group here, since folders holds only keys of groups.
        addItems (grouped.groups[folder]);
    }
    if (! loose.empty())
    {
        model.rows.push_back (makeRow (Kind::folderHeader, "User", "USER"));
        addItems (loose);
    }
    model.rows.push_back (makeRow (Kind::separator, {}, {}));
    model.rows.push_back (makeRow (Kind::saveAction, {}, {}));
    model.rows.push_back (makeRow (Kind::deleteAction, {}, {}));
    // Delete is allowed only when the active preset is not a factory one.
    model.deleteAllowed = ! isFactoryPresetId (activePresetId);
    return model;
}

int countVisibleRows (const std::vector<Row>& rows, const std::map<juce::String, bool>& folderExpanded)
{
    int visible = 0;
    bool expanded = true;
    for (const auto& row : rows)
    {
        if (row.kind == Kind::folderHeader)
        {
            // Expansion is looked up by the header's id, or by its text when the id is empty.
            const auto key = row.id.isNotEmpty() ? row.id : row.text;
            const auto found = folderExpanded.find (key);
            expanded = found == folderExpanded.end() || found->second;
            ++visible;
        }
        else if (row.kind != Kind::item || expanded)
        {
            ++visible;
        }
    }
    return visible;
}

int listCalloutHeight (int visibleRows)
{
    using Content = KexDialog::PresetCalloutContent;
    // Rows beyond maxVisibleRows add no height; the padding is added twice, once at the top and
    // once at the bottom.
    return juce::jmin (visibleRows, Content::maxVisibleRows) * Content::rowHeight + 2 * Content::padding;
}

int presetStepTarget (const std::vector<PresetListEntry>& list, const juce::String& currentId, int direction)
{
    const int n = static_cast<int> (list.size());
    if (n == 0)
        return -1;
    auto current = currentId.trim();
    if (current.isEmpty())
        current = list.front().id;
    int index = -1;
    for (int i = 0; i < n && index < 0; ++i)
        if (list[(size_t) i].id.equalsIgnoreCase (current))
            index = i;
    // An unknown id counts as index 0. With n = 5, index 4 and +1 gives 0, and index 0 and -1
    // gives ((0 + 5 - 1) % 5 + 5) % 5 = 4. The outer modulo keeps the result non-negative even
    // when direction is below -n.
    return ((juce::jmax (index, 0) + n + direction) % n + n) % n;
}

std::vector<Row> buildCabIrRows (const juce::StringArray& names, int selectedCab, bool userMode)
{
    std::vector<Row> rows;
    rows.push_back (makeRow (Kind::item, "Select User IRs", "Select User IRs"));
    rows.push_back (makeRow (Kind::item, "Reload Factory IRs", "Reload Factory IRs", false, userMode));
    rows.push_back (makeRow (Kind::separator, {}, {}));
    for (int i = 0; i < names.size(); ++i)
        rows.push_back (makeRow (Kind::item, juce::String (i + 1), names[i], i + 1 == selectedCab));
    return rows;
}

juce::Rectangle<int> cabIrListBounds (juce::Rectangle<int> selector, int rowCount, int editorHeight, int topBarHeight)
{
    const int height = listCalloutHeight (rowCount);
    int top = selector.getBottom() + 6;
    // A list that would run past the bottom flips above the selector with a 6 px gap, and its top
    // stays at or below topBarHeight. For example, a selector at y 400 with bottom 424, a height
    // of 200 and an editor height of 500 gives 430 + 200 > 500, so top becomes max(194,
    // topBarHeight).
    if (top + height > editorHeight)
        top = juce::jmax (selector.getY() - height - 6, topBarHeight);
    return { selector.getX(), top, selector.getWidth(), height };
}
