#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "EditorWindow.h"

#include "PluginHost.h"
#include "uikit/XEventDrain.h"

#include <X11/Xlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace juce
{
// The framework's own message dispatch step (its modal loops and its Linux
// plug-in message thread declare it the same way): dispatches one message,
// sleeping until one arrives unless told to return at once.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

// The X window that keys of this peer go to (the framework's windowing code
// declares it the same way): an embedded client's window while its embedding
// component holds the focus, else the peer's own key window.
unsigned long juce_getCurrentFocusWindow (ComponentPeer*);
} // namespace juce

namespace tramlo::host
{
namespace
{
juce::int64 threadCpuNanoseconds() noexcept
{
    timespec now {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (juce::int64) now.tv_sec * 1000000000 + now.tv_nsec;
}

// The connections this program opens for its questions about windows (see
// XConnection), the framework's connection of this program's own copy, and
// what the process's handler has seen.
constexpr int questionSlots = 16;
std::atomic<Display*> questionConnections[questionSlots] {};
std::atomic<Display*> frameworkDisplay { nullptr };
std::atomic<int> ownErrors { 0 }, pluginErrors { 0 };
std::atomic<bool> endOnPluginErrors { true }, watching { false };

bool isOwnConnection (Display* display)
{
    if (display == frameworkDisplay.load())
        return true;
    for (auto& slot : questionConnections)
        if (slot.load() == display)
            return true;
    return false;
}

int onXError (Display* display, XErrorEvent* event)
{
    if (display != nullptr && isOwnConnection (display))
    {
        ++ownErrors;
        return 0;
    }
    ++pluginErrors;
    // As GTK's handler words it. Neither look-up asks the server anything.
    char text[160] = {}, request[80] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    const auto code = std::to_string ((int) event->request_code);
    XGetErrorDatabaseText (display, "XRequest", code.c_str(), "an extension's request", request, (int) sizeof (request));
    const bool end = endOnPluginErrors.load();
    std::fprintf (stderr,
                  "tramlo-host: %sreceived an X Window System error on the plug-in's connection.\n"
                  "The error was '%s'.\n"
                  "  (Details: serial %lu error_code %d request_code %d (%s) minor_code %d resource 0x%lx)\n",
                  end ? "" : "warning: ", text, (unsigned long) event->serial, (int) event->error_code,
                  (int) event->request_code, request, (int) event->minor_code, (unsigned long) event->resourceid);
    if (end)
    {
        std::fflush (stderr);
        std::_Exit (1);
    }
    return 0;
}

// Asks the X server with ask() on one of this program's question connections
// (whose errors the handler lets be: the windows asked about may be going
// away), and returns the answer once the server has answered everything asked.
template <typename Ask>
auto askTolerantly (Display* display, Ask&& ask)
{
    auto answer = ask();
    XSync (display, False);
    return answer;
}

// The window that holds the X focus.
Window inputFocus (Display* display)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus (display, &focus, &revert);
    return focus;
}

// A connection of this program's own for questions about windows, known to
// its X error handler while it is open.
struct XConnection
{
    XConnection() : display (XOpenDisplay (nullptr))
    {
        for (auto& slot : questionConnections)
        {
            Display* free = nullptr;
            if (display != nullptr && slot.compare_exchange_strong (free, display))
                return;
        }
        jassert (display == nullptr); // more question connections open at once than there are slots
    }

    ~XConnection()
    {
        if (display == nullptr)
            return;
        // Errors still on the way are read while the connection is known.
        XSync (display, False);
        for (auto& slot : questionConnections)
        {
            Display* mine = display;
            slot.compare_exchange_strong (mine, nullptr);
        }
        XCloseDisplay (display);
    }

