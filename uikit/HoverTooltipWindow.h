// The tooltip window a plug-in's editor owns.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Kestrix::ui
{
// The framework's tooltip window shows tips only while its process counts as
// the foreground one. On Linux that means one of the process's own windows
// took the X focus last, and a plug-in's window loses it at every click in
// the host's own window: its tips would stay away until the next click
// inside the plug-in. This one shows the tip of the control the pointer
// rests on, whoever holds the focus: the control is showing, the pointer is
// over it, no mouse button is down and no modal component blocks it. The
// framework's timing, its hiding, and its check that the control is in the
// tooltip window's own window stay as they are.
class HoverTooltipWindow : public juce::TooltipWindow
{
public:
    // Make it a child of the editor: tips then show inside the editor's
    // window, for controls of that window only.
    explicit HoverTooltipWindow (int millisecondsBeforeTipAppears);

    juce::String getTipFor (juce::Component& component) override;
};
} // namespace Kestrix::ui
