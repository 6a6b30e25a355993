/*
 * Provides the host-side VST3 objects a plug-in talks to during a check, plus UTF-16/UTF-8
 * conversion helpers used for names and strings. HostApplication::createInstance is the only place
 * that creates Message and AttributeList objects. Those objects delete themselves on their last
 * release, and the shared atomic live counters record how many are still alive. ComponentHandler
 * records every questionable edit or restart as a text entry in faults, under a mutex, so plug-in
 * threads can report at the same time. ParameterChanges, its ParamValueQueues, EventList and
 * MemoryStream count references through HostRefCount instead of deleting themselves, so the
 * checker can compare counts after each call.
 */
#include "Vst3ConformanceHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace tramlo::vst3check
{
// Reads at most maxChars UTF-16 units and stops early at a zero unit. A surrogate pair is joined
// only when its low half also lies within maxChars. A lone surrogate is emitted as a three-byte
// sequence.
std::string toUtf8 (const Vst::TChar* text, size_t maxChars)
{
    std::string out;
    if (text == nullptr)
        return out;

    for (size_t i = 0; i < maxChars && text[i] != 0; ++i)
    {
        // Casting through uint16_t keeps the value in 0..0xffff whatever the signedness or width
        // of TChar.
        uint32_t c = (uint16_t) text[i];
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < maxChars)
        {
            const uint32_t low = (uint16_t) text[i + 1];
            if (low >= 0xdc00 && low < 0xe000)
            {
                // Example: high 0xd83d and low 0xde00 give 0x10000 + (0x3d << 10) + 0x200 =
                // 0x1f600. The extra ++i skips the consumed low unit.
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                ++i;
            }
        }

        // Example: c = 0xe9 takes the two-byte branch: 0xc0 | (0xe9 >> 6) = 0xc3, then 0x80 | 0x29
        // = 0xa9.
        if (c < 0x80)
            out += (char) c;
        else if (c < 0x800)
        {
            out += (char) (0xc0 | (c >> 6));
            out += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += (char) (0xe0 | (c >> 12));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (c >> 18));
            out += (char) (0x80 | ((c >> 12) & 0x3f));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
    }
    return out;
}

std::u16string toUtf16 (const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();)
    {
        const auto b = (unsigned char) text[i];
        uint32_t c = b;
        size_t extra = 0;
        // Example: bytes f0 9f 98 80 start with c = 0 and extra = 3. They accumulate to (0x1f <<
        // 12) | (0x18 << 6) | 0 = 0x1f600.
        if (b >= 0xf0) { c = b & 0x07; extra = 3; }
        else if (b >= 0xe0) { c = b & 0x0f; extra = 2; }
        else if (b >= 0xc0) { c = b & 0x1f; extra = 1; }
        ++i;
        for (size_t k = 0; k < extra && i < text.size(); ++k, ++i)
            c = (c << 6) | ((unsigned char) text[i] & 0x3f);

        // Code points above the BMP become a surrogate pair. For 0x1f600, c - 0x10000 = 0xf600
        // gives 0xd83d and 0xde00.
        if (c >= 0x10000)
        {
            c -= 0x10000;
            out += (char16_t) (0xd800 + (c >> 10));
            out += (char16_t) (0xdc00 + (c & 0x3ff));
        }
        else
            out += (char16_t) c;
    }
    return out;
}

void copyToString128 (const std::string& text, Vst::String128 out)
{
    const auto wide = toUtf16 (text);
    // A String128 holds 128 TChars, so at most 127 are copied and the last slot stays free for the
    // terminator.
    const size_t n = std::min<size_t> (wide.size(), 127);
    for (size_t i = 0; i < n; ++i)
        out[i] = (Vst::TChar) wide[i];
    out[n] = 0;
}

// Compares all sizeof (TUID) bytes of the two ids.
bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

namespace
{
// Shorthand used by every queryInterface below to test a requested id against an interface's
// static iid.
template <typename Interface>
bool is (const TUID iid)
{
    return FUnknownPrivate::iidEqual (iid, Interface::iid);
}

// One counter per type, shared by all instances and atomic, because messages may be created and
// released on any plug-in thread.
std::atomic<int> liveAttributeLists { 0 }, liveMessages { 0 };
} // namespace

//==============================================================================
AttributeList::AttributeList() { ++liveAttributeLists; }
AttributeList::~AttributeList() { --liveAttributeLists; }
int AttributeList::live() { return liveAttributeLists.load(); }

