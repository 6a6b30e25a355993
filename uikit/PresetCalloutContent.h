// The list shown in a call-out box for the preset browser and the cab IR list:
// folders that open and close, items with a current mark, separators and the
// save and delete rows. It sizes itself to at most ten rows, keeps its call-out
// box anchored while folders open and close, and asks its caller to close the
// box through a callback.
#pragma once

#include "DeferredCalls.h"
#include "ModalMessageLabel.h"
#include "SoftShadow.h"

#include <functional>
#include <map>
#include <vector>

namespace SoftShadow
{
// The panel of the list call-outs, derived from their fill colour.
PanelStyle calloutPanelStyle (std::uint32_t fill);
} // namespace SoftShadow

namespace KexDialog
{
// A list box that tracks the row under the mouse so rows can light up.
class HoverListBox : public juce::ListBox
{
public:
    HoverListBox (const juce::String& name, juce::ListBoxModel* model);
    ~HoverListBox() override;

    int getHoverRow() const noexcept { return hoverRow; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void resized() override;

    // Registers with the row container so moves over rows reach this list.
    void listenToRows();

private:
    void updateHoverRow (const juce::MouseEvent& e);
    juce::Component* rowContainer() const;

    bool listeningToRows = false;
    int hoverRow = -1;
};

class PresetCalloutContent : public juce::Component,
                             public juce::ListBoxModel
{
public:
    static constexpr int rowHeight = 28;
    static constexpr int maxVisibleRows = 10;
    static constexpr int padding = 4;

    enum RowKind
    {
        folderHeader = 0,
        item = 1,
        separator = 2,
        saveAction = 3,
        deleteAction = 4
    };

    struct Row
    {
        int kind = item;
        juce::String id;   // items: handed to the item callback; headers: the folder key
        juce::String text; // headers and items
        bool current = false;
        bool enabled = true;
    };

    PresetCalloutContent (std::vector<Row> rows,
                          std::function<void (const juce::String&)> onItemChosen,
                          std::function<void()> onSave,
                          std::function<void()> onDelete,
                          bool deleteAllowed,
                          std::map<juce::String, bool>* folderStates,
                          std::function<void()> onDismiss);
    ~PresetCalloutContent() override;

    // Placement, set by the caller before the call-out box is launched.
    int callOutX = -1;
    int callOutY = -1;
    int fixedWidth = 0;
    bool keepTopForFirstRows = false;

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    // The same click, without a mouse event.
    void clickRow (int row);

    const std::vector<Row>& getShownRows() const noexcept { return rows; }
    HoverListBox& getListBox() noexcept { return listBox; }
    Kestrix::ui::ModalMessageLabel& getNoticeLabel() noexcept { return noticeLabel; }

    bool isFolderExpanded (int row) const;
    int currentItemRow() const;

    // Moves the box to the given top-left, keeping its size, if it still exists.
    static void moveCallOutTo (juce::Component::SafePointer<juce::CallOutBox> box, int x, int y);

    static const juce::String noticeText;

private:
    static juce::String folderKey (const Row& row);
    std::map<juce::String, bool>& states();
    const std::map<juce::String, bool>& states() const;
    void toggleFolder (int row);
    void rebuildRows();
    void resizeToFitRows();
    void dismiss();
    void selectCurrentRow();

    Kestrix::ui::ModalMessageLabel noticeLabel;
    std::vector<Row> rows;
    std::vector<Row> allRows;
    std::map<juce::String, bool>* folderStates = nullptr;
    std::map<juce::String, bool> ownFolderStates;
    std::function<void()> onDismiss;
    std::function<void (const juce::String&)> onItemChosen;
    std::function<void()> onSave;
    std::function<void()> onDelete;
    bool deleteAllowed = false;
    bool needsInitialScroll = false;
    juce::String lastToggledFolder;
    HoverListBox listBox;
    Kestrix::ui::DeferredCalls deferred;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetCalloutContent)
};

// Draws the check mark of the current item inside the rectangle.
void drawCurrentItemMark (juce::Graphics& g, juce::Rectangle<float> area);

// Draws the outline of a folder in the square centred in the rectangle.
void drawFolderIcon (juce::Graphics& g, juce::Rectangle<float> area, float opacity);
} // namespace KexDialog