    Display* display;
};

// True when the window is the ancestor or the same as the other.
bool isSameOrAncestor (Display* display, Window ancestor, Window window)
{
    while (window != 0 && window != PointerRoot)
    {
        if (window == ancestor)
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree (children);
        if (parent == root)
            return false;
        window = parent;
    }
    return false;
}

int countChildren (Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;
    int total = (int) count;
    for (unsigned int i = 0; i < count; ++i)
        total += countChildren (display, children[i]);
    if (children != nullptr)
        XFree (children);
    return total;
}

// Wakes the message loop when the given moment has come (a timer message),
// so a blocking dispatch never sleeps past it.
class DeadlineWaker : private juce::Timer
{
public:
    explicit DeadlineWaker (double deadlineMs, int periodMs = 0) : deadline (deadlineMs), period (periodMs) { schedule(); }
    ~DeadlineWaker() override { stopTimer(); }

private:
    void timerCallback() override { schedule(); }

    void schedule()
    {
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
        {
            stopTimer();
            return;
        }
        const int next = juce::jmax (1, (int) std::ceil (left));
        startTimer (period > 0 ? juce::jmin (period, next) : next);
    }

    const double deadline;
    const int period;
};
} // namespace

//==============================================================================
SilenceFeeder::SilenceFeeder (juce::AudioPluginInstance& i, double rate, int block)
    : juce::Thread ("tramlo-host silence"), instance (i), sampleRate (rate), blockSize (block)
{
}

SilenceFeeder::~SilenceFeeder() { stop(); }

void SilenceFeeder::start()
{
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::high);
}

// Without a time limit: the framework misjudges a stop's time-out next to the
// millisecond counter's wrap and kills the thread (engine/CounterWrap.h).
void SilenceFeeder::stop() { stopThread (-1); }

void SilenceFeeder::setTone (double frequencyHz, float peak, double tremoloHz) noexcept
{
    tonePeak.store (peak);
    toneTremoloHz.store (tremoloHz);
    toneHz.store (frequencyHz);
}

void SilenceFeeder::run()
{
    tid = (int) ::syscall (SYS_gettid);
    const int inputs = instance.getTotalNumInputChannels();
    const int outputs = instance.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (juce::jmax (inputs, outputs, 1), blockSize);
    juce::MidiBuffer midi;
    const double blockMs = 1000.0 * blockSize / sampleRate;
    double due = juce::Time::getMillisecondCounterHiRes();

    double phase = 0.0, tremoloPhase = 0.0;

    while (! threadShouldExit())
    {
        buffer.clear();
        midi.clear();
        if (const double hz = toneHz.load(); hz > 0.0)
        {
            const double phaseStep = juce::MathConstants<double>::twoPi * hz / sampleRate;
            const double tremoloStep = juce::MathConstants<double>::twoPi * toneTremoloHz.load() / sampleRate;
            const float peak = tonePeak.load();
            for (int i = 0; i < blockSize; ++i)
            {
                const auto level = tremoloStep > 0.0 ? 0.5f - 0.5f * (float) std::cos (tremoloPhase) : 1.0f;
                const auto sample = peak * level * (float) std::sin (phase);
                phase = std::fmod (phase + phaseStep, juce::MathConstants<double>::twoPi);
                tremoloPhase = std::fmod (tremoloPhase + tremoloStep, juce::MathConstants<double>::twoPi);
                for (int ch = 0; ch < inputs; ++ch)
                    buffer.setSample (ch, i, sample);
            }
        }
        const auto before = threadCpuNanoseconds();
        {
            // As the framework's own audio player does.
            const juce::ScopedLock lock (instance.getCallbackLock());
            instance.processBlock (buffer, midi);
        }
        cpuNanoseconds += threadCpuNanoseconds() - before;
        ++blocks;

        for (int ch = 0; ch < outputs; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch), blockSize);
            if (! std::isfinite (range.getStart()) || ! std::isfinite (range.getEnd()))
                finite = false;
        }

        due += blockMs;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (due - now >= 1.0)
            wait ((int) (due - now));
        else if (now - due > 200.0)
            due = now; // fell far behind (a debugger, a loaded machine): carry on from now
    }
}

//==============================================================================
// The window's own connection for the questions it asks the X server many
// times while it is active.
struct EditorWindow::XLink
{
    XConnection connection;
    Kestrix::ui::XEventDrain drain;
};

