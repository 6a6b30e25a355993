// The editor checks: create and destroy the editor repeatedly, paint it, show it
// on the desktop and read back what the plug-in drew into its window, and keep
// it open while audio runs. They need an X display and are skipped without one.
#include "StrictValidate.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace tramlo::strict
{
using validate::Problems;

// Succeeds only when DISPLAY is non-empty and a connection to it actually opens; the connection is
// closed again at once. On failure, why holds the reason, which checkEditor appends to each of its
// three skips.
bool displayAvailable (std::string& why)
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == 0)
    {
        why = "DISPLAY is not set";
        return false;
    }
    if (Display* display = XOpenDisplay (nullptr))
    {
        XCloseDisplay (display);
        return true;
    }
    why = std::string ("cannot open display ") + name;
    return false;
}

namespace
{
// Two copies of the framework share one Xlib here (the host's and the
// plug-in's); each saves and restores the process-wide error handler on its
// own schedule, which can leave Xlib's default handler (which exits) in place.
// Without a window manager the framework's window code provokes harmless
// protocol errors (properties with atoms that do not exist yet), so while the
// editor is checked a handler that counts errors and carries on is installed.
std::atomic<int> xErrors { 0 };
// Set only by the call that finds the counter at zero, so they describe the first error counted in
// the whole process, not per call of checkEditor.
std::atomic<int> firstXError { 0 }, firstXRequest { 0 };

// The post-increment means only the first error stores its codes. Returning 0 lets Xlib carry on.
// xErrors is never reset, so callers measure errors as a difference.
int countXError (Display*, XErrorEvent* event)
{
    if (xErrors++ == 0)
    {
        firstXError = event->error_code;
        firstXRequest = event->request_code;
    }
    return 0;
}

// Called again before every addToDesktop, because an earlier install may have been undone in
// between.
void installTolerantXErrorHandler() { XSetErrorHandler (countXError); }

// What an X window shows right now: how many colours (sampled) and how much
// of it is not the host's black backdrop.
struct Grab
{
    bool ok = false;
    int colours = 0;
    double nonBlackFraction = 0.0;
};

// Opens its own display connection and reads the peer's native window. It returns ok false when
// there is no peer, no display, the window is not viewable, XGetImage fails or nothing was
// sampled.
Grab grabWindow (juce::Component& component)
{
    Grab result;
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return result;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return result;

    // On X the peer's native handle is the window id, converted through the pointer-sized integer
    // type.
    const auto window = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
    {
        // Each side is clamped to 4096 to bound the image, so a 5000 x 300 window is read as 4096
        // x 300.
        const int w = std::min (attributes.width, 4096), h = std::min (attributes.height, 4096);
        if (XImage* image = XGetImage (display, window, 0, 0, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap))
        {
            std::set<unsigned long> colours;
            long nonBlack = 0, total = 0;
            // Every second pixel in both directions, a quarter of the area: a 400 x 300 window
            // gives 200 x 150 = 30000 samples.
            for (int y = 0; y < h; y += 2)
                for (int x = 0; x < w; x += 2)
                {
                    // Only the low 24 bits are kept, so any higher bits neither add colours nor
                    // make a pixel count as non-black.
                    const auto pixel = XGetPixel (image, x, y) & 0xffffff;
                    // The set stops growing at 4096 entries, so colours saturates there on busy
                    // content.
                    if (colours.size() < 4096)
                        colours.insert (pixel);
                    nonBlack += pixel != 0 ? 1 : 0;
                    ++total;
                }
            XDestroyImage (image);
            result.ok = total > 0;
            result.colours = (int) colours.size();
            result.nonBlackFraction = total > 0 ? (double) nonBlack / (double) total : 0.0;
        }
    }
    XCloseDisplay (display);
    return result;
}

// Needs at least two colours and strictly more than a quarter non-black. Of 30000 samples, 7600
// non-black (0.253) passes, while 7500 (exactly 0.25) fails.
bool drewSomething (const Grab& g) { return g.ok && g.colours >= 2 && g.nonBlackFraction > 0.25; }
} // namespace

