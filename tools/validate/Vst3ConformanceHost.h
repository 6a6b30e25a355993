// The host side of the raw VST3 conformance checker: the objects a host hands to
// a plug-in (application context, component handler, parameter changes, event
// lists, streams, messages). They are owned by the checker, never deleted
// through release(), and count the references the plug-in holds so that the
// checker can see leaks and over-releases.
#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstattributes.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstpluginterfacesupport.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tramlo::vst3check
{
using namespace Steinberg;

std::string toUtf8 (const Vst::TChar* text, size_t maxChars = 128);
std::u16string toUtf16 (const std::string& text);
void copyToString128 (const std::string& text, Vst::String128 out);
bool sameIid (const TUID a, const TUID b);

// Reference counting of an object the checker owns: the count is the number
// of references the plug-in holds; a release below zero is recorded.
class HostRefCount
{
public:
    int references() const noexcept { return refs.load(); }
    bool wasOverReleased() const noexcept { return overReleased.load(); }

protected:
    uint32 addHostRef() noexcept { return (uint32) ++refs; }
    uint32 releaseHostRef() noexcept
    {
        const int r = --refs;
        if (r < 0)
            overReleased = true;
        return (uint32) std::max (r, 0);
    }

private:
    std::atomic<int> refs { 0 };
    std::atomic<bool> overReleased { false };
};

#define TRAMLO_HOST_REFCOUNT_METHODS                                           \
    uint32 PLUGIN_API addRef() override { return addHostRef(); }               \
    uint32 PLUGIN_API release() override { return releaseHostRef(); }

//==============================================================================
// An attribute list and a message, allocated by the plug-in through the host
// context; these delete themselves on the last release. The live count lets the
// checker see messages the plug-in never released.
class AttributeList final : public Vst::IAttributeList
{
public:
    AttributeList();
    ~AttributeList();
    static int live();

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return (uint32) ++refs; }
    uint32 PLUGIN_API release() override;

    tresult PLUGIN_API setInt (AttrID id, int64 value) override;
    tresult PLUGIN_API getInt (AttrID id, int64& value) override;
    tresult PLUGIN_API setFloat (AttrID id, double value) override;
    tresult PLUGIN_API getFloat (AttrID id, double& value) override;
    tresult PLUGIN_API setString (AttrID id, const Vst::TChar* string) override;
    tresult PLUGIN_API getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes) override;
    tresult PLUGIN_API setBinary (AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult PLUGIN_API getBinary (AttrID id, const void*& data, uint32& sizeInBytes) override;

private:
    std::atomic<int> refs { 1 };
    std::mutex lock;
    std::map<std::string, int64> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::u16string> strings;
    std::map<std::string, std::vector<char>> binaries;
};

class Message final : public Vst::IMessage
{
public:
    Message();
    ~Message();
    static int live();

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return (uint32) ++refs; }
    uint32 PLUGIN_API release() override;

    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    void PLUGIN_API setMessageID (FIDString newId) override { id = newId != nullptr ? newId : ""; }
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

private:
    std::atomic<int> refs { 1 };
    std::string id;
    AttributeList* attributes;
};

//==============================================================================
class HostApplication final : public Vst::IHostApplication, public Vst::IPlugInterfaceSupport, public HostRefCount
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    TRAMLO_HOST_REFCOUNT_METHODS

    tresult PLUGIN_API getName (Vst::String128 name) override;
    tresult PLUGIN_API createInstance (TUID cid, TUID iid, void** obj) override;
    tresult PLUGIN_API isPlugInterfaceSupported (const TUID iid) override;
};

// Counts what the controller reports; callable from any thread.
class ComponentHandler final : public Vst::IComponentHandler, public HostRefCount
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    TRAMLO_HOST_REFCOUNT_METHODS

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override;
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override;
    tresult PLUGIN_API endEdit (Vst::ParamID id) override;
    tresult PLUGIN_API restartComponent (int32 flags) override;

    // The ids the plug-in may report; an edit of any other id is a fault.
    void setKnownIds (const std::set<Vst::ParamID>& ids);
    std::string problems() const;
    int numPerformEdits() const { return performEdits.load(); }
    int numRestarts() const { return restarts.load(); }

private:
    mutable std::mutex lock;
    std::set<Vst::ParamID> knownIds;
    std::vector<std::string> faults;
    std::atomic<int> performEdits { 0 }, restarts { 0 };
};

//==============================================================================
class ParamValueQueue final : public Vst::IParamValueQueue, public HostRefCount
{
public:
    explicit ParamValueQueue (Vst::ParamID id) : paramId (id) { points.reserve (64); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    TRAMLO_HOST_REFCOUNT_METHODS

    Vst::ParamID PLUGIN_API getParameterId() override { return paramId; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override;

    struct Point
    {
        int32 offset;
        Vst::ParamValue value;
    };
    const std::vector<Point>& getPoints() const { return points; }

private:
    Vst::ParamID paramId;
    std::vector<Point> points;
};

class ParameterChanges final : public Vst::IParameterChanges, public HostRefCount
{
public:
    ParameterChanges() { queues.reserve (64); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    TRAMLO_HOST_REFCOUNT_METHODS

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override;

    // Host-side helpers: a point in the queue of a parameter (created on demand).
    void add (Vst::ParamID id, int32 offset, Vst::ParamValue value);
    void clear() { queues.clear(); }
    const ParamValueQueue* find (Vst::ParamID id) const;
    // References the plug-in still holds on this object and its queues.
    int heldReferences() const;
    bool anyOverReleased() const;

private:
    std::vector<std::unique_ptr<ParamValueQueue>> queues;
};

class EventList final : public Vst::IEventList, public HostRefCount
{
public:
    EventList() { events.reserve (128); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    TRAMLO_HOST_REFCOUNT_METHODS

    int32 PLUGIN_API getEventCount() override { return (int32) events.size(); }
    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override;
    tresult PLUGIN_API addEvent (Vst::Event& e) override;
    void clear() { events.clear(); }

private:
    std::vector<Vst::Event> events;
};

// A growable memory stream with a size, as hosts hand out for state.
class MemoryStream final : public IBStream, public ISizeableStream, public HostRefCount
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<char> initial) : data (std::move (initial)) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    TRAMLO_HOST_REFCOUNT_METHODS

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell (int64* pos) override;
    tresult PLUGIN_API getStreamSize (int64& size) override;
    tresult PLUGIN_API setStreamSize (int64 size) override;

    const std::vector<char>& bytes() const { return data; }
    void rewind() { position = 0; }

private:
    std::vector<char> data;
    int64 position = 0;
};
} // namespace tramlo::vst3check