// The reference is added before the pointer is handed out, so the caller owns one and must release
// it. Any other id yields a null pointer and kNoInterface.
tresult PLUGIN_API AttributeList::queryInterface (const TUID iid, void** obj)
{
    if (is<FUnknown> (iid) || is<Vst::IAttributeList> (iid))
    {
        addRef();
        *obj = static_cast<Vst::IAttributeList*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API AttributeList::release()
{
    // refs starts at 1, so a fresh list is deleted by a single release. The returned count is
    // clamped so it never wraps to a huge unsigned value.
    const int r = --refs;
    if (r == 0)
        delete this;
    return (uint32) std::max (r, 0);
}

tresult PLUGIN_API AttributeList::setInt (AttrID id, int64 value)
{
    if (id == nullptr)
        return kInvalidArgument;
    const std::lock_guard<std::mutex> l (lock);
    ints[id] = value;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getInt (AttrID id, int64& value)
{
    const std::lock_guard<std::mutex> l (lock);
    // The AttrID is copied into a std::string key, so lookups match by text, not by pointer
    // identity.
    if (id == nullptr || ints.count (id) == 0)
        return kResultFalse;
    value = ints[id];
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setFloat (AttrID id, double value)
{
    if (id == nullptr)
        return kInvalidArgument;
    const std::lock_guard<std::mutex> l (lock);
    floats[id] = value;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getFloat (AttrID id, double& value)
{
    const std::lock_guard<std::mutex> l (lock);
    if (id == nullptr || floats.count (id) == 0)
        return kResultFalse;
    value = floats[id];
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setString (AttrID id, const Vst::TChar* string)
{
    if (id == nullptr || string == nullptr)
        return kInvalidArgument;
    std::u16string s;
    // The text is copied up to its terminator, so the caller's buffer need not outlive the call.
    for (auto* p = string; *p != 0; ++p)
        s += (char16_t) *p;
    const std::lock_guard<std::mutex> l (lock);
    strings[id] = s;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes)
{
    const std::lock_guard<std::mutex> l (lock);
    // Rejecting sizes below one TChar guarantees capacity is at least 1, so capacity - 1 cannot
    // underflow.
    if (id == nullptr || string == nullptr || strings.count (id) == 0 || sizeInBytes < sizeof (Vst::TChar))
        return kResultFalse;
    const auto& s = strings[id];
    // Example: sizeInBytes 10 gives a capacity of 5 TChars. At most 4 characters are copied, then
    // the terminator.
    const size_t capacity = sizeInBytes / sizeof (Vst::TChar);
    const size_t n = std::min (s.size(), capacity - 1);
    for (size_t i = 0; i < n; ++i)
        string[i] = (Vst::TChar) s[i];
    string[n] = 0;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setBinary (AttrID id, const void* data, uint32 sizeInBytes)
{
    if (id == nullptr || (data == nullptr && sizeInBytes > 0))
        return kInvalidArgument;
    const std::lock_guard<std::mutex> l (lock);
    auto& b = binaries[id];
    // Overwrites any earlier value for the id. A zero size stores an empty vector even when data
    // is null.
    b.assign ((const char*) data, (const char*) data + sizeInBytes);
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getBinary (AttrID id, const void*& data, uint32& sizeInBytes)
{
    const std::lock_guard<std::mutex> l (lock);
    if (id == nullptr || binaries.count (id) == 0)
        return kResultFalse;
    const auto& b = binaries[id];
    // The returned pointer refers to the stored vector. It stays valid only until this id is set
    // again or the list is destroyed.
    data = b.data();
    sizeInBytes = (uint32) b.size();
    return kResultOk;
}

// The message holds the attribute list's initial reference and drops it in its destructor. The
// list outlives the message only if the plug-in still holds its own reference.
Message::Message() : attributes (new AttributeList()) { ++liveMessages; }
Message::~Message()
{
    attributes->release();
    --liveMessages;
}
int Message::live() { return liveMessages.load(); }

tresult PLUGIN_API Message::queryInterface (const TUID iid, void** obj)
{
    if (is<FUnknown> (iid) || is<Vst::IMessage> (iid))
    {
        addRef();
        *obj = static_cast<Vst::IMessage*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Message::release()
{
    const int r = --refs;
    if (r == 0)
        delete this;
    return (uint32) std::max (r, 0);
}

//==============================================================================
tresult PLUGIN_API HostApplication::queryInterface (const TUID iid, void** obj)
{
    if (is<FUnknown> (iid) || is<Vst::IHostApplication> (iid))
    {
        addRef();
        *obj = static_cast<Vst::IHostApplication*> (this);
        return kResultOk;
    }
    if (is<Vst::IPlugInterfaceSupport> (iid))
    {
        addRef();
        *obj = static_cast<Vst::IPlugInterfaceSupport*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    copyToString128 ("tramlo-vst3-validate", name);
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance (TUID cid, TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;

    // Both cid and iid must name the same interface. Any other combination gives a null pointer
    // and kResultFalse.
    if (FUnknownPrivate::iidEqual (cid, Vst::IMessage::iid) && FUnknownPrivate::iidEqual (iid, Vst::IMessage::iid))
    {
        *obj = static_cast<Vst::IMessage*> (new Message());
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual (cid, Vst::IAttributeList::iid) && FUnknownPrivate::iidEqual (iid, Vst::IAttributeList::iid))
    {
        *obj = static_cast<Vst::IAttributeList*> (new AttributeList());
        return kResultOk;
    }
    *obj = nullptr;
    return kResultFalse;
}

tresult PLUGIN_API HostApplication::isPlugInterfaceSupported (const TUID iid)
{
    // Only these four interfaces are reported as supported. Every other id answers kResultFalse.
    const bool known = is<Vst::IComponent> (iid) || is<Vst::IAudioProcessor> (iid) || is<Vst::IEditController> (iid)
                       || is<Vst::IConnectionPoint> (iid);
    return known ? kResultTrue : kResultFalse;
}

//==============================================================================
tresult PLUGIN_API ComponentHandler::queryInterface (const TUID iid, void** obj)
{
    if (is<FUnknown> (iid) || is<Vst::IComponentHandler> (iid))
    {
        addRef();
        *obj = static_cast<Vst::IComponentHandler*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

void ComponentHandler::setKnownIds (const std::set<Vst::ParamID>& ids)
{
    const std::lock_guard<std::mutex> l (lock);
    knownIds = ids;
}

std::string ComponentHandler::problems() const
{
    const std::lock_guard<std::mutex> l (lock);
    std::string text;
    // Joins at most the first four faults. Example: with six recorded, the text is the first four
    // separated by "; " followed by "; and 2 more".
    for (size_t i = 0; i < faults.size() && i < 4; ++i)
        text += (i > 0 ? "; " : "") + faults[i];
    if (faults.size() > 4)
        text += "; and " + std::to_string (faults.size() - 4) + " more";
    return text;
}

tresult PLUGIN_API ComponentHandler::beginEdit (Vst::ParamID id)
{
    const std::lock_guard<std::mutex> l (lock);
    // An empty set disables the id check, so until setKnownIds is called only the value range in
    // performEdit is checked.
    if (! knownIds.empty() && knownIds.count (id) == 0)
        faults.push_back ("beginEdit for unknown parameter id " + std::to_string (id));
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    // The counter is atomic, so it is bumped outside the lock.
    ++performEdits;
    const std::lock_guard<std::mutex> l (lock);
    if (! knownIds.empty() && knownIds.count (id) == 0)
        faults.push_back ("performEdit for unknown parameter id " + std::to_string (id));
    // The negated comparison also records NaN, which fails both tests.
    if (! (value >= 0.0 && value <= 1.0))
    {
        std::ostringstream s;
        s << "performEdit of id " << id << " with value " << value << " outside 0..1";
        faults.push_back (s.str());
    }
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit (Vst::ParamID id)
{
    const std::lock_guard<std::mutex> l (lock);
    if (! knownIds.empty() && knownIds.count (id) == 0)
        faults.push_back ("endEdit for unknown parameter id " + std::to_string (id));
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent (int32 flags)
{
    ++restarts;
    // Any bit outside this union is recorded, together with the whole flags value in decimal.
    // Known flags alone add nothing beyond the restart count.
    constexpr int32 knownFlags = Vst::kReloadComponent | Vst::kIoChanged | Vst::kParamValuesChanged | Vst::kLatencyChanged
                                 | Vst::kParamTitlesChanged | Vst::kMidiCCAssignmentChanged | Vst::kNoteExpressionChanged
                                 | Vst::kIoTitlesChanged | Vst::kPrefetchableSupportChanged | Vst::kRoutingInfoChanged;
    if ((flags & ~knownFlags) != 0)
    {
        const std::lock_guard<std::mutex> l (lock);
        faults.push_back ("restartComponent with unknown flags " + std::to_string (flags));
    }
    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API ParamValueQueue::queryInterface (const TUID iid, void** obj)
{
    if (is<FUnknown> (iid) || is<Vst::IParamValueQueue> (iid))
    {
        addRef();
        *obj = static_cast<Vst::IParamValueQueue*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API ParamValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    // Out-of-range indices leave the output arguments untouched and return kResultFalse.
    if (index < 0 || index >= (int32) points.size())
        return kResultFalse;
    sampleOffset = points[(size_t) index].offset;
    value = points[(size_t) index].value;
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // Points stay sorted by offset; a point at an existing offset replaces it.
    for (size_t i = 0; i < points.size(); ++i)
    {
        // Example: with offsets 0 and 32, adding 32 replaces the value at index 1. Adding 16
        // instead inserts at index 1 and shifts 32 to index 2.
        if (points[i].offset == sampleOffset)
        {
            points[i].value = value;
            index = (int32) i;
            return kResultTrue;
        }
        if (points[i].offset > sampleOffset)
        {
            points.insert (points.begin() + (long) i, Point { sampleOffset, value });
            index = (int32) i;
            return kResultTrue;
        }
    }
    // Reached when the queue is empty or every existing offset is smaller, so the point is
    // appended last.
    points.push_back ({ sampleOffset, value });
    index = (int32) points.size() - 1;
    return kResultTrue;
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** obj)
{
    if (is<FUnknown> (iid) || is<Vst::IParameterChanges> (iid))
    {
        addRef();
        *obj = static_cast<Vst::IParameterChanges*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    if (index < 0 || index >= (int32) queues.size())
        return nullptr;
    return queues[(size_t) index].get();
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // A linear search keeps one queue per parameter id. A repeated id returns the existing queue
    // and its index.
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->getParameterId() == id)
        {
            index = (int32) i;
            return queues[i].get();
        }
    }
    // The unique_ptr keeps each queue at a fixed address while the vector grows. Pointers given to
    // the plug-in therefore stay valid until clear().
    queues.push_back (std::make_unique<ParamValueQueue> (id));
    index = (int32) queues.size() - 1;
    return queues.back().get();
}

void ParameterChanges::add (Vst::ParamID id, int32 offset, Vst::ParamValue value)
{
    int32 index = 0;
    // The same variable receives the queue index and then the point index. Neither value is used
    // afterwards.
    addParameterData (id, index)->addPoint (offset, value, index);
}

const ParamValueQueue* ParameterChanges::find (Vst::ParamID id) const
{
    for (const auto& q : queues)
        if (q->getParameterId() == id)
            return q.get();
    return nullptr;
}

int ParameterChanges::heldReferences() const
{
    // Sums the references on this object and on every queue. Zero means the plug-in released
    // everything it acquired.
    int held = references();
    for (const auto& q : queues)
        held += q->references();
    return held;
}

bool ParameterChanges::anyOverReleased() const
{
    // Also true if any queue dropped below zero, even when the summed count looks balanced.
    if (wasOverReleased())
        return true;
    for (const auto& q : queues)
        if (q->wasOverReleased())
            return true;
    return false;
}

tresult PLUGIN_API EventList::queryInterface (const TUID iid, void** obj)
{
    if (is<FUnknown> (iid) || is<Vst::IEventList> (iid))
    {
        addRef();
        *obj = static_cast<Vst::IEventList*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API EventList::getEvent (int32 index, Vst::Event& e)
{
    if (index < 0 || index >= (int32) events.size())
        return kResultFalse;
    e = events[(size_t) index];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent (Vst::Event& e)
{
    // The event is copied, so the caller's Event may change after the call.
    events.push_back (e);
    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API MemoryStream::queryInterface (const TUID iid, void** obj)
{
    if (is<FUnknown> (iid) || is<IBStream> (iid))
    {
        addRef();
        *obj = static_cast<IBStream*> (this);
        return kResultOk;
    }
    if (is<ISizeableStream> (iid))
    {
        addRef();
        *obj = static_cast<ISizeableStream*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    // After a seek past the end, position can exceed the size. available is then clamped to 0 and
    // the read succeeds with zero bytes.
    const int64 available = std::max<int64> (0, (int64) data.size() - position);
    const auto n = (int32) std::min<int64> (available, numBytes);
    if (n > 0)
        std::memcpy (buffer, data.data() + position, (size_t) n);
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = n;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    // Writing past the end grows the buffer, and resize zero-fills any gap. Example: size 4,
    // position 10, writing 2 bytes gives size 12 with bytes 4..9 zero.
    if (position + numBytes > (int64) data.size())
        data.resize ((size_t) (position + numBytes));
    if (numBytes > 0)
        std::memcpy (data.data() + position, buffer, (size_t) numBytes);
    position += numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    int64 target = 0;
    switch (mode)
    {
        case kIBSeekSet: target = pos; break;
        case kIBSeekCur: target = position + pos; break;
        case kIBSeekEnd: target = (int64) data.size() + pos; break;
        default: return kInvalidArgument;
    }
    // A negative target is refused and leaves the position unchanged. A target beyond the end is
    // accepted.
    if (target < 0)
        return kResultFalse;
    position = target;
    if (result != nullptr)
        *result = position;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::getStreamSize (int64& size)
{
    size = (int64) data.size();
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::setStreamSize (int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    // The position is not moved. Shrinking below it makes later reads return no bytes until the
    // stream is rewound or seeked.
    data.resize ((size_t) size);
    return kResultOk;
}
} // namespace tramlo::vst3check
