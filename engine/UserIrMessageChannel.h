// A private VST3 interface through which a host program that loads tramlo
// takes the user-IR messages the plug-in has queued for its editor (a state
// or a preset naming an IR file this computer does not have, say). The
// plug-in itself never writes them anywhere: its editor shows them, or a host
// that knows this interface takes them. The plug-in's component (the object
// that answers IComponent) answers queryInterface for iid; the tool includes
// this header too.
#pragma once

#include <pluginterfaces/base/funknown.h>

namespace tramlo
{
class IUserIrMessages : public Steinberg::FUnknown
{
public:
    // Takes the queued messages as the editor does: joined with a blank line
    // between two, as UTF-8 with a terminating zero, and the queue emptied.
    // Returns the text's size in bytes without the zero (0: none queued).
    // When capacity is not larger than that size, nothing is written or taken:
    // ask again with a buffer of at least the size plus one. Any thread.
    virtual Steinberg::int32 PLUGIN_API takeUserIrMessages (Steinberg::char8* utf8, Steinberg::int32 capacity) = 0;

    // The interface's id, for queryInterface.
    static constexpr Steinberg::TUID iid = INLINE_UID (0xC3FAAA27, 0xA9C24FA6, 0x986FD6C9, 0x1B40F93A);
};
} // namespace tramlo
