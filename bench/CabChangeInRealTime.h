// tramlo-bench's cab-change section. A host calls 64 samples at 48 kHz paced
// in real time on an audio thread of its own while the message thread serves
// the plug-in every 16 ms; cab 1 plays a user IR of the longest length the
// plug-in takes (3 s), cab 2 its factory cab, blend 50, room 30; cab 1's
// selector moves to another such IR early in the run (while the input plays,
// or in a pause of it), and thousands of calls follow. Every call is timed on the audio thread's own CPU clock (and the
// wall clock, with its page faults and how many convolvers took their largest
// FFTs in it): the worst call against its real-time budget and against the
// same run's median, and the same host without the change, in the same run.
#pragma once

#include <string>

namespace bench
{
struct CabChangeOptions
{
    int runs = 3;              // rounds of three hosts: no change, a change while playing, one in a pause
    double seconds = 10.6;     // audio per run (paced: this long in wall time)
    int changeAtCall = 1000;   // the call at which cab 1's selector moves
};

// The target: the worst call of every run with a change stays under half its
// budget, on the audio thread's CPU clock, and no call holds the largest FFTs
// of two convolvers.
struct CabChangeTarget
{
    bool pass = false;
    std::string text;
};

// Prints its table and fills in the target. False, with a message in error,
// when the harness itself cannot run. Call on the message thread.
bool runCabChangeInRealTime (const CabChangeOptions& options, CabChangeTarget& target, std::string& error);
} // namespace bench
