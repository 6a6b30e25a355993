// The physical state of the keyboard's modifier keys and the mouse buttons,
// read at the moment of asking rather than from the last input event. The
// system's reading can be replaced, so tests decide what is "held".
#pragma once

#include <functional>

namespace Kestrix::ui
{
struct PhysicalInputState
{
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool leftWindowsKey = false;  // on Linux: the left Super key
    bool rightWindowsKey = false; // on Linux: the right Super key
    bool leftButton = false;
    bool rightButton = false;
    bool middleButton = false;
};

class PhysicalInput
{
public:
    using Provider = std::function<PhysicalInputState()>;

    // The state right now: the installed provider's answer, else the system's.
    static PhysicalInputState now();

    // What the operating system reports, whatever provider is installed.
    static PhysicalInputState fromSystem();

    // Installs a provider for as long as the object lives (message thread).
    class ScopedProvider
    {
    public:
        explicit ScopedProvider (Provider provider);
        ~ScopedProvider();
        ScopedProvider (const ScopedProvider&) = delete;
        ScopedProvider& operator= (const ScopedProvider&) = delete;

    private:
        Provider previous;
    };

private:
    static Provider& installed();
};
} // namespace Kestrix::ui