// Runs three checks in order: off-screen create/destroy, on-desktop read-back, and editor open
// during processing. It returns early without an instance. has_editor failing does not stop the
// rest. Without a display, all three are skipped.
void checkEditor (Context& ctx)
{
    auto& report = ctx.report;
    juce::String error;
    auto instance = createInstance (ctx, 48000.0, 512, error);
    if (! report.check (ctx.name ("strict.editor_instance"), instance != nullptr, error.toStdString()))
        return;
    report.check (ctx.name ("strict.has_editor"), instance->hasEditor(), "the plug-in reports no editor");

    std::string why;
    if (! displayAvailable (why))
    {
        for (const char* check : { "strict.editor_create_destroy", "strict.editor_on_desktop", "strict.editor_while_processing" })
            report.skip (ctx.name (check), why + "; run under Xvfb to include the editor");
        return;
    }
    installTolerantXErrorHandler();
    // Baseline, so the closing note counts only the errors raised during this call even when runs
    // repeat.
    const int xErrorsBefore = xErrors.load();

    {
        // Off the desktop: create, size, paint into an image, destroy.
        Problems problems;
        // Up to six rounds. The loop stops after the first round that records a problem, or at
        // once on a null editor.
        for (int i = 0; i < 6 && problems.empty(); ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            if (editor == nullptr)
            {
                problems.add ("createEditorIfNeeded returned null on round ", i + 1);
                break;
            }
            const auto w = editor->getWidth(), h = editor->getHeight();
            // Each side must lie in 100..4096 inclusive.
            if (w < 100 || h < 100 || w > 4096 || h > 4096)
                problems.add ("editor size ", w, " x ", h);
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
            if (! image.isValid() || image.getWidth() != w || image.getHeight() != h)
                problems.add ("painting the editor into an image failed");
            if (i == 0)
                report.note (ctx.name ("strict.editor_create_destroy"), "editor size " + std::to_string (w) + " x " + std::to_string (h));
            // Pumping before and after the deletion gives work queued by the editor a chance to
            // run while it exists and after it is gone.
            pump (10);
            editor.reset();
            // Deleting the editor must also clear the instance's active editor; this is checked
            // every round.
            if (instance->getActiveEditor() != nullptr)
                problems.add ("the instance still has an active editor after it was deleted");
            pump (10);
        }
        report.check (ctx.name ("strict.editor_create_destroy"), problems.empty(), problems.str());
    }

    {
        // On the desktop: the plug-in attaches its view and paints it.
        Problems problems;
        int painted = 0;
        Grab last;
        // Three rounds. Each must read back drawing within four seconds; painted must reach 3.
        for (int i = 0; i < 3; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            if (editor == nullptr)
            {
                problems.add ("createEditorIfNeeded returned null on round ", i + 1);
                break;
            }
            // Each round moves 20 pixels right: x = 40, 60, 80.
            editor->setTopLeftPosition (40 + 20 * i, 40);
            installTolerantXErrorHandler();
            editor->addToDesktop (0);
            editor->setVisible (true);
            const auto start = std::chrono::steady_clock::now();
            // Polls until a grab passes drewSomething or four seconds elapse. last keeps the final
            // grab either way, for the message below.
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds (4))
            {
                pump (50);
                // Other programs may share the display: keep the window on top
                // so that what is read back is this window's content.
                editor->toFront (false);
                pump (10);
                last = grabWindow (*editor);
                if (drewSomething (last))
                {
                    ++painted;
                    break;
                }
            }
            // The window is hidden and taken off the desktop before the editor object is deleted.
            editor->setVisible (false);
            editor->removeFromDesktop();
            editor.reset();
            pump (30);
            if (instance->getActiveEditor() != nullptr)
                problems.add ("the instance still has an active editor after it was deleted");
        }
        // The percentage is truncated: a fraction of 0.257 prints as 25%.
        if (painted != 3)
            problems.add ("the editor window showed the plug-in's drawing ", painted, " times in 3 (last grab: ",
                          last.ok ? std::to_string (last.colours) + " colours, " + std::to_string ((int) (last.nonBlackFraction * 100)) + "% not black"
                                  : std::string ("not readable"),
                          ")");
        report.check (ctx.name ("strict.editor_on_desktop"), problems.empty(), problems.str());
        if (last.ok)
            report.note (ctx.name ("strict.editor_on_desktop"), "last window read back: " + std::to_string (last.colours)
                                                                     + " colours, " + std::to_string ((int) (last.nonBlackFraction * 100))
                                                                     + "% not black");
    }

    {
        // The editor stays open while the audio thread runs and parameters move.
        Problems problems;
        // Same rate and block size as the instance was created with. releaseResources runs at the
        // end even when no editor was created.
        instance->prepareToPlay (48000.0, 512);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        if (editor == nullptr)
            problems.add ("createEditorIfNeeded returned null");
        else
        {
            editor->setTopLeftPosition (60, 60);
            installTolerantXErrorHandler();
            editor->addToDesktop (0);
            editor->setVisible (true);

            std::atomic<bool> stop { false };
            std::atomic<int> bad { 0 }, blocks { 0 };
            // Fills fresh noise into 2 x 512 samples per block, processes, counts non-finite
            // outputs and sleeps about 2 ms. The generator is seeded from ctx.seed + 37, so a
            // given seed repeats the noise. It shares the instance with the message thread, which
            // moves parameters meanwhile.
            std::thread audio ([&] {
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;
                std::mt19937 random (ctx.seed + 37);
                std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
                while (! stop.load())
                {
                    for (int c = 0; c < 2; ++c)
                        for (int s = 0; s < 512; ++s)
                            buffer.setSample (c, s, noise (random));
                    midi.clear();
                    instance->processBlock (buffer, midi);
                    for (int c = 0; c < 2; ++c)
                        for (int s = 0; s < 512; ++s)
                            if (! std::isfinite (buffer.getSample (c, s)))
                                ++bad;
                    ++blocks;
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            });

            std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
            const auto start = std::chrono::steady_clock::now();
            // For 1.5 s, every parameter except bypass gets a random value from ctx.random, with
            // message pumping between sweeps.
            while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds (1500))
            {
                for (auto* p : instance->getParameters())
                    if (p != instance->getBypassParameter())
                        p->setValueNotifyingHost (uniform (ctx.random));
                pump (30);
            }
            // The audio thread is stopped and joined before its counters are read and before the
            // editor is deleted or resources released, so processBlock never overlaps those steps.
            stop = true;
            audio.join();
            if (bad.load() > 0)
                problems.add (bad.load(), " non-finite output samples with the editor open");
            // At least 20 blocks must complete in the 1.5 s window.
            if (blocks.load() < 20)
                problems.add ("only ", blocks.load(), " blocks processed with the editor open");
            editor->setVisible (false);
            editor.reset();
            pump (30);
        }
        instance->releaseResources();
        report.check (ctx.name ("strict.editor_while_processing"), problems.empty(), problems.str());
    }

    // Only errors since the baseline are counted, but the codes shown are of the first error in
    // the process, which may predate this call on repeated runs.
    if (const int errors = xErrors.load() - xErrorsBefore; errors > 0)
        report.note (ctx.name ("strict.editor"), std::to_string (errors) + " X protocol errors ignored (first: error code "
                                                     + std::to_string (firstXError.load()) + " in request "
                                                     + std::to_string (firstXRequest.load()) + ")");
}
} // namespace tramlo::strict
