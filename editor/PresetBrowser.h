// What the preset browser and the cab IR list show: the browser's folder
// groups and rows, stepping through the editor's list, the rows of a cab's IR
// list and where the call-outs go. Plain data in, plain data out; the editor
// launches the call-outs with them.
#pragma once

#include "PresetList.h"
#include "uikit/PresetCalloutContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

// The presets of the editor's list grouped by their folder (sub-folders fold
// into their top folder), and the entries without a usable folder part.
struct PresetBrowserGroups
{
    std::map<juce::String, std::vector<PresetListEntry>> groups;
    std::vector<PresetListEntry> ungrouped;
};

PresetBrowserGroups groupPresetsByFolder (const std::vector<PresetListEntry>& list);

// True when a sorts before b: names in natural order ignoring case, with
// "Factory/Default" first when factoryDefaultFirst is set.
bool comparePresetEntries (bool factoryDefaultFirst, const PresetListEntry& a, const PresetListEntry& b);

// Removes every entry whose name (the part after the last '/') is in names,
// ignoring case; the others keep their order.
void removePresetsNamed (std::vector<PresetListEntry>& entries, const juce::StringArray& names);

// The browser's rows: FACTORY first with "Default" first in it, the other
// folders in natural order, loose files under a "USER" header, then the
// separator and the save and delete rows.
struct PresetBrowserModel
{
    std::vector<KexDialog::PresetCalloutContent::Row> rows;
    bool deleteAllowed = false;
};

PresetBrowserModel buildPresetBrowserModel (const std::vector<PresetListEntry>& list, const juce::String& activePresetId);

// Rows a list call-out shows: headers and fixed rows always, items only under
// an expanded folder (a folder without an entry counts as expanded).
int countVisibleRows (const std::vector<KexDialog::PresetCalloutContent::Row>& rows,
                      const std::map<juce::String, bool>& folderExpanded);

// Height of a list call-out: ten rows at most, then it scrolls.
int listCalloutHeight (int visibleRows);

// The entry "<" (-1) or ">" (+1) loads: the list wraps, and an id that is not
// in the list counts as the first entry. -1 for an empty list.
int presetStepTarget (const std::vector<PresetListEntry>& list, const juce::String& currentId, int direction);

// The rows of a cab's IR list: "Select User IRs", "Reload Factory IRs"
// (enabled in user mode only), a separator, then the cabinets numbered from 1.
std::vector<KexDialog::PresetCalloutContent::Row> buildCabIrRows (const juce::StringArray& names, int selectedCab,
                                                                  bool userMode);

// Where a cab's IR list goes: under the selector, or above it when it would
// run past the editor's bottom edge, never over the top bar.
juce::Rectangle<int> cabIrListBounds (juce::Rectangle<int> selectorInEditor, int rowCount, int editorHeight,
                                      int topBarHeight);
