// tramlo-bench's call-pattern section. What the plug-in's audio thread costs
// when a host's calls are not all of one size (a few split in two, as hosts do
// at loop points and automation points, or sizes at random), each against the
// same host's steady calls measured in the same run, with how often the cab
// engines took a new head; and what an offline render costs, its engines built
// on the calling thread, against the same render in real time.
#pragma once

#include <string>

namespace bench
{
struct CallPatternOptions
{
    double seconds = 30.0;         // audio per host, from its prepare on
    double offlineSeconds = 10.0;  // audio per render
    int rounds = 10;               // the hosts take turns in this many rounds
};

// The target the section measures: split calls cost at most 1.10 x steady ones.
struct CallPatternTarget
{
    bool pass = false;
    std::string text;
};

// Prints its tables and fills in the target. False, with a message in error,
// when the harness itself cannot run. Call on the message thread.
bool runCallPatterns (const CallPatternOptions& options, CallPatternTarget& target, std::string& error);
} // namespace bench
