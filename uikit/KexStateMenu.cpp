/*
 * Builds the four-item state menu and lays it out. Each item is a styled BarButton whose click
 * runs its own action and then the shared after-click callback. A SafePointer stops that chain
 * when the action has deleted the menu. The items are stacked top to bottom, each at a fixed
 * height.
 */
#include "KexStateMenu.h"

#include "ThemeFonts.h"

namespace KexDialog
{
KexStateMenu::KexStateMenu (const juce::String& firstItemText, bool pasteEnabled,
                            std::function<void()> firstAction, std::function<void()> copyAction,
                            std::function<void()> pasteAction, std::function<void()> resetAction,
                            std::function<void()> afterClick)
    : firstItem (firstItemText, ThemeFonts::medium (18.0f)),
      copyItem ("Copy state", ThemeFonts::medium (18.0f)),
      pasteItem ("Paste state", ThemeFonts::medium (18.0f)),
      resetItem ("Reset to default", ThemeFonts::medium (18.0f)),
      afterItemClick (std::move (afterClick))
{
    setOpaque (false);

    // Only the outer corners are rounded: the top pair on the first item and the bottom pair on
    // the reset item, so the four buttons form one rounded column.
    addItem (firstItem, std::move (firstAction), true, true, false, false);
    addItem (copyItem, std::move (copyAction), false, false, false, false);
    addItem (pasteItem, std::move (pasteAction), false, false, false, false);
    addItem (resetItem, std::move (resetAction), false, false, true, true);

    // The paste item is always added but stays disabled while pasteEnabled is false.
    pasteItem.setEnabled (pasteEnabled);
}

KexStateMenu::~KexStateMenu()
{
    afterItemClick = nullptr;
}

void KexStateMenu::addItem (BarButton& button, std::function<void()> action,
                            bool topLeft, bool topRight, bool bottomLeft, bool bottomRight)
{
    addAndMakeVisible (button);

    button.outlined = false;
    button.lightText = true;
    button.raisedStyle = true;
    button.justification = juce::Justification::centredLeft;
    button.textInset = 16;
    button.setCornerRadius (12.0f);
    button.setRoundedCorners (topLeft, topRight, bottomLeft, bottomRight);

    juce::Component::SafePointer<KexStateMenu> self (this);
    button.onClick = [self, action = std::move (action)]
    {
        // Everything on the stack: the action or the after-click callback may
        // delete the menu, and with it this closure.
        auto menu = self;
        auto act = action;
        if (act)
            act();

        // The after-click callback runs only if the menu survived the action, and it is called
        // through a copy for the same reason as the action.
        if (menu != nullptr)
            if (auto after = menu->afterItemClick)
                after();
    };

    button.getProperties().set ("kexStateMenuButton", true);
}

void KexStateMenu::resized()
{
    const auto w = getWidth();
    auto remaining = getHeight();
    int y = 0;

    // Each item gets itemHeight or whatever height is left, so in a menu shorter than 4 × 32 = 128
    // px the last items shrink, down to zero. For example, a height of 100 gives 32, 32, 32 and 4.
    for (auto* item : { &firstItem, &copyItem, &pasteItem, &resetItem })
    {
        const auto h = juce::jmin (remaining, itemHeight);
        item->setBounds (0, y, w, h);
        y += h;
        remaining -= h;
    }
}
} // namespace KexDialog
