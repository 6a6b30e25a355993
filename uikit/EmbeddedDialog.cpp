/*
 * Implements the embedded dialog host and the two ready-made dialogs. showEmbeddedDialog builds
 * the content, wraps it in an EmbeddedDialogHost, presents the host and then lets a configure step
 * wire buttons and focus. The buttons, Escape, Return and the name field's Return all go through
 * that single close function. finishEmbeddedDialog lets only the first close through, starts the
 * fade-out and deletes the host when it ends; the result is reported as soon as the close is
 * claimed.
 */
#include "EmbeddedDialog.h"

#include "DialogContents.h"

namespace KexDialog
{
namespace
{
    // The accepting button closes with 1, the other with 0; the host takes the
    // content's look-and-feel. The close function is called on a copy, since
    // what it reports may delete the button.
    void wireDialogButtons (KexModalContent& content, juce::Button& accept, juce::Button& cancel,
                            juce::Component& host, const std::function<void (int)>& close)
    {
        accept.onClick = [close] { auto fn = close; fn (1); };
        cancel.onClick = [close] { auto fn = close; fn (0); };
        content.useAsLookAndFeelOf (host);
    }
} // namespace

// dialogContent keeps the content pointer for layout and for the Return check. The close function
// may start empty and be set later through setCloseFunction, as showEmbeddedDialog does.
EmbeddedDialogHost::EmbeddedDialogHost (juce::Component* contentToOwn, std::function<void (int)> closeFn)
    : ModalTransitionHost (contentToOwn),
      dialogContent (contentToOwn),
      closeFunction (std::move (closeFn))
{
}

void EmbeddedDialogHost::setCloseFunction (std::function<void (int)> newCloseFunction)
{
    closeFunction = std::move (newCloseFunction);
}

void EmbeddedDialogHost::resized()
{
    if (dialogContent == nullptr)
        return;

    auto w = dialogContent->getWidth();
    auto h = dialogContent->getHeight();
    // A content that has no size yet gets the default 640 x 384.
    if (w <= 0 || h <= 0)
    {
        w = defaultContentWidth;
        h = defaultContentHeight;
    }

    // Centred: a 480 x 180 confirmation in a 1000 x 800 host lands at (260, 310).
    dialogContent->setBounds ((getWidth() - w) / 2, (getHeight() - h) / 2, w, h);
}

bool EmbeddedDialogHost::keyPressed (const juce::KeyPress& key)
{
    // While the fade-out runs every key is swallowed, so a second Escape or Return neither closes
    // again nor reaches the editor behind.
    if (isClosingTransition())
        return true;

    // Called on a copy: the result callback may delete this host.
    auto close = [this] (int code)
    {
        if (auto fn = closeFunction)
            fn (code);
    };

    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        close (0);
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        if (dialogContent == nullptr)
            return false;

        auto* modal = dynamic_cast<KexModalContent*> (dialogContent);
        // Return closes only when the content accepts it, or with Ctrl held down. Otherwise false
        // passes the key on to other handlers.
        const bool accepts = (modal != nullptr && modal->acceptsReturnKey (key))
                             || key.getModifiers().isCtrlDown();
        if (! accepts)
            return false;

        close (1);
        return true;
    }

    return false;
}

bool finishEmbeddedDialog (std::atomic<bool>& closed,
                           const juce::Component::SafePointer<juce::Component>& parent,
                           const juce::Component::SafePointer<EmbeddedDialogHost>& host)
{
    // exchange marks the dialog closed on the first call only. A later call from a second button
    // or key returns false before anything else.
    if (closed.exchange (true))
        return false;

    if (host == nullptr || parent == nullptr)
        return false;

    // Safe pointers are copied into the callback because it runs after the fade, when the host or
    // the parent may already be gone.
    auto hostRef = host;
    auto parentRef = parent;
    host->beginCloseTransition ([hostRef, parentRef]
    {
        auto* h = hostRef.getComponent();
        if (h == nullptr)
            return;

        // The content that owns this look-and-feel is deleted with the host.
        h->setLookAndFeel (nullptr);

        if (auto* p = parentRef.getComponent())
        {
            // The stack is told while the host still exists, before the host is removed and
            // deleted.
            if (auto* stack = dynamic_cast<DialogStack*> (p))
                stack->unregisterDialog (h);
            p->removeChildComponent (h);
        }

        delete h;
    });

    return true;
}

void presentDialogHost (juce::Component& parent, EmbeddedDialogHost& host)
{
    parent.addAndMakeVisible (host);
    host.setBounds (0, 0, parent.getWidth(), parent.getHeight());
    // toFront(true) raises the host above the parent's other children and also asks for keyboard
    // focus.
    host.toFront (true);
    // Focus can only go to a component on the screen.
    if (host.isShowing())
        host.grabKeyboardFocus();

    if (auto* stack = dynamic_cast<DialogStack*> (&parent))
        stack->registerDialog (&host);

    host.beginOpenTransition();
}

void showConfirmDialog (juce::Component* parent,
                        const juce::String& title,
                        const juce::String& message,
                        const juce::String& okText,
                        const juce::String& cancelText,
                        std::function<void (int)> onResult)
{
    showEmbeddedDialog<ConfirmContent> (
        parent,
        [=] { return new ConfirmContent (title, message, okText, cancelText); },
        [] (ConfirmContent* content, juce::Component* host, std::function<void (int)> close)
        {
            // A null content or host leaves the buttons unwired.
            if (content == nullptr || host == nullptr)
                return;

            wireDialogButtons (*content, content->getOkButton(), content->getCancelButton(), *host, close);
        },
        [onResult] (ConfirmContent*, int code)
        {
            if (onResult)
                onResult (code);
        });
}

void forwardPresetNameResult (const std::function<void (int, juce::String)>& onResult,
                              PresetNameContent* content,
                              int code)
{
    // The name is read at close time, while the content still exists; a null content reports an
    // empty string.
    if (onResult)
        onResult (code, content != nullptr ? content->getTextEditor().getText() : juce::String());
}

void showPresetNameDialog (juce::Component* parent,
                           const juce::String& title,
                           const juce::String& prompt,
                           const juce::String& defaultName,
                           std::function<void (int, juce::String)> onResult)
{
    showEmbeddedDialog<PresetNameContent> (
        parent,
        [=] { return new PresetNameContent (title, prompt, defaultName); },
        [] (PresetNameContent* content, juce::Component* host, std::function<void (int)> close)
        {
            if (content == nullptr || host == nullptr)
                return;

            wireDialogButtons (*content, content->getConfirmButton(), content->getCancelButton(), *host, close);

            auto& editor = content->getTextEditor();
            // Focus is taken only when the field is showing. Putting the caret at 0 and then
            // selecting the whole default name makes the first keystroke replace it.
            if (editor.isShowing())
                editor.grabKeyboardFocus();
            editor.setCaretPosition (0);
            editor.setHighlightedRegion ({ 0, editor.getText().length() });

            // Return in the name field accepts with 1, the same path as SAVE.
            content->onReturn = [close] { auto fn = close; fn (1); };
        },
        [onResult] (PresetNameContent* content, int code)
        {
            forwardPresetNameResult (onResult, content, code);
        });
}
} // namespace KexDialog
