#include "HoverTooltipWindow.h"

namespace Kestrix::ui
{
HoverTooltipWindow::HoverTooltipWindow (int millisecondsBeforeTipAppears)
    : juce::TooltipWindow (nullptr, millisecondsBeforeTipAppears)
{
}

juce::String HoverTooltipWindow::getTipFor (juce::Component& component)
{
    // Over it by the pointer's live position, not only by the last one this
    // window's events reported: a leave the framework ignores (while another
    // program grabs the pointer) would otherwise keep the tip of a control
    // the pointer has left.
    if (! component.isShowing() || ! component.isMouseOver (false) || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
        || component.isCurrentlyBlockedByAnotherModalComponent())
        return {};

    if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
        return client->getTooltip();
    return {};
}
} // namespace Kestrix::ui
