// The bundle's editor opened in a top-level window on the desktop and closed
// again, a hundred times, on one hosted instance that keeps processing: every
// editor shows at its size and is gone afterwards, and nothing piles up (X
// windows, threads, open files).
#include "EditorWindow.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

using namespace tramlo::host;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

int countEntries (const char* folder)
{
    std::error_code error;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator (folder, error); ! error && it != std::filesystem::directory_iterator(); it.increment (error))
        ++n;
    return n;
}

struct ProcessResources
{
    int xWindows = 0, threads = 0, files = 0;

    static ProcessResources now() { return { countXWindows(), countEntries ("/proc/self/task"), countEntries ("/proc/self/fd") }; }
};

class EditorCycles : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "no X display; the test command runs these tests under scripts/with-display.sh";

        settings = editorSizeSettingsFile();
        storedText = storeEditorSizePercent (GetParam());

        // An X error on the plug-in's connection ends the test program, as it
        // ends a GTK host.
        watchXErrors (PluginXErrors::end);
        loaded = loadVst3 (TRAMLO_VST3_BUNDLE, rate, block);
        applyLayoutFor (*loaded.instance, 2);
        prepare (*loaded.instance, rate, block);
        feeder = std::make_unique<SilenceFeeder> (*loaded.instance, rate, block);
        feeder->start();
    }

    void TearDown() override
    {
        feeder.reset();
        if (loaded.instance != nullptr)
            loaded.instance->releaseResources();
        loaded.instance.reset();
        dispatchMessagesFor (20);
        settings.deleteFile();
    }

    // Opens an editor in a window, waits until the X server shows it, lets
    // the plug-in's timers run a moment and closes it. Returns the window's
    // client size as the X server had it.
    juce::Point<int> cycle (int lingerMilliseconds)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (loaded.instance->createEditorIfNeeded());
        if (editor == nullptr)
        {
            ADD_FAILURE() << "createEditorIfNeeded returned null";
            return {};
        }
        auto window = std::make_unique<EditorWindow> (std::move (editor), "tramlo");
        XWindowState shown;
        const bool viewable = dispatchMessagesUntil ([&]
                                                     {
                                                         shown = queryXWindow (window->nativeWindowId());
                                                         return shown.viewable;
                                                     },
                                                     5000);
        EXPECT_TRUE (viewable) << "the window never became viewable";
        dispatchMessagesFor (lingerMilliseconds);
        window.reset();
        dispatchMessagesFor (5);
        EXPECT_EQ (loaded.instance->getActiveEditor(), nullptr) << "the instance still has an editor after it was deleted";
        return { shown.width, shown.height };
    }

    juce::File settings;
    juce::String storedText; // empty: no settings file
    LoadedPlugin loaded;
    std::unique_ptr<SilenceFeeder> feeder;
};

TEST_P (EditorCycles, HundredOpenCloseCyclesOnTheDesktopWhileAudioRuns)
{
    const int percent = GetParam();
    const juce::Point<int> expected (992 * percent / 100, 640 * percent / 100);

    // The first editor brings up what the plug-in keeps for the rest of the
    // process (its message handling, caches): count from the second on.
    EXPECT_EQ (cycle (200), expected);
    dispatchMessagesFor (200);
    const auto before = ProcessResources::now();
    const auto blocksBefore = feeder->blocksProcessed();

    int wrongSize = 0;
    for (int i = 0; i < 100 && ! HasFatalFailure(); ++i)
    {
        const auto size = cycle (i % 10 == 0 ? 250 : 20);
        if (size != expected && wrongSize++ == 0)
            ADD_FAILURE() << "cycle " << i + 1 << ": the window showed " << size.x << " x " << size.y << ", expected "
                          << expected.x << " x " << expected.y;
    }
    EXPECT_EQ (wrongSize, 0) << "cycles with a window of the wrong size";

    // X windows go away asynchronously (the window manager's frames, the
    // plug-in's own windows): a few come and go, a leak per cycle leaves 100.
    dispatchMessagesUntil ([&] { return countXWindows() <= before.xWindows + 5; }, 20000);
    dispatchMessagesUntil ([&] { return countXWindows() <= before.xWindows; }, 3000);
    const auto after = ProcessResources::now();
    std::cout << "X windows " << before.xWindows << " -> " << after.xWindows << ", threads " << before.threads << " -> "
              << after.threads << ", open files " << before.files << " -> " << after.files << "\n";
    EXPECT_LE (after.xWindows, before.xWindows + 5) << "X windows left on the display";
    EXPECT_LE (after.threads, before.threads) << "threads left running";
    EXPECT_LE (after.files, before.files) << "files or sockets left open";

    EXPECT_GT (feeder->blocksProcessed(), blocksBefore) << "the audio thread stood still while the editors came and went";
    EXPECT_TRUE (feeder->outputFinite());
    EXPECT_EQ (settings.existsAsFile() ? settings.loadFileAsString() : juce::String(), storedText)
        << "opening editors never writes the size settings";
}

INSTANTIATE_TEST_SUITE_P (StoredSize, EditorCycles, ::testing::Values (100, 200),
                          [] (const ::testing::TestParamInfo<int>& info) { return "At" + std::to_string (info.param) + "Percent"; });
} // namespace
