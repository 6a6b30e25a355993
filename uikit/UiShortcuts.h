// The keyboard-shortcut preference shared by every instance of the plug-in: a
// two-byte flag file ("1\n" or "0\n") read when an editor opens, and a
// process-wide registry through which a change reaches every other open
// editor of the same product and wrapper type at once. Message thread only.
//
// The shortcut state is the processor's small atomic word: bit 0 = shortcuts
// enabled, bit 1 = the preference is known. This code only writes 2 or 3.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace kexUiShortcuts
{
using ShortcutState = std::atomic<std::uint8_t>;

inline constexpr std::uint8_t knownBit = 2;
inline constexpr std::uint8_t enabledBit = 1;
inline constexpr int standaloneWrapperType = 6; // the framework's wrapperType_Standalone

// The flag file of this product (beside the size settings file).
juce::File shortcutsSettingsFile (const juce::String& productName);

// Reads the flag file; on exactly "0\n" or "1\n" sets the state to 2 or 3 and
// returns true. Anything else leaves the state alone and returns false.
bool readShortcutsFlag (ShortcutState& state, const juce::String& productName);
bool readShortcutsFlag (ShortcutState& state, const juce::File& file);

// Sets the state to 2 + enabled whatever happens, then writes the flag file
// through a temporary file beside it. True only when the file was replaced.
bool writeShortcutsFlag (ShortcutState& state, const juce::File& file, bool enabled);

class Subscription
{
public:
    Subscription() = default;
    ~Subscription();

    // Joins the broadcast (the standalone application never does).
    void subscribe (ShortcutState& state, const juce::String& productName, int wrapperType, std::function<void()> onChange);
    void unsubscribe();

    bool isSubscribed() const noexcept { return state != nullptr; }

private:
    friend void broadcastShortcutsFlag (const ShortcutState*, const juce::String&, int, bool);

    ShortcutState* state = nullptr;
    juce::String productName;
    int wrapperType = 0;
    std::function<void()> onChange;

    Subscription (const Subscription&) = delete;
    Subscription& operator= (const Subscription&) = delete;
};

// Reads the flag file into the processor's state and subscribes the editor,
// for the product "tramlo".
void initialiseForEditor (const juce::AudioProcessor& processor, ShortcutState& processorState,
                          Subscription& subscription, std::function<void()> onChange);

// Sets every other subscribed editor of this product and wrapper type to the
// new preference and calls its callback; the source's own subscription (the
// one holding sourceState) is skipped.
void broadcastShortcutsFlag (const ShortcutState* sourceState, const juce::String& productName, int wrapperType, bool enabled);

// The number of live subscriptions in this process.
int numSubscriptions();
} // namespace kexUiShortcuts
