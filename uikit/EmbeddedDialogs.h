// Dialogs inside the editor are ordinary children, not framework-modal
// components. An editor that shows them says so through this interface, and
// the pieces that must hold back while a dialog is open (the size menu, the
// automation shield) ask it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Kestrix::ui
{
class EmbeddedDialogOwner
{
public:
    virtual ~EmbeddedDialogOwner() = default;
    virtual bool hasOpenEmbeddedDialog() const = 0;
};

// True when the component says it shows an embedded dialog right now.
inline bool showsEmbeddedDialog (const juce::Component* component)
{
    const auto* owner = dynamic_cast<const EmbeddedDialogOwner*> (component);
    return owner != nullptr && owner->hasOpenEmbeddedDialog();
}
} // namespace Kestrix::ui
