// One cab slot's user IR library: an immutable list of loaded IRs, published
// and replaced whole.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

namespace CabCore
{
struct UserIRBank
{
    // One loaded user IR. Moved, never copied.
    struct IR
    {
        IR() = default;
        IR (IR&&) = default;
        IR& operator= (IR&&) = default;
        IR (const IR&) = delete;
        IR& operator= (const IR&) = delete;

        juce::AudioBuffer<float> samples;  // one channel; stereo files are averaged
        double sampleRate = 44100.0;
        juce::String name;                 // file name without extension
        juce::String path;                 // the full path handed to the reader
    };

    using List = std::vector<IR>;
    using Snapshot = std::shared_ptr<const List>;

    // A slot's bank record: the published list and a version bumped after every
    // store, so a reader that sees a new version finds the new list.
    struct Record
    {
        Snapshot list = std::make_shared<const List>();
        std::atomic<int> bankVersion { 0 };

        // The IR last prepared for playing from this record (see
        // prepareUserIr), kept so that every engine of the cab shares one
        // preparation. It names the list it came from without keeping it
        // alive. Guarded by preparedLock; never touched by the audio thread.
        struct Prepared
        {
            std::weak_ptr<const List> list;
            int index = 0;
            std::shared_ptr<const juce::AudioBuffer<float>> samples;
            double sampleRate = 0.0;
        };
        mutable juce::CriticalSection preparedLock;
        mutable Prepared prepared;
    };
};

// Resets a record to a new empty list at version 0.
void makeEmptyBank (UserIRBank::Record& record);

// Forgets the record's prepared IR.
void forgetPreparedIr (const UserIRBank::Record& record);

// Any thread; the snapshot keeps its list alive for as long as it is held.
UserIRBank::Snapshot loadBank (const UserIRBank::Record& record);

// The owner only: publishes a new list, then bumps the version.
void storeBank (UserIRBank::Record& record, UserIRBank::List&& irs);

juce::StringArray irNamesOf (const UserIRBank::Record& record);
juce::StringArray irPathsOf (const UserIRBank::Record& record);
} // namespace CabCore
