// Dialogs inside the editor window: a host that covers the parent, dims it and
// shows one content in its centre, with the show and close machinery around it.
// A dialog reports exactly one result, 1 (accepted: OK, SAVE, Return) or 0
// (cancelled: CANCEL, Escape), when its closing fade begins; the host and its
// content are deleted when that fade ends.
#pragma once

#include "ModalTransitionHost.h"

#include <atomic>
#include <functional>
#include <memory>

namespace KexDialog
{
class ConfirmContent;
class PresetNameContent;

// The editor keeps the open dialog hosts on a stack; the show function
// registers every host on its parent when the parent is one.
class DialogStack
{
public:
    virtual ~DialogStack() = default;
    virtual void registerDialog (juce::Component* host) = 0;
    virtual void unregisterDialog (juce::Component* host) = 0;
};

class EmbeddedDialogHost : public Kestrix::ui::ModalTransitionHost
{
public:
    static constexpr int defaultContentWidth = 640;
    static constexpr int defaultContentHeight = 384;

    EmbeddedDialogHost (juce::Component* contentToOwn, std::function<void (int)> closeFunction);

    void setCloseFunction (std::function<void (int)> newCloseFunction);

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    juce::Component* dialogContent = nullptr;
    std::function<void (int)> closeFunction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedDialogHost)
};

// The close function's steps that do not depend on the content type: claims
// the one close (false when an earlier call already did, or when the host or
// the parent is gone) and starts the host's fade-out, whose end unregisters,
// removes and deletes the host. True when the result is to be reported.
bool finishEmbeddedDialog (std::atomic<bool>& closed,
                           const juce::Component::SafePointer<juce::Component>& parent,
                           const juce::Component::SafePointer<EmbeddedDialogHost>& host);

// Adds the host to the parent over its whole area with keyboard focus,
// registers it when the parent keeps a dialog stack and starts the fade-in.
void presentDialogHost (juce::Component& parent, EmbeddedDialogHost& host);

template <typename Content>
void showEmbeddedDialog (juce::Component* parent,
                         std::function<Content*()> make,
                         std::function<void (Content*, juce::Component* host, std::function<void (int)> close)> configure,
                         std::function<void (Content*, int)> onResult)
{
    if (parent == nullptr || ! make)
        return;

    auto* content = make();
    if (content == nullptr)
        return;

    juce::Component::SafePointer<juce::Component> parentRef (parent);
    juce::Component::SafePointer<juce::Component> contentRef (content);
    auto closed = std::make_shared<std::atomic<bool>> (false);

    auto* host = new EmbeddedDialogHost (content, {});
    juce::Component::SafePointer<EmbeddedDialogHost> hostRef (host);

    std::function<void (int)> close = [closed, parentRef, hostRef, contentRef, onResult] (int code)
    {
        if (! finishEmbeddedDialog (*closed, parentRef, hostRef))
            return;

        // The content lives until the fade has ended, so it can still be read.
        // A copy: the callback may delete whatever holds this close function.
        if (auto report = onResult; report && contentRef != nullptr)
            report (dynamic_cast<Content*> (contentRef.getComponent()), code);
    };

    host->setCloseFunction (close);
    presentDialogHost (*parent, *host);

    if (configure)
        configure (content, host, close);
}

// A confirmation: 1 for OK or Return, 0 for CANCEL or Escape. An empty OK
// text shows "OK"; an empty cancel text leaves a single button.
void showConfirmDialog (juce::Component* parent,
                        const juce::String& title,
                        const juce::String& message,
                        const juce::String& okText,
                        const juce::String& cancelText,
                        std::function<void (int)> onResult);

// The preset-name question: the code (1 SAVE or Return, 0 CANCEL or Escape)
// and the text in the name field when the dialog closed.
void showPresetNameDialog (juce::Component* parent,
                           const juce::String& title,
                           const juce::String& prompt,
                           const juce::String& defaultName,
                           std::function<void (int, juce::String)> onResult);
} // namespace KexDialog
