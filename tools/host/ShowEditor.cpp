/*
 * Runs the `show` command, which hosts the plug-in's editor in a window and takes line commands on
 * standard input. `runShowCommand` parses the arguments and sets up the display and X error
 * handling, then builds a `ShowSession` and runs it. The session loads the plug-in and applies the
 * state, preset and settings in that order, then prepares it, starts the silence feeder and opens
 * the editor. `LineReader`'s thread posts each input line to the message thread through a weak
 * reference, so a line arriving after the session is gone is dropped. `receive` queues lines so
 * commands run one at a time, and a timer polls the X window until it can print the ready line.
 */
#include "ShowEditor.h"

#include "EditorWindow.h"
#include "HostedParameters.h"
#include "PluginHost.h"
#include "PluginPresets.h"

#include <juce_events/juce_events.h>

#include <clocale>
#include <deque>
#include <iostream>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramlo::host
{
namespace
{
constexpr const char* showUsage = R"(usage: tramlo-host show BUNDLE [--state FILE] [--preset ID] [--set ID=VALUE ...] [--rate R] [--block N] [--tone HZ]
                         [--count-x-errors] [--hide-on-close]

Opens the plug-in's editor in a window, as a host shows it: the window takes
the size the plug-in asks for, and an audio thread feeds the plug-in silence
(stereo, default 48000 Hz in blocks of 512) so its meters and timers run.
Closing the window ends the program (unless --hide-on-close). An X error on
the plug-in's own X connection ends it too, as it ends a GTK host: the error
and the request that caused it go to standard error ("received an X Window
System error ... request_code 15 (X_QueryTree) ..."), and the exit status is 1.

options:
  --state FILE       loads a host state first (the bytes the 'state' command writes);
                     one the plug-in would not apply fails (1) before any window
  --preset ID        then applies one of the plug-in's presets ("Factory/Stadium Sized")
  --set ID=VALUE     then sets a parameter (as 'tramlo-host render' takes it); repeatable
  --rate R, --block N  the silence's sample rate and block size
  --tone HZ          feeds a sine of HZ at -1 dBFS in place of the silence
  --count-x-errors   writes such an X error as a warning and carries on; the
                     count goes to standard error at the end
  --hide-on-close    closing the window hides it, as some hosts do (the editor
                     stays): the line "hidden" says so, and 'show' shows it again

Standard input takes one command a line; each is answered by one line on
standard output, "error MESSAGE" when it fails. Once the editor is on the
screen (the plug-in's own window mapped in it, and the keyboard with the
plug-in once the window manager has activated the window) the program prints
  ready id=XID x=X y=Y width=W height=H
(the window's X id and its client area on the screen).
  param ID           param id=ID value=NORMALISED text="PLUG-IN'S TEXT"
  set ID VALUE       sets a parameter from text; set id=ID text="..."
  state FILE         writes the host state; state file="FILE" bytes=N
  window             window id=XID x=X y=Y width=W height=H viewable=0|1
  resize W H         resizes the window as a user's drag does (resizable editors
                     only); resize width=W height=H
  reopen             closes the editor and opens a new one; answered by a new ready line
  show               shows the hidden window again (--hide-on-close); answered by
                     a new ready line
  quit               bye, and the program ends
End of input ends the program too (unless standard input is /dev/null).
)";

// The defaults match the usage text (48000 Hz, blocks of 512); a `toneHz` of 0 means the feeder
// plays silence.
struct ShowArguments
{
    juce::String bundle;
    juce::String stateFile;
    juce::String preset;
    std::vector<juce::String> settings;
    double rate = 48000.0;
    int block = 512;
    double toneHz = 0.0;
    bool countXErrors = false;
    bool hideOnClose = false;
};

struct ShowUsageError
{
    juce::String message;
};

// Scanning starts at argv[2] because argv[1] is "show"; an option takes its value after '=' or
// from the next argument.
ShowArguments parseShowArguments (int argc, char** argv)
{
    ShowArguments args;
    std::vector<juce::String> positional;
    for (int i = 2; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        if (! arg.startsWith ("--"))
        {
            positional.push_back (arg);
            continue;
        }
        // These two flags take no value; since they are matched whole, "--hide-on-close=1" falls
        // through and is refused as an unknown option.
        if (arg == "--count-x-errors" || arg == "--hide-on-close")
        {
            (arg == "--hide-on-close" ? args.hideOnClose : args.countXErrors) = true;
            continue;
        }
        const auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        // Only the part before '=' is the name, so "--rate=44100" is checked as "--rate".
        if (name != "--state" && name != "--preset" && name != "--set" && name != "--rate" && name != "--block"
            && name != "--tone")
            throw ShowUsageError { "'show' has no option " + name };

        juce::String value;
        // Only the first '=' splits, so "--set=gain=3" gives the value "gain=3", the same as
        // "--set gain=3".
        if (arg.containsChar ('='))
            value = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (i + 1 < argc)
            value = juce::String::fromUTF8 (argv[++i]);
        else
            throw ShowUsageError { name + " needs a value" };

        if (name == "--state")
            args.stateFile = value;
        else if (name == "--preset")
            args.preset = value;
        else if (name == "--set")
        {
            juce::String id, text;
            if (! splitAssignment (value, id, text))
                throw ShowUsageError { "--set wants ID=VALUE, not '" + value + "'" };
            // The whole "ID=VALUE" text is kept and split again when the session applies it; this
            // check only makes a bad one fail before any plug-in is loaded.
            args.settings.push_back (value);
        }
        else if (name == "--rate")
        {
            // Digits and a dot only, so a sign or an exponent such as "4.8e4" is refused; an empty
            // value reads as 0 and fails the range.
            if (! value.containsOnly ("0123456789.") || value.getDoubleValue() < 8000.0 || value.getDoubleValue() > 768000.0)
                throw ShowUsageError { "--rate wants a sample rate in Hz between 8000 and 768000, not '" + value + "'" };
            args.rate = value.getDoubleValue();
        }
        else if (name == "--tone")
        {
            if (! value.containsOnly ("0123456789.") || value.getDoubleValue() < 1.0 || value.getDoubleValue() > 20000.0)
                throw ShowUsageError { "--tone wants a frequency in Hz between 1 and 20000, not '" + value + "'" };
            args.toneHz = value.getDoubleValue();
        }
        else
        {
            // The five-digit limit keeps `getIntValue` from overflowing on a long digit string:
            // "00512" passes as 512, while "000512" is refused.
            if (value.isEmpty() || ! value.containsOnly ("0123456789") || value.length() > 5 || value.getIntValue() < 16
                || value.getIntValue() > 8192)
                throw ShowUsageError { "--block wants a block size between 16 and 8192 samples, not '" + value + "'" };
            args.block = value.getIntValue();
        }
    }
    // Exactly one non-option argument, the bundle, is accepted.
    if (positional.size() != 1)
        throw ShowUsageError { "expected show BUNDLE (" + juce::String ((int) positional.size()) + " arguments given)" };
    args.bundle = positional.front();
    return args;
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

void reply (const juce::String& line)
{
    // `std::endl` flushes, so a program reading the answers through a pipe gets each line as soon
    // as it is written.
    std::cout << line << std::endl;
}

juce::String geometry (const XWindowState& s)
{
    return "x=" + juce::String (s.x) + " y=" + juce::String (s.y) + " width=" + juce::String (s.width)
           + " height=" + juce::String (s.height);
}

// Reads standard input on its own thread and hands each line to the message
// thread, in order.
class LineReader : private juce::Thread
{
public:
    // The thread starts as soon as the reader is built, and the callbacks run on that thread, not
    // on the message thread.
    explicit LineReader (std::function<void (juce::String)> onLineToUse, std::function<void()> onEndToUse)
        : juce::Thread ("tramlo-host input"), onLine (std::move (onLineToUse)), onEnd (std::move (onEndToUse))
    {
        startThread();
    }

    // Without a time limit, as every thread of this program (see the silence
    // feeder); it looks at the flag ten times a second.
    ~LineReader() override { stopThread (-1); }

private:
    void run() override
    {
        // A terminal or a pipe ends with the user or the controlling program;
        // /dev/null (a program started from a desktop launcher) ends at once
        // and must not close the window.
        struct stat info {};
        // Only a character device that is not a terminal (/dev/null) makes end of input harmless;
        // a failed fstat, a pipe, a file or a terminal all end the program.
        const bool endMeansQuit = ::fstat (STDIN_FILENO, &info) != 0 || ! S_ISCHR (info.st_mode) || ::isatty (STDIN_FILENO);

        std::string pending;
        char buffer[4096];
        while (! threadShouldExit())
        {
            pollfd fd { STDIN_FILENO, POLLIN, 0 };
            // The 100 ms poll limit lets the loop check `threadShouldExit` ten times a second even
            // when no input comes.
            const int ready = ::poll (&fd, 1, 100);
            if (ready <= 0)
                continue;
            const auto n = ::read (STDIN_FILENO, buffer, sizeof (buffer));
            // A read of 0 (end of input) or an error ends the reader; a last line without a
            // newline is still delivered first.
            if (n <= 0)
            {
                if (! pending.empty())
                    onLine (juce::String::fromUTF8 (pending.data(), (int) pending.size()));
                if (endMeansQuit)
                    onEnd();
                return;
            }
            pending.append (buffer, (size_t) n);
            // Every complete line is handed on, and a partial one waits for more bytes: "param
            // a\nset b" delivers "param a" and keeps "set b".
            for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
            {
                onLine (juce::String::fromUTF8 (pending.data(), (int) end));
                pending.erase (0, end + 1);
            }
        }
    }

    std::function<void (juce::String)> onLine;
    std::function<void()> onEnd;
};

class ShowSession : private juce::Timer
{
public:
    // `loaded` must be declared before `plugin` and `feeder`, since both are built from
    // `loaded.instance` in declaration order.
    explicit ShowSession (const ShowArguments& args)
        : hideOnClose (args.hideOnClose), loaded (loadVst3 (args.bundle, args.rate, args.block)), plugin (*loaded.instance),
          feeder (plugin, args.rate, args.block)
    {
        applyLayoutFor (plugin, 2);
        if (args.stateFile.isNotEmpty())
            loadState (args.stateFile);
        if (args.preset.isNotEmpty())
            applyPreset (plugin, args.preset, args.rate, args.block);
        for (const auto& setting : args.settings)
        {
            juce::String id, text;
            // The result is not checked again, because `parseShowArguments` already refused any
            // setting that does not split.
            splitAssignment (setting, id, text);
            setParameterFromText (plugin, id, text);
        }
        prepare (plugin, args.rate, args.block);
        if (args.toneHz > 0.0)
            feeder.setTone (args.toneHz, juce::Decibels::decibelsToGain (-1.0f));
        // The feeder runs before the editor opens, so its meters and timers already have audio
        // when it appears.
        feeder.start();
        openEditor();
    }

    // Teardown runs in this order: no more lines are taken, the reader and the audio thread stop,
    // and the editor goes before `releaseResources`. The final pump lets messages the teardown
    // posted run while the plug-in is still loaded.
    ~ShowSession() override
    {
        // Lines still queued (or arriving while the last messages are
        // dispatched below) are dropped: the session is going away.
        quitting = true;
        pendingLines.clear();
        stopTimer();
        reader.reset();
        feeder.stop();
        window.reset();
        plugin.releaseResources();
        pumpMessages (30);
    }

    void run()
    {
        juce::WeakReference<ShowSession> self (this);
        // Each action runs on the message thread only if the session still exists when the message
        // is dispatched.
        auto post = [self] (std::function<void (ShowSession&)> action)
        {
            juce::MessageManager::callAsync ([self, action]
                                             {
                                                 if (auto* session = self.get())
                                                     action (*session);
                                             });
        };
        reader = std::make_unique<LineReader> ([post] (juce::String line) { post ([line] (ShowSession& s) { s.receive (line); }); },
                                               [post] { post ([] (ShowSession& s) { s.receive (std::nullopt); }); });
        // This blocks until `quit` stops the dispatch loop.
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

private:
    void loadState (const juce::String& path)
    {
        // A relative path is taken from the current working directory, as `writeState` does.
        restoreState (plugin, juce::File::getCurrentWorkingDirectory().getChildFile (path));
        pumpMessages (50);
    }

    void openEditor()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        if (editor == nullptr)
            throw HostError ("the plug-in " + loaded.description.name + " has no editor");
        // The window takes ownership of the editor.
        window = std::make_unique<EditorWindow> (std::move (editor), loaded.description.name);
        // When hiding, the timer is stopped so no ready line is printed for a window that is going
        // away; `show` starts the wait again.
        window->onClose = [this]
        {
            if (! hideOnClose)
                return quit();
            stopTimer();
            window->conceal();
            reply ("hidden");
        };
        announceWhenShown();
    }

    void announceWhenShown()
    {
        // This clears the earlier announcement so a new ready line is printed, and polls the X
        // server every 20 ms.
        readyShown = false;
        mappedAt = -1.0;
        startTimer (20);
    }

    // Shows the hidden window again, and answers once it is on the screen.
    void showAgain()
    {
        requireWindow();
        // A window with no native id yet, or one still viewable, is not hidden.
        if (window->nativeWindowId() == 0 || queryXWindow (window->nativeWindowId()).viewable)
            throw HostError ("the window is not hidden");
        window->reveal();
        announceWhenShown();
        // Lines arriving during this wait stay queued, because `handling` is set; `quitting` ends
        // the wait early.
        if (! dispatchMessagesUntil ([this] { return readyShown || quitting; }, 20000))
            throw HostError ("the window did not appear on the screen again");
    }

    // Announces the window once the X server shows it with the plug-in's own
    // window mapped inside, and the window manager has given it the focus
    // (the keyboard is then with the plug-in) or has not within a second.
    void timerCallback() override
    {
        // The timer stops once the window is announced or gone.
        if (window == nullptr || readyShown)
            return stopTimer();
        const auto state = queryXWindow (window->nativeWindowId());
        if (! state.viewable || window->pluginWindowId() == 0)
            return;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // The first tick that sees the window mapped starts the one-second grace: mapped at t=5000
        // ms without the keyboard, it is announced at the first tick at or after 6000 ms.
        if (mappedAt < 0.0)
            mappedAt = now;
        if (! window->pluginHasKeyboard() && now - mappedAt < 1000.0)
            return;
        readyShown = true;
        stopTimer();
        reply ("ready id=" + juce::String ((juce::int64) window->nativeWindowId()) + " " + geometry (state));
    }

    // Commands run one at a time, in the order they came. A command that
    // dispatches messages itself (reopen waits for the new window) must not
    // have the next one run inside it: that one would find the old editor
    // half gone, or open a second window around the same editor. So a line
    // that arrives while a command runs waits in the queue, and the running
    // command's loop takes it next. An empty entry is the end of the input.
    void receive (std::optional<juce::String> line)
    {
        if (quitting)
            return;
        // The line is queued even when a command is running; only the outermost call drains the
        // queue.
        pendingLines.push_back (std::move (line));
        if (handling)
            return;
        // `ScopedValueSetter` clears `handling` again when the loop ends, even if an exception
        // leaves it.
        const juce::ScopedValueSetter<bool> busy (handling, true);
        while (! pendingLines.empty() && ! quitting)
        {
            const auto next = pendingLines.front();
            pendingLines.pop_front();
            if (next.has_value())
                handle (*next);
            else
                quit();
        }
    }

    void handle (const juce::String& line)
    {
        // The command is the first word and the rest is trimmed: "  set gain  -3 dB " gives "set"
        // and "gain  -3 dB", which the set branch splits into "gain" and "-3 dB".
        const auto command = line.trim().upToFirstOccurrenceOf (" ", false, false);
        const auto rest = line.trim().fromFirstOccurrenceOf (" ", false, false).trim();
        try
        {
            // A blank line gets no answer at all.
            if (command.isEmpty())
                return;
            if (command == "param")
                replyParameter (rest);
            else if (command == "set")
            {
                const auto id = rest.upToFirstOccurrenceOf (" ", false, false);
                const auto text = setParameterFromText (plugin, id, rest.fromFirstOccurrenceOf (" ", false, false).trim());
                reply ("set id=" + id + " text=" + quoted (text));
            }
            else if (command == "state")
                writeState (rest);
            else if (command == "window")
            {
                requireWindow();
                const auto state = queryXWindow (window->nativeWindowId());
                reply ("window id=" + juce::String ((juce::int64) window->nativeWindowId()) + " " + geometry (state)
                       + " viewable=" + juce::String (state.viewable ? 1 : 0));
            }
            else if (command == "resize")
                resizeWindow (rest);
            else if (command == "reopen")
            {
                reopenEditor();
            }
            else if (command == "show")
                showAgain();
            else if (command == "quit")
                quit();
            else if (command == "help")
                reply ("help commands: param ID | set ID VALUE | state FILE | window | resize W H | reopen | show | quit");
            else
                reply ("error unknown command '" + command + "' (try help)");
        }
        catch (const HostError& e)
        {
            // Only `HostError` becomes an error line; any other exception leaves `handle`.
            reply ("error " + juce::String (e.what()));
        }
    }

    // Closes the editor and opens a new one, and answers once the new window
    // is on the screen (the ready line), so the next command finds it there.
    void reopenEditor()
    {
        // The old editor is destroyed and its pending messages run before a new one is created
        // from the same instance.
        stopTimer();
        window.reset();
        pumpMessages (20);
        openEditor();
        if (! dispatchMessagesUntil ([this] { return readyShown || quitting; }, 20000))
            throw HostError ("the reopened editor's window did not appear on the screen");
    }

    void requireWindow() const
    {
        if (window == nullptr)
            throw HostError ("no editor is open");
    }

    void replyParameter (const juce::String& id)
    {
        auto* parameter = findParameter (plugin, id);
        if (parameter == nullptr)
            throw HostError ("no parameter '" + id + "'");
        const auto value = parameter->getValue();
        // The value is given with 6 decimals, and the text asks the plug-in for at most 256
        // characters.
        reply ("param id=" + id + " value=" + juce::String (value, 6) + " text=" + quoted (parameter->getText (value, 256)));
    }

    void writeState (const juce::String& path)
    {
        if (path.isEmpty())
            throw HostError ("state wants a file name");
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        juce::MemoryBlock data;
        // This writes the hosted instance's state, the bytes `--state` loads back.
        plugin.getStateInformation (data);
        if (! file.replaceWithData (data.getData(), data.getSize()))
            throw HostError ("cannot write " + file.getFullPathName());
        reply ("state file=" + quoted (file.getFullPathName()) + " bytes=" + juce::String ((juce::int64) data.getSize()));
    }

    void resizeWindow (const juce::String& size)
    {
        requireWindow();
        // Width and height must be two space-separated words: "800 600" passes, "800x600" is one
        // word and is refused, and "0" fails the minimum of 1.
        const auto parts = juce::StringArray::fromTokens (size, " ", "");
        if (parts.size() != 2 || ! parts[0].containsOnly ("0123456789") || ! parts[1].containsOnly ("0123456789")
            || parts[0].getIntValue() < 1 || parts[1].getIntValue() < 1)
            throw HostError ("resize wants a width and a height in pixels");
        if (! window->editor().isResizable())
            throw HostError ("the plug-in's editor is not resizable (it sets its own size)");
        window->setContentComponentSize (parts[0].getIntValue(), parts[1].getIntValue());
        reply ("resize width=" + parts[0] + " height=" + parts[1]);
    }

    void quit()
    {
        // `quit` can be reached from a command, end of input or window close; the guard keeps
        // "bye" to one line.
        if (quitting)
            return;
        quitting = true;
        reply ("bye");
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    const bool hideOnClose;
    LoadedPlugin loaded;
    juce::AudioPluginInstance& plugin;
    SilenceFeeder feeder;
    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<LineReader> reader;
    // An empty entry marks the end of standard input.
    std::deque<std::optional<juce::String>> pendingLines;
    // `handling` marks a command in progress, so a line that arrives meanwhile waits in the queue.
    bool readyShown = false, quitting = false, handling = false;
    double mappedAt = -1.0;

    // This is needed for the `WeakReference` that the posted input actions hold.
    JUCE_DECLARE_WEAK_REFERENCEABLE (ShowSession)
};
} // namespace

// Exit statuses are 0 when done, 1 on a `HostError` and 2 on bad usage.
int runShowCommand (int argc, char** argv)
{
    // "--help" or "-h" anywhere after "show" prints the usage before any other argument is
    // checked.
    for (int i = 2; i < argc; ++i)
        if (juce::String (argv[i]) == "--help" || juce::String (argv[i]) == "-h")
        {
            std::cout << showUsage;
            return 0;
        }

    ShowArguments args;
    try
    {
        args = parseShowArguments (argc, argv);
    }
    catch (const ShowUsageError& e)
    {
        std::cerr << "tramlo-host: " << e.message << " (see tramlo-host show --help)\n";
        return 2;
    }

    // A desktop host takes on the user's locale (decimal commas and all), and
    // the plug-in has to live with it.
    std::setlocale (LC_ALL, "");

    // The GUI initialiser must outlive the session, which is built and destroyed inside its scope.
    juce::ScopedJuceInitialiser_GUI framework;
    try
    {
        // This program's own connection to the X server, and the list of
        // displays, come first: before the plug-in is loaded, its copy of the
        // framework starts a message thread of its own that talks to the same
        // Xlib, and Xlib's thread set-up has to happen before any other
        // thread uses it.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            throw HostError ("cannot open the X display (is DISPLAY set?)");
        keepShutdownClearOfCounterWrap();
        // This chooses whether an X error on the plug-in's connection ends the program or is only
        // counted.
        watchXErrors (args.countXErrors ? PluginXErrors::count : PluginXErrors::end);
        {
            // The inner block destroys the session (editor closed, plug-in released) before the
            // error count is printed.
            ShowSession session (args);
            session.run();
        }
        if (const int errors = pluginXErrorCount(); errors > 0)
            std::cerr << "tramlo-host: " << errors << " X error" << (errors == 1 ? "" : "s") << " on the plug-in's connection\n";
    }
    catch (const HostError& e)
    {
        std::cerr << "tramlo-host: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
} // namespace tramlo::host
