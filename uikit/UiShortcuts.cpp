/*
 * Keeps the shortcut preference in a two-byte flag file per product and spreads a change to the
 * other open editors. initialiseForEditor reads the file into the processor's state first and then
 * subscribes the editor. Each Subscription joins a process-wide Registry. broadcastShortcutsFlag
 * walks that registry, stores the new value in each matching state and calls that editor's
 * callback. The registry moves every running walk's cursor back when an entry leaves, so a
 * callback may end subscriptions in the middle of a walk.
 */
#include "UiShortcuts.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kexUiShortcuts
{
namespace
{
// initialiseForEditor uses this name both for the flag file and as the subscription's product, so
// a broadcast reaches these editors only with this same string.
const char* const productOfThisPlugin = "tramlo";

// The subscriptions in the order they joined. A subscription may leave while
// a broadcast runs over the list (its callback may close an editor): the
// running walk then carries on with the next one and never visits the one
// that left.
class Registry
{
public:
    void add (Subscription* s)
    {
        // Adding a subscription that is already listed does nothing, so it is never visited twice
        // in one walk.
        if (std::find (items.begin(), items.end(), s) == items.end())
            items.push_back (s);
    }

    void remove (Subscription* s)
    {
        const auto it = std::find (items.begin(), items.end(), s);
        if (it == items.end())
            return;
        // The index is taken before the erase, which invalidates the iterator.
        const auto index = static_cast<std::ptrdiff_t> (it - items.begin());
        items.erase (it);
        // A walk standing at 2 that removes entry 2 drops to 1; its ++ then visits the former
        // entry 3. Removing entry 3 leaves the cursor alone.
        for (auto* cursor : cursors)
            if (index <= *cursor)
                --*cursor;
    }

    template <typename Visit>
    void forEach (Visit&& visit)
    {
        std::ptrdiff_t cursor = 0;
        // Every walk registers its own cursor, so a broadcast started from inside a callback is
        // adjusted as well.
        cursors.push_back (&cursor);
        struct Leave
        {
            std::vector<std::ptrdiff_t*>& list;
            std::ptrdiff_t* mine;
            // Takes the cursor out of the list even if a visit throws, so the list never points at
            // a finished walk's stack variable.
            ~Leave() { list.erase (std::find (list.begin(), list.end(), mine)); }
        } leave { cursors, &cursor };

        // The size is read again at each step, so an entry added during the walk is visited too.
        for (; cursor < static_cast<std::ptrdiff_t> (items.size()); ++cursor)
            visit (*items[static_cast<std::size_t> (cursor)]);
    }

    int size() const noexcept { return static_cast<int> (items.size()); }

private:
    std::vector<Subscription*> items;
    std::vector<std::ptrdiff_t*> cursors;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}
} // namespace

juce::File shortcutsSettingsFile (const juce::String& productName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Rescale-" + productName + "-Shortcuts";
    options.filenameSuffix = "pref";
    options.folderName = "Kestrix";
    options.osxLibrarySubFolder = "Application Support";
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options.getDefaultFile();
}

bool readShortcutsFlag (ShortcutState& state, const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    char bytes[3] = {};
    const auto count = in.read (bytes, 3);
    // Up to three bytes are read so that a longer file gives a count of 3 and is rejected, just
    // like an empty one.
    if (count != 2 || bytes[1] != '\n' || (bytes[0] != '0' && bytes[0] != '1'))
        return false;

    // "1\n" stores 2 + 1 = 3 and "0\n" stores 2.
    state.store (static_cast<std::uint8_t> (knownBit + (bytes[0] == '1' ? enabledBit : 0)));
    return true;
}

bool readShortcutsFlag (ShortcutState& state, const juce::String& productName)
{
    return readShortcutsFlag (state, shortcutsSettingsFile (productName));
}

bool writeShortcutsFlag (ShortcutState& state, const juce::File& file, bool enabled)
{
    state.store (static_cast<std::uint8_t> (knownBit + (enabled ? enabledBit : 0)));

    if (! file.getParentDirectory().createDirectory())
        return false;

    // The flag is written to a temporary file beside the target, and the target is replaced only
    // after the stream has been closed at the end of the inner block.
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return false;
        out.write (enabled ? "1\n" : "0\n", 2);
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

Subscription::~Subscription()
{
    unsubscribe();
}

void Subscription::subscribe (ShortcutState& stateToUpdate, const juce::String& product, int wrapper, std::function<void()> callback)
{
    // The standalone wrapper returns here and leaves any earlier subscription as it was.
    if (wrapper == standaloneWrapperType)
        return;

    if (state != nullptr)
        registry().remove (this);

    productName = product;
    wrapperType = wrapper;
    onChange = std::move (callback);
    state = &stateToUpdate;
    registry().add (this);
}

void Subscription::unsubscribe()
{
    if (state == nullptr)
        return;
    registry().remove (this);
    state = nullptr;
    onChange = nullptr;
}

void initialiseForEditor (const juce::AudioProcessor& processor, ShortcutState& processorState,
                          Subscription& subscription, std::function<void()> onChange)
{
    readShortcutsFlag (processorState, juce::String (productOfThisPlugin));
    subscription.subscribe (processorState, productOfThisPlugin, static_cast<int> (processor.wrapperType), std::move (onChange));
}

void broadcastShortcutsFlag (const ShortcutState* sourceState, const juce::String& productName, int wrapperType, bool enabled)
{
    registry().forEach ([&] (Subscription& s)
    {
        // Skips left subscriptions, the source editor and every other product or wrapper type.
        if (s.state == nullptr || s.state == sourceState || s.productName != productName || s.wrapperType != wrapperType)
            return;
        s.state->store (static_cast<std::uint8_t> (knownBit + (enabled ? enabledBit : 0)));
        // A copy: the callback may close its own editor and so end the subscription.
        if (auto callback = s.onChange)
            callback();
    });
}

int numSubscriptions()
{
    return registry().size();
}
} // namespace kexUiShortcuts
