// The plug-in's side of the user-IR message interface: its VST3 component
// hands a host program an object that takes the messages from the processor's
// user-IR libraries, as the editor takes them.
#include "UserIrMessageChannel.h"

#include "content/UserCabLibraries.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace
{
// One per query; it goes with the host's last release. The host releases it
// before it lets the plug-in go, as it does every interface of the plug-in's.
class UserIrMessageSource final : public tramlo::IUserIrMessages
{
public:
    explicit UserIrMessageSource (UserCabLibraries& librariesToUse) : libraries (librariesToUse) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual (iid, Steinberg::FUnknown_iid) || iidEqual (iid, tramlo::IUserIrMessages::iid))
        {
            addRef();
            *obj = static_cast<tramlo::IUserIrMessages*> (this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }

    Steinberg::uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    Steinberg::int32 PLUGIN_API takeUserIrMessages (Steinberg::char8* utf8, Steinberg::int32 capacity) override
    {
        // Measured and taken under one hold of the (re-entrant) lock, so the
        // text copied is the text measured.
        const juce::ScopedLock lock (libraries.lock);
        const auto bytes = libraries.pendingMessages.joinIntoString ("\n\n").getNumBytesAsUTF8();
        if (utf8 != nullptr && capacity > 0 && bytes < (size_t) capacity)
            std::memcpy (utf8, libraries.takePendingMessages().toRawUTF8(), bytes + 1);
        return (Steinberg::int32) std::min (bytes, (size_t) std::numeric_limits<Steinberg::int32>::max() - 1);
    }

private:
    std::atomic<Steinberg::uint32> references { 1 };
    UserCabLibraries& libraries;
};
} // namespace

int32_t TramloAudioProcessor::queryIAudioProcessor (const Steinberg::TUID iid, void** obj)
{
    if (Steinberg::FUnknownPrivate::iidEqual (iid, tramlo::IUserIrMessages::iid))
    {
        *obj = static_cast<tramlo::IUserIrMessages*> (new UserIrMessageSource (getUserCabLibraries()));
        return Steinberg::kResultOk;
    }
    return juce::VST3ClientExtensions::queryIAudioProcessor (iid, obj);
}
