// The main of every test program: HOME points at a fresh temporary folder
// before the framework is first touched (the plug-in keeps its settings and
// user content under HOME), this thread is the message thread, and the folder
// is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline int runTestsWithTemporaryHome (int argc, char** argv, const char* folderPrefix)
{
    namespace fs = std::filesystem;
    std::error_code error;
    auto pattern = (fs::temp_directory_path (error) / (std::string (folderPrefix) + "-XXXXXX")).string();
    const char* home = ::mkdtemp (pattern.data());
    if (home == nullptr)
        return 2;
    ::setenv ("HOME", home, 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    fs::remove_all (home, error);
    return result;
}
