// tramlo-bench's user-IR section: how long a folder of user IRs takes to load
// into a cab slot, and how long a prepared processor takes from the request
// for a 3 s user IR until both cab 1 convolvers play it. Each against a
// baseline measured in the same run: what plain JUCE needs for the same files.
#pragma once

#include <string>

namespace bench
{
struct UserIrLoadingOptions
{
    int libraryFiles = 512;  // files in the generated library folder
    int libraryRounds = 5;   // timed loads of the folder, alternating with the baseline
    int installRuns = 5;     // timed installs of the 3 s IR, alternating with the baseline
};

// Writes its WAV files in a folder under HOME, measures, prints its lines and
// removes the folder. False, with a message in error, when the harness itself
// cannot run (a file that cannot be written, a load that never completes).
// Call on the message thread.
bool runUserIrLoading (const UserIrLoadingOptions& options, std::string& error);
} // namespace bench
