/*
 * Lets the AAX host learn which automatable parameter lies under a left click made with Ctrl and a
 * Windows key held. Controls carry a parameter index as a component property, or implement
 * ParameterHitTest. Only under AAX does the Editor create its GestureShield, which is kept the
 * size of the editor and in front of its children. The shield claims a click in hitTest only when
 * the physically held keys match and a tagged control lies under the point, then records that
 * control's index in mouseDown. Editor::getControlParameterIndex hands that index to the host when
 * asked about the shield, and -1 for any other component.
 */
#include "AaxAutomation.h"

#include "EmbeddedDialogs.h"
#include "PhysicalInput.h"

namespace kexAaxAutomation
{
const juce::Identifier parameterProperty { "kexAaxAutomationParameter" };

namespace
{
bool runsUnderAax (const juce::AudioProcessor& processor)
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_AAX;
}
} // namespace

void tagAutomationParameter (juce::Component& component, juce::AudioProcessorValueTreeState& store, const juce::String& parameterId)
{
    if (! runsUnderAax (store.processor))
        return;

    // The old mark is removed first, so a control rebound to an unknown or non-automatable
    // parameter keeps no stale index.
    component.getProperties().remove (parameterProperty);
    if (auto* parameter = store.getParameter (parameterId); parameter != nullptr && parameter->isAutomatable())
        component.getProperties().set (parameterProperty, parameter->getParameterIndex());
}

bool automationClickModifiers()
{
    const auto keys = Kestrix::ui::PhysicalInput::now();
    // Reads the physical key state rather than event modifiers, because hitTest has no mouse event
    // to inspect.
    return keys.ctrl && (keys.leftWindowsKey || keys.rightWindowsKey) && ! keys.shift
           && ! keys.rightButton && ! keys.middleButton;
}

//==============================================================================
Editor::Editor (juce::AudioProcessor& processor)
    : AudioProcessorEditor (processor)
{
    // Under other wrappers shield stays null, so getControlParameterIndex returns -1 for every
    // component.
    if (runsUnderAax (processor))
        shield = std::make_unique<GestureShield> (*this);
}

Editor::~Editor()
{
    // Destroys the shield while the editor is still fully alive, since the shield's destructor
    // unregisters its listener from owner.
    resetShield();
}

void Editor::resetShield()
{
    shield.reset();
}

int Editor::getControlParameterIndex (juce::Component& component)
{
    if (shield != nullptr && &component == shield.get())
        return shield->getStoredIndex();
    return -1;
}

//==============================================================================
Editor::GestureShield::GestureShield (Editor& editor)
    : owner (editor)
{
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (false);
    setAccessible (false);
    owner.addAndMakeVisible (this);
    setBounds (0, 0, owner.getWidth(), owner.getHeight());
    owner.addComponentListener (this);
}

Editor::GestureShield::~GestureShield()
{
    owner.removeComponentListener (this);
}

void Editor::GestureShield::mouseDown (const juce::MouseEvent& event)
{
    // Cleared on every press, so a plain click leaves -1 rather than the index from an earlier
    // automation click.
    storedIndex = -1;
    const auto& mods = event.mods;
    if (automationClickModifiers() && mods.isLeftButtonDown() && ! mods.isRightButtonDown() && ! mods.isMiddleButtonDown())
        storedIndex = findParameterAt (event.getPosition()).index;
}

bool Editor::GestureShield::hitTest (int x, int y)
{
    // findParameterAt asks the editor for the component at the point, which hit-tests this shield
    // too; answering false during that lookup lets it find the control beneath instead of
    // recursing.
    if (lookupRunning)
        return false;
    if (! Kestrix::ui::PhysicalInput::now().leftButton || ! automationClickModifiers())
        return false;
    // Clicks go through untouched while a modal component or an embedded dialog is showing.
    if (juce::Component::getCurrentlyModalComponent() != nullptr || Kestrix::ui::showsEmbeddedDialog (&owner))
        return false;
    // A tagged control claims the click even when its index was rejected as out of range or not
    // automatable; mouseDown then stores -1.
    return findParameterAt ({ x, y }).found;
}

Editor::GestureShield::Found Editor::GestureShield::findParameterAt (juce::Point<int> point)
{
    const juce::ScopedValueSetter<bool> guard (lookupRunning, true);

    const auto inEditor = owner.getLocalPoint (this, point);
    auto* hit = owner.getComponentAt (inEditor);
    if (hit == nullptr)
        return {};

    // A click anywhere inside a text editor, however deeply nested, is left to that editor.
    for (auto* c = hit; c != nullptr && c != &owner; c = c->getParentComponent())
        if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
            return {};

    // Walks from the hit component up to the editor; the first component carrying a parameter
    // decides, and a disabled component on the way ends the search with nothing found.
    for (auto* c = hit; c != nullptr && c != &owner; c = c->getParentComponent())
    {
        if (! c->isEnabled())
            return {};

        Found result;
        if (auto* tester = dynamic_cast<ParameterHitTest*> (c))
            result = { true, tester->getParameterIndexAt (c->getLocalPoint (&owner, inEditor)) };
        else if (const auto* value = c->getProperties().getVarPointer (parameterProperty))
            result = { true, static_cast<int> (*value) };
        else
            continue;

        const auto& parameters = owner.processor.getParameters();
        // The unsigned cast folds negative indices into the range test: -1 becomes a huge value
        // and is rejected along with indices past the end.
        if (static_cast<unsigned> (result.index) >= static_cast<unsigned> (parameters.size())
            || ! parameters.getUnchecked (result.index)->isAutomatable())
            result.index = -1;
        return result;
    }
    return {};
}

void Editor::GestureShield::componentMovedOrResized (juce::Component&, bool, bool)
{
    setBounds (0, 0, owner.getWidth(), owner.getHeight());
}

void Editor::GestureShield::componentChildrenChanged (juce::Component&)
{
    // toFront reorders the editor's children and may call back into this listener; the flag stops
    // that re-entry.
    if (raising)
        return;
    const juce::ScopedValueSetter<bool> guard (raising, true);
    // Raises the shield above any child the editor gains, so it is hit-tested first; false leaves
    // keyboard focus where it is.
    toFront (false);
}
} // namespace kexAaxAutomation
