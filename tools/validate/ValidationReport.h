// The result sheet the two validators print: one line per check (PASS or FAIL
// with a reason), notes and skips that are not counted, and a closing tally.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace tramlo::validate
{
namespace detail
{
inline char phase[160] = "start-up";

inline void writeText (const char* text) { [[maybe_unused]] auto n = ::write (1, text, std::strlen (text)); }

// A crash inside the plug-in ends the process; say in which group it happened.
extern "C" inline void reportCrash (int signalNumber)
{
    char number[16] = {};
    int n = signalNumber, i = 14;
    do
        number[i--] = (char) ('0' + n % 10);
    while ((n /= 10) > 0 && i >= 0);
    writeText ("FAIL ");
    writeText (phase);
    writeText (": crashed with signal ");
    writeText (number + i + 1);
    writeText ("\n");
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}
} // namespace detail

class Report
{
public:
    Report()
    {
        for (const int s : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
            std::signal (s, detail::reportCrash);
    }

    // Names the group of checks now running (reported if the process crashes).
    void begin (const std::string& group)
    {
        std::fflush (stdout);
        std::strncpy (detail::phase, group.c_str(), sizeof (detail::phase) - 1);
    }

    // Records one check; returns ok so callers can chain on the outcome.
    bool check (const std::string& name, bool ok, const std::string& reason = {})
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (ok)
        {
            ++passed;
            std::printf ("PASS %s\n", name.c_str());
        }
        else
        {
            ++failed;
            std::printf ("FAIL %s: %s\n", name.c_str(), reason.empty() ? "check failed" : reason.c_str());
        }
        std::fflush (stdout);
        return ok;
    }

    bool pass (const std::string& name) { return check (name, true); }
    bool fail (const std::string& name, const std::string& reason) { return check (name, false, reason); }

    // Information that is not a check (what the plug-in reported, a choice it made).
    void note (const std::string& name, const std::string& text)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::printf ("NOTE %s: %s\n", name.c_str(), text.c_str());
        std::fflush (stdout);
    }

    // A check that could not run here (for instance no display).
    void skip (const std::string& name, const std::string& why)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::printf ("SKIP %s: %s\n", name.c_str(), why.c_str());
        std::fflush (stdout);
    }

    int numPassed() const { return passed.load(); }
    int numFailed() const { return failed.load(); }

    // Prints the tally and returns the process exit code.
    int finish()
    {
        std::printf ("%d passed, %d failed\n", passed.load(), failed.load());
        std::fflush (stdout);
        return failed.load() == 0 && passed.load() > 0 ? 0 : 1;
    }

private:
    std::mutex mutex;
    std::atomic<int> passed { 0 }, failed { 0 };
};

// Collects the reasons of a multi-part check: the first few problems are kept.
class Problems
{
public:
    template <typename... Parts>
    void add (const Parts&... parts)
    {
        ++count;
        if (count > maxKept)
            return;
        std::ostringstream s;
        (s << ... << parts);
        if (! text.empty())
            text += "; ";
        text += s.str();
    }

    bool empty() const { return count == 0; }

    std::string str() const
    {
        if (count <= maxKept)
            return text;
        return text + "; and " + std::to_string (count - maxKept) + " more";
    }

private:
    static constexpr int maxKept = 4;
    int count = 0;
    std::string text;
};
} // namespace tramlo::validate