EditorWindow::EditorWindow (std::unique_ptr<juce::AudioProcessorEditor> editorToShow, const juce::String& title)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton, false),
      xlink (std::make_unique<XLink>())
{
    jassert (editorToShow != nullptr);
    setUsingNativeTitleBar (true);
    const bool resizable = editorToShow->isResizable();
    setContentOwned (editorToShow.release(), true);
    setResizable (resizable, false);
    // Centred on the main display; with no display known (the X server's
    // screens not reported yet) it stays where it is rather than reading a
    // display that is not there.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        centreWithSize (getWidth(), getHeight());
    setVisible (true);
    addToDesktop (getDesktopWindowStyleFlags());
    toFront (true);
    startTimer (50);
}

EditorWindow::~EditorWindow()
{
    stopTimer();
    clearContentComponent();
}

juce::AudioProcessorEditor& EditorWindow::editor() const
{
    return *static_cast<juce::AudioProcessorEditor*> (getContentComponent());
}

unsigned long EditorWindow::nativeWindowId() const
{
    if (auto* peer = getPeer())
        return (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    return 0;
}

juce::XEmbedComponent* EditorWindow::embedding() const
{
    std::function<juce::XEmbedComponent* (juce::Component&)> find = [&find] (juce::Component& c) -> juce::XEmbedComponent*
    {
        if (auto* found = dynamic_cast<juce::XEmbedComponent*> (&c))
            return found;
        for (auto* child : c.getChildren())
            if (auto* found = find (*child))
                return found;
        return nullptr;
    };
    auto* content = getContentComponent();
    return content != nullptr ? find (*content) : nullptr;
}

unsigned long EditorWindow::pluginWindowId() const
{
    auto* socket = embedding();
    auto* display = xlink->connection.display;
    if (socket == nullptr || display == nullptr)
        return 0;
    return (unsigned long) askTolerantly (display, [display, embedder = (Window) socket->getHostWindowID()]
    {
        Window found = 0, root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, embedder, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                    found = children[i];
            }
            if (children != nullptr)
                XFree (children);
        }
        return found;
    });
}

bool EditorWindow::pluginHasKeyboard() const
{
    auto* display = xlink->connection.display;
    const auto plugin = (Window) pluginWindowId();
    if (display == nullptr || plugin == 0)
        return false;
    return askTolerantly (display, [display, plugin] { return isSameOrAncestor (display, plugin, inputFocus (display)); });
}

void EditorWindow::keepKeyboardWithPlugin()
{
    // The window manager gives the focus to this window itself (on a click, or
    // when it shows the window) and asks it to take it (WM_TAKE_FOCUS); the
    // framework then sends it on to the plug-in's window. When that request
    // carries an older time than the window manager's own, the X server drops
    // it and the keyboard would stay with a window that no key is for. So
    // while the X focus is with this window, the plug-in holds it: a focus
    // that stayed on one of this window's own since the last look is moved on
    // (one that is passing through, before the framework's answer or before a
    // new window of the plug-in's takes it, is left alone).
    auto* display = xlink->connection.display;
    const auto plugin = (Window) pluginWindowId();
    if (display == nullptr || plugin == 0)
        return;
    struct Where
    {
        Window focus;
        bool withPlugin, withHost;
    };
    const auto where = askTolerantly (display, [this, display, plugin]
    {
        const auto focus = inputFocus (display);
        const bool withPlugin = isSameOrAncestor (display, plugin, focus);
        return Where { focus, withPlugin, ! withPlugin && isSameOrAncestor (display, (Window) nativeWindowId(), focus) };
    });

    if (where.withPlugin || where.withHost)
        passFocusToPlugin();
    if (where.withHost && (unsigned long) where.focus == strayFocus)
        askTolerantly (display, [display, plugin] { return XSetInputFocus (display, plugin, RevertToParent, CurrentTime); });
    strayFocus = where.withHost ? (unsigned long) where.focus : 0;
}

bool EditorWindow::pluginHasHostFocus() const
{
    auto* socket = embedding();
    auto* peer = getPeer();
    if (socket == nullptr || peer == nullptr || ! socket->hasKeyboardFocus (false))
        return false;
    const auto client = juce::juce_getCurrentFocusWindow (peer);
    return client != 0 && client == pluginWindowId();
}

