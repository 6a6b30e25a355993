// Showing a hosted plug-in's editor the way a host does: a top-level window
// that takes the editor's size and follows the plug-in's own size requests,
// an audio thread that keeps feeding the instance silence so its meters and
// timers run, and the small X facts a host needs (is the window mapped, where
// is it on the screen).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <functional>

namespace tramlo::host
{
// Feeds a prepared instance blocks of silence (or a test tone) at the pace of
// real time on its own thread, as a host's audio callback does while the
// transport stands still. The instance must stay prepared for this rate and block size while
// the feeder runs.
class SilenceFeeder : private juce::Thread
{
public:
    SilenceFeeder (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);
    ~SilenceFeeder() override;

    void start();
    void stop();

    // Feeds a sine of this frequency and peak level (0..1) on every input
    // channel in place of silence, its level swinging between silence and the
    // peak tremoloHz times a second when that is above 0; 0 Hz goes back to
    // silence. Any time.
    void setTone (double frequencyHz, float peak, double tremoloHz = 0.0) noexcept;

    juce::int64 blocksProcessed() const noexcept { return blocks.load(); }
    // CPU time this thread spent inside processBlock, in seconds.
    double processingCpuSeconds() const noexcept { return (double) cpuNanoseconds.load() * 1.0e-9; }
    // Seconds of audio processed so far.
    double audioSeconds() const noexcept { return (double) blocks.load() * blockSize / sampleRate; }
    // False once the plug-in has returned a NaN or an infinite sample.
    bool outputFinite() const noexcept { return finite.load(); }
    // The kernel's id of the feeding thread (0 before it starts).
    int systemThreadId() const noexcept { return tid.load(); }

private:
    void run() override;

    juce::AudioPluginInstance& instance;
    const double sampleRate;
    const int blockSize;
    std::atomic<double> toneHz { 0.0 };
    std::atomic<float> tonePeak { 0.0f };
    std::atomic<double> toneTremoloHz { 0.0 };
    std::atomic<juce::int64> blocks { 0 };
    std::atomic<juce::int64> cpuNanoseconds { 0 };
    std::atomic<bool> finite { true };
    std::atomic<int> tid { 0 };
};

// A top-level, natively decorated window around an editor. It owns the editor,
// resizes itself whenever the editor changes size (a hosted VST3 editor does
// when the plug-in asks for a new size), keeps itself inside the display's
// work area when it grows, and lets the user resize it when the editor is
// resizable. The close button calls onClose.
//
// While the window is active, the component that embeds the plug-in's own X
// window holds this program's keyboard focus, as an XEmbed embedder's socket
// does in a desktop host: the plug-in is told it has the focus (XEMBED_FOCUS_IN),
// keys reach it, and when the window manager hands the focus to this window
// (WM_TAKE_FOCUS, on every click) it goes on to the plug-in's window instead of
// being taken from it. An X focus left on this window's own windows is moved
// on to the plug-in's.
class EditorWindow : public juce::DocumentWindow,
                     private juce::Timer
{
public:
    EditorWindow (std::unique_ptr<juce::AudioProcessorEditor> editor, const juce::String& title);
    ~EditorWindow() override;

    std::function<void()> onClose;

    juce::AudioProcessorEditor& editor() const;

    // The X window id of this top-level window (its client window, inside the
    // window manager's frame); 0 while it is not on the desktop.
    unsigned long nativeWindowId() const;

    // The plug-in's own X window inside the embedding one, once the X server
    // shows it mapped (0 before, and for an editor that embeds no window).
    unsigned long pluginWindowId() const;

    // True once the embedding component holds the keyboard focus with the
    // plug-in's window known to it (then the plug-in has been told).
    bool pluginHasHostFocus() const;

    // True while the X focus is in the plug-in's own window.
    bool pluginHasKeyboard() const;

    // Hides the window as a host hides a plug-in's window that it keeps
    // (on its close button, say): the native window leaves the screen, and
    // the plug-in is told that the focus has gone once the X server has moved
    // it away (its word reaches this window as for any focus change). The
    // editor stays; reveal() shows the window again.
    void conceal();
    void reveal();

    void closeButtonPressed() override;

protected:
    void childBoundsChanged (juce::Component* child) override;
    void activeWindowStatusChanged() override;

private:
    void timerCallback() override;
    juce::XEmbedComponent* embedding() const;
    // Gives the embedding component the keyboard focus once the plug-in's
    // window is in it; true when done.
    bool passFocusToPlugin();
    // While the X focus is with this window, the plug-in holds it.
    void keepKeyboardWithPlugin();

    struct XLink;
    std::unique_ptr<XLink> xlink;
    unsigned long strayFocus = 0; // a window of this program's own that held the X focus at the last look

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorWindow)
};

// What the X server says about a window: whether it is mapped and viewable,
// and its client area in root (screen) coordinates.
struct XWindowState
{
    bool viewable = false;
    int x = 0, y = 0, width = 0, height = 0;
};
XWindowState queryXWindow (unsigned long windowId);

// The number of direct and nested child windows under the X root window: a
// window leak shows here.
int countXWindows();

// This program's X error handler, one for the process (Xlib has one), put
// in place once, after the program's own display connection is open and
// before the plug-in opens its own. An error on the plug-in's connection (any
// connection that is not this program's) is what a GTK host ends on: under
// PluginXErrors::end the program writes which error and which request to
// standard error, as GTK's handler does, and exits with status 1; under
// PluginXErrors::count it writes the same as a warning and carries on.
// Errors of this program's own connections are counted and let be: its
// questions about windows that may be going away, and its copy of the
// framework's own requests (a GTK host traps those it expects).
enum class PluginXErrors
{
    end,
    count
};
void watchXErrors (PluginXErrors);
int pluginXErrorCount();

// The editor's size settings file under HOME ("percent": 75, 100, 150 or
// 200), and writing it as the editor would have (none for 100, which is also
// what a missing file means). Returns the text written, empty for none.
juce::File editorSizeSettingsFile();
juce::String storeEditorSizePercent (int percent);

// Runs the message loop on this (the message) thread for about this long,
// sleeping while nothing is due (unlike a polling loop, it costs no CPU time
// of its own while idle).
void dispatchMessagesFor (int milliseconds);

// Dispatches messages until the condition holds or the time runs out; true
// when the condition held.
bool dispatchMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds);
} // namespace tramlo::host
