// The small A/B menu: four stacked buttons that read as one rounded column.
// Each click runs the item's action, then the after-click callback (which the
// editor uses to close the call-out), the latter only while the menu exists.
#pragma once

#include "BarButton.h"

#include <functional>

namespace KexDialog
{
class KexStateMenu : public juce::Component
{
public:
    static constexpr int itemHeight = 32;

    KexStateMenu (const juce::String& firstItemText, bool pasteEnabled,
                  std::function<void()> firstAction, std::function<void()> copyAction,
                  std::function<void()> pasteAction, std::function<void()> resetAction,
                  std::function<void()> afterClick);
    ~KexStateMenu() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    BarButton& getFirstItem() noexcept { return firstItem; }
    BarButton& getCopyItem() noexcept { return copyItem; }
    BarButton& getPasteItem() noexcept { return pasteItem; }
    BarButton& getResetItem() noexcept { return resetItem; }

private:
    void addItem (BarButton& button, std::function<void()> action,
                  bool topLeft, bool topRight, bool bottomLeft, bool bottomRight);

    BarButton firstItem;
    BarButton copyItem;
    BarButton pasteItem;
    BarButton resetItem;
    std::function<void()> afterItemClick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KexStateMenu)
};
} // namespace KexDialog
