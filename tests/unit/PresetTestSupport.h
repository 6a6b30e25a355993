// What the preset tests share: a fresh HOME per test (so every test starts
// from a clean presets tree), a parameter store with a preset manager on it,
// a stand-in for the user-cab check, and running a piece of work in a child
// process, optionally without privileges.
#pragma once

#include "content/PresetManager.h"

#include "StoreHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support
{
// Points HOME at a new, world-traversable temporary folder for its lifetime
// (an unprivileged child process must be able to reach the presets tree).
class ScopedPresetHome
{
public:
    ScopedPresetHome()
    {
        const char* previous = std::getenv ("HOME");
        previousHome = previous != nullptr ? previous : "";

        std::error_code error;
        auto pattern = (std::filesystem::temp_directory_path (error) / "tramlo-presets-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("no temporary folder");
        path = pattern;
        std::filesystem::permissions (path, std::filesystem::perms (0755), error);
        ::setenv ("HOME", path.c_str(), 1);
    }

    ~ScopedPresetHome()
    {
        ::setenv ("HOME", previousHome.c_str(), 1);
        std::error_code error;
        std::filesystem::remove_all (path, error);
    }

    juce::File folder() const { return juce::File (juce::String (path)); }

private:
    std::string previousHome, path;
};

// The presets root for the current HOME.
inline juce::File presetsRoot()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Kestrix/tramloCab/Presets");
}

// A stand-in for the user-cab check: USER_CABS may hold CAB elements only.
inline bool standInUserCabsCheck (const juce::XmlElement& root)
{
    if (const auto* userCabs = root.getChildByName ("USER_CABS"))
        for (const auto* child : userCabs->getChildIterator())
            if (! child->hasTagName ("CAB"))
                return false;
    return true;
}

class PresetTest : public ::testing::Test
{
protected:
    std::unique_ptr<PresetManager> makeManager (StoreHost& store)
    {
        return std::make_unique<PresetManager> (store.apvts, "tramloCab", legacyParamIds());
    }

    static juce::String read (const juce::File& file) { return file.loadFileAsString(); }

    static void write (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }

    ScopedPresetHome home;
    juce::File root = presetsRoot();
};

struct ChildOutcome
{
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

inline bool canDropPrivileges() { return ::geteuid() == 0; }

// Runs work in a forked child and reports how the child ended; work's result
// becomes the exit code. With dropPrivileges the child first becomes the
// unprivileged user 65534 (the caller checks canDropPrivileges).
inline ChildOutcome runInChild (const std::function<int()>& work, bool dropPrivileges)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (dropPrivileges
            && (::setgroups (0, nullptr) != 0 || ::setresgid (65534, 65534, 65534) != 0
                || ::setresuid (65534, 65534, 65534) != 0))
            ::_exit (120);
        ::_exit (work());
    }

    ChildOutcome outcome;
    int status = 0;
    if (pid < 0 || ::waitpid (pid, &status, 0) != pid)
        return outcome;

    outcome.exited = WIFEXITED (status);
    outcome.exitCode = outcome.exited ? WEXITSTATUS (status) : -1;
    outcome.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    return outcome;
}
} // namespace testing_support