bool EditorWindow::passFocusToPlugin()
{
    auto* socket = embedding();
    if (socket == nullptr)
        return true;
    if (pluginHasHostFocus())
        return true;
    if (pluginWindowId() == 0)
        return false;
    // The embedding component learns of the plug-in's window from an X event
    // of its own; until it has, taking the focus tells the plug-in nothing,
    // so the focus is given back and taken again on the next try.
    if (socket->hasKeyboardFocus (false))
        socket->giveAwayKeyboardFocus();
    socket->grabKeyboardFocus();
    return pluginHasHostFocus();
}

void EditorWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    keepKeyboardWithPlugin();
}

void EditorWindow::timerCallback() { keepKeyboardWithPlugin(); }

void EditorWindow::conceal()
{
    // The native window only: hiding the component would take the keyboard
    // focus from the embedding component first, and tell the plug-in before
    // the window has gone.
    if (auto* peer = getPeer())
        peer->setVisible (false);
}

void EditorWindow::reveal()
{
    if (auto* peer = getPeer())
        peer->setVisible (true);
    toFront (true);
}

void EditorWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

void EditorWindow::childBoundsChanged (juce::Component* child)
{
    juce::DocumentWindow::childBoundsChanged (child);
    if (child != getContentComponent() || ! isOnDesktop())
        return;

    // A window that grows keeps its top-left corner, as hosts do, unless that
    // would push it over the edge of the display's work area.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        return;
    juce::BorderSize<int> frame;
    if (auto* peer = getPeer())
        if (const auto known = peer->getFrameSizeIfPresent())
            frame = *known;
    const auto area = frame.subtractedFrom (display->userArea);
    const auto bounds = getBounds();
    const int x = juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - bounds.getWidth()), bounds.getX());
    const int y = juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - bounds.getHeight()), bounds.getY());
    if (x != bounds.getX() || y != bounds.getY())
        setTopLeftPosition (x, y);
}

//==============================================================================
XWindowState queryXWindow (unsigned long windowId)
{
    XConnection x;
    if (x.display == nullptr || windowId == 0)
        return {};

    return askTolerantly (x.display, [display = x.display, window = (Window) windowId]
    {
        XWindowState state;
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) != 0)
        {
            Window child = 0;
            int rootX = 0, rootY = 0;
            XTranslateCoordinates (display, window, attributes.root, 0, 0, &rootX, &rootY, &child);
            state = { attributes.map_state == IsViewable, rootX, rootY, attributes.width, attributes.height };
        }
        return state;
    });
}

int countXWindows()
{
    XConnection x;
    if (x.display == nullptr)
        return 0;
    return countChildren (x.display, DefaultRootWindow (x.display));
}

void watchXErrors (PluginXErrors policy)
{
    endOnPluginErrors.store (policy == PluginXErrors::end);
    // This program's copy of the framework opens its connection now if it
    // has not yet: before the plug-in's, whose errors are told apart from it.
    if (auto* windowSystem = juce::XWindowSystem::getInstance())
        frameworkDisplay.store (windowSystem->getDisplay());
    // Once: put in place again, it would push aside a handler the plug-in has
    // put in front of it since.
    if (! watching.exchange (true))
        XSetErrorHandler (onXError);
}

int pluginXErrorCount() { return pluginErrors.load(); }

juce::File editorSizeSettingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Kestrix/Rescale-tramlo.settings");
}

juce::String storeEditorSizePercent (int percent)
{
    const auto file = editorSizeSettingsFile();
    file.deleteFile();
    if (percent == 100)
        return {};
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"percent\" val=\""
                              + juce::String (percent) + "\"/>\n</PROPERTIES>\n";
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithText (text, false, false, "\n"))
        throw HostError ("cannot write " + file.getFullPathName());
    return text;
}

void dispatchMessagesFor (int milliseconds)
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    DeadlineWaker waker (deadline);
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::dispatchNextMessageOnSystemQueue (false);
}

bool dispatchMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;
    DeadlineWaker waker (deadline, 10);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        juce::dispatchNextMessageOnSystemQueue (false);
    }
    return true;
}
} // namespace tramlo::host
