// The processor with user IRs: what a state, a slot switch or a preset carries
// of the user-IR libraries, the fall-back when a file has gone, and ALIGN as
// the editor calls it.
#include "content/IrPreparation.h"
#include "content/PresetManager.h"
#include "content/UserCabLibraries.h"
#include "content/UserIrFiles.h"
#include "engine/Align.h"
#include "engine/CabChannelEngine.h"
#include "engine/PluginProcessor.h"
#include "engine/UserIrMessageChannel.h"

#include "AllocationTrap.h"
#include "IrFileWriter.h"
#include "ProcessorTestSupport.h"
#include "TestSignals.h"
#include "tests/common/WrappedXml.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace
{
// A prepared processor whose user-IR loads are finished by its own timers.
struct Prepared
{
    Prepared()
    {
        p.setPlayConfigDetails (2, 2, 48000.0, 256);
        p.prepareToPlay (48000.0, 256);
    }
    ~Prepared() { p.releaseResources(); }

    bool settle()
    {
        auto& libraries = p.getUserCabLibraries();
        const bool done = pumpMessagesUntil ([&]
        {
            return ! libraries.hasJobs() && libraries.getProgress (1) < 0.0f && libraries.getProgress (2) < 0.0f
                   && p.getChannelEngine (0).selectedUserIr (1) == libraries.getSelectedIndex (1)
                   && p.getChannelEngine (0).selectedUserIr (2) == libraries.getSelectedIndex (2);
        });
        // The processor's poller and timer take their turns after the install.
        pumpTimerRound (50);
        return done;
    }

    TramloAudioProcessor p;
};

// Two decaying IRs with different onsets, so cabs that play them differ.
juce::File irFolder()
{
    const auto folder = makeTestFolder ("irs");
    for (int i = 0; i < 2; ++i)
    {
        IrFileSettings spec;
        spec.samples = 960;
        spec.value = [i] (int, int n) { return n < 10 * i ? 0.0f : (float) std::exp (-(n - 10 * i) / 60.0) * (n % 2 == 0 ? 1.0f : -0.5f); };
        writeIr (folder.getChildFile (i == 0 ? "a.wav" : "b.wav"), spec);
    }
    return folder;
}

juce::MemoryBlock stateOf (TramloAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The USER_CABS element inside one of a host state's stored snapshots.
std::unique_ptr<juce::XmlElement> userCabsIn (const juce::MemoryBlock& state, const char* slot)
{
    juce::MemoryBlock snapshot;
    auto root = xmlOf (state);
    if (root == nullptr || root->getChildByName (slot) == nullptr
        || ! snapshot.fromBase64Encoding (root->getChildByName (slot)->getAllSubText()))
        return {};
    auto tree = xmlOf (snapshot);
    if (tree == nullptr || tree->getChildByName ("USER_CABS") == nullptr)
        return {};
    return std::make_unique<juce::XmlElement> (*tree->getChildByName ("USER_CABS"));
}

// A host state whose CAB 1 plays the user IR `file` (chosen alone, so its
// folder's other IRs come with it) over factory cab 7.
juce::MemoryBlock stateWithUserIrOnCab1 (const juce::File& file)
{
    Prepared source;
    setParam (source.p, "cab1Index", 7.0f);
    source.p.getUserCabLibraries().requestUserLibrary (1, { file.getFullPathName() });
    EXPECT_TRUE (source.settle());
    EXPECT_EQ (source.p.getUserCabLibraries().getSelectedIndex (1), 1);
    return stateOf (source.p);
}

// An instance about to render offline, prepared as a host prepares an
// export (at 48 kHz for calls of 256); a state given is restored before or
// after the prepare.
std::unique_ptr<TramloAudioProcessor> offlineInstance (const juce::MemoryBlock* state = nullptr, bool stateBeforePrepare = false)
{
    auto p = std::make_unique<TramloAudioProcessor>();
    p->setPlayConfigDetails (2, 2, 48000.0, 256);
    p->setNonRealtime (true);
    if (state != nullptr && stateBeforePrepare)
        p->setStateInformation (state->getData(), (int) state->getSize());
    p->prepareToPlay (48000.0, 256);
    if (state != nullptr && ! stateBeforePrepare)
        p->setStateInformation (state->getData(), (int) state->getSize());
    return p;
}

// The same noise through the instance in calls of 256.
juce::AudioBuffer<float> renderInCalls (TramloAudioProcessor& p, int samples)
{
    auto audio = noise (2, samples, 9);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += 256)
    {
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, juce::jmin (256, audio.getNumSamples() - start));
        p.processBlock (view, midi);
    }
    return audio;
}

int differingSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    int differing = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            differing += a.getSample (ch, i) != b.getSample (ch, i) ? 1 : 0;
    return differing;
}

// Holds the user-IR loader just before it opens a file, as an open on a
// network share that stopped answering does, until the test lifts it. A build
// whose calls wait for the open never lets the test get that far: the hold
// then ends after the generous time-out and says so.
struct StalledOpen
{
    StalledOpen()
    {
        current.store (this);
        irFileOpenHook.store (&hold);
    }
    ~StalledOpen()
    {
        irFileOpenHook.store (nullptr);
        current.store (nullptr);
    }

    static void hold (const juce::String&)
    {
        auto* self = current.load();
        self->reached.store (true);
        if (self->timedOut.load())
            return;
        if (! waitUntil ([self] { return self->lifted.load(); }))
            self->timedOut.store (true);
    }

    bool stillHeld() const { return ! lifted.load() && ! timedOut.load(); }

    std::atomic<bool> reached { false }, lifted { false }, timedOut { false };
    static inline std::atomic<StalledOpen*> current { nullptr };
};

// Puts a FIFO in the place of `file` just before the loader opens it.
struct FifoInPlaceOf
{
    explicit FifoInPlaceOf (const juce::File& f) : file (f)
    {
        current.store (this);
        irFileOpenHook.store (&swap);
    }
    ~FifoInPlaceOf()
    {
        irFileOpenHook.store (nullptr);
        current.store (nullptr);
    }

    static void swap (const juce::String& path)
    {
        auto* self = current.load();
        if (path != self->file.getFullPathName())
            return;
        EXPECT_TRUE (self->file.deleteFile());
        EXPECT_EQ (::mkfifo (path.toRawUTF8(), 0600), 0);
        self->swapped.store (true);
    }

    // A loader that waits in open() for a writer is let go: a writer comes
    // and goes, and it reads an empty file.
    void letAWaitingReaderGo() const
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close (fd);
    }

    juce::File file;
    std::atomic<bool> swapped { false };
    static inline std::atomic<FifoInPlaceOf*> current { nullptr };
};

// Every channel of the call was written: it no longer holds the input.
void expectEveryChannelWritten (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input)
{
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        bool changed = false;
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            EXPECT_TRUE (std::isfinite (output.getSample (ch, i)));
            changed = changed || output.getSample (ch, i) != input.getSample (ch, i);
        }
        EXPECT_TRUE (changed) << "channel " << ch;
    }
}
} // namespace

TEST (ProcessorUserCabs, HostStateCarriesTheLibrariesAndTheirBaselines)
{
    const auto folder = irFolder();
    Prepared source;
    source.p.captureSlotBaseline (0);
    source.p.getUserCabLibraries().requestUserLibrary (1, { folder.getChildFile ("b.wav").getFullPathName() });
    ASSERT_TRUE (source.settle());
    EXPECT_EQ (source.p.getUserCabLibraries().getSelectedIndex (1), 2) << "the folder, in natural order";
    EXPECT_TRUE (source.p.isSlotDirty (0)) << "a new user IR differs from the slot's baseline";

    const auto state = stateOf (source.p);
    const auto userCabs = userCabsIn (state, "STATE_A");
    ASSERT_NE (userCabs, nullptr);
    EXPECT_TRUE (userCabs->toString().contains ("b.wav"));

    Prepared restored;
    restored.p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (restored.settle());
    auto& libraries = restored.p.getUserCabLibraries();
    EXPECT_EQ (libraries.getSelectedIndex (1), 2);
    EXPECT_EQ (libraries.getSelectedIndex (2), 0);
    EXPECT_EQ (restored.p.getChannelEngine (1).selectedUserIr (1), 2) << "both channels play it";
    EXPECT_EQ (libraries.getStateXml(), source.p.getUserCabLibraries().getStateXml());
    EXPECT_TRUE (restored.p.isSlotDirty (0)) << "still dirty against the saved baseline";
    EXPECT_EQ (libraries.takePendingMessages(), "");
}

TEST (ProcessorUserCabs, SwitchingSlotsSwapsTheLibraries)
{
    const auto folder = irFolder();
    Prepared p; // preparing stored the settings of then as B's
    auto& libraries = p.p.getUserCabLibraries();
    libraries.requestUserLibrary (2, { folder.getChildFile ("a.wav").getFullPathName() });
    ASSERT_TRUE (p.settle());
    const auto withA = libraries.getStateXml();

    p.p.switchToSlotB();
    ASSERT_TRUE (p.settle());
    EXPECT_EQ (libraries.getSelectedIndex (2), 0) << "B has no user IRs";
    EXPECT_FALSE (p.p.isSlotDirty (1));
    libraries.requestUserLibrary (2, { folder.getChildFile ("b.wav").getFullPathName() });
    ASSERT_TRUE (p.settle());
    EXPECT_EQ (libraries.getSelectedIndex (2), 2);
    EXPECT_TRUE (p.p.isSlotDirty (1)) << "B's user IRs differ from its baseline";
    const auto withB = libraries.getStateXml();

    p.p.switchToSlotA();
    ASSERT_TRUE (p.settle());
    EXPECT_EQ (libraries.getStateXml(), withA);
    EXPECT_EQ (libraries.getSelectedIndex (2), 1);

    p.p.switchToSlotB();
    ASSERT_TRUE (p.settle());
    EXPECT_EQ (libraries.getStateXml(), withB);
    EXPECT_TRUE (p.p.isSlotDirty (1));
}

TEST (ProcessorUserCabs, AStateWhoseIrIsGoneFallsBackToTheFactoryCab)
{
    const auto folder = irFolder();
    const auto state = stateWithUserIrOnCab1 (folder.getChildFile ("a.wav"));
    ASSERT_TRUE (folder.deleteRecursively());

    Prepared restored;
    restored.p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (restored.settle());
    EXPECT_EQ (restored.p.getUserCabLibraries().getSelectedIndex (1), 0);
    EXPECT_FLOAT_EQ (plainValue (restored.p, "cab1Index"), 1.0f) << "back on the default factory cab";
    EXPECT_EQ (restored.p.takeNoIrFlashFlags(), 1);
    const auto messages = restored.p.getUserCabLibraries().takePendingMessages();
    EXPECT_TRUE (messages.contains ("missing on this computer")) << messages;
    EXPECT_TRUE (messages.contains ("CAB 1")) << messages;
}

// A host program takes the messages the editor would show through the VST3
// component's own interface: sized in bytes, taken only into a buffer that
// holds them whole, so asking with too little room loses nothing.
TEST (ProcessorUserCabs, AHostTakesTheQueuedMessagesThroughTheComponentsInterface)
{
    TramloAudioProcessor p;
    auto& libraries = p.getUserCabLibraries();
    {
        const juce::ScopedLock lock (libraries.lock);
        libraries.pendingMessages.add (juce::String::fromUTF8 ("CAB 1: \"\xc3\xa4.wav\" is missing"));
        libraries.pendingMessages.add ("CAB 2: loaded");
    }
    const auto joined = juce::String::fromUTF8 ("CAB 1: \"\xc3\xa4.wav\" is missing\n\nCAB 2: loaded");
    const auto size = (Steinberg::int32) joined.getNumBytesAsUTF8();

    void* other = &p;
    const Steinberg::TUID unknownIid = INLINE_UID (1, 2, 3, 4);
    EXPECT_NE (p.queryIAudioProcessor (unknownIid, &other), Steinberg::kResultOk);
    EXPECT_EQ (other, nullptr);

    void* found = nullptr;
    ASSERT_EQ (p.queryIAudioProcessor (tramlo::IUserIrMessages::iid, &found), Steinberg::kResultOk);
    ASSERT_NE (found, nullptr);
    auto* messages = static_cast<tramlo::IUserIrMessages*> (found);

    std::vector<Steinberg::char8> buffer ((size_t) size + 1, 'x');
    for (const auto capacity : { 0, 1, size })
    {
        EXPECT_EQ (messages->takeUserIrMessages (buffer.data(), capacity), size) << "room for " << capacity;
        EXPECT_EQ (buffer[0], 'x') << "nothing written into room for " << capacity;
    }
    EXPECT_EQ (messages->takeUserIrMessages (nullptr, size + 1), size);
    EXPECT_EQ (messages->takeUserIrMessages (buffer.data(), size + 1), size);
    EXPECT_EQ (juce::String::fromUTF8 (buffer.data()), joined) << "the text with its terminating zero";
    EXPECT_EQ (messages->takeUserIrMessages (buffer.data(), size + 1), 0) << "taken once";
    EXPECT_EQ (buffer[0], 0);
    EXPECT_TRUE (libraries.takePendingMessages().isEmpty()) << "nothing left for the editor";

    void* same = nullptr;
    ASSERT_EQ (messages->queryInterface (Steinberg::FUnknown_iid, &same), Steinberg::kResultOk);
    EXPECT_EQ (same, found);
    EXPECT_EQ (messages->release(), 1u);
    EXPECT_EQ (messages->release(), 0u);
}

TEST (ProcessorUserCabs, PresetsCarryUserCabsAndInvalidOnesAreRefusedWhole)
{
    const auto folder = irFolder();
    {
        Prepared author;
        author.p.getUserCabLibraries().requestUserLibrary (1, { folder.getChildFile ("a.wav").getFullPathName() });
        ASSERT_TRUE (author.settle());
        juce::String id;
        juce::File file;
        const auto result = author.p.getPresetManager()->saveUserPreset ("With IRs", id, file);
        ASSERT_EQ (result.code, 0) << result.message;
        EXPECT_TRUE (file.loadFileAsString().contains ("a.wav"));
    }

    Prepared reader;
    auto* presets = reader.p.getPresetManager();
    ASSERT_TRUE (presets->loadPresetFile (presets->findPresetFile ("User/With IRs")));
    ASSERT_TRUE (reader.settle());
    EXPECT_EQ (reader.p.getUserCabLibraries().getSelectedIndex (1), 1);

    // A preset without user cabs empties both libraries.
    ASSERT_TRUE (presets->loadPresetFile (presets->findPresetFile ("Factory/Stadium Sized")));
    ASSERT_TRUE (reader.settle());
    EXPECT_EQ (reader.p.getUserCabLibraries().getSelectedIndex (1), 0);

    // A USER_CABS that cannot be valid refuses the preset before any value changes.
    const auto bad = presets->getUserFolder().getChildFile ("Bad.kex");
    bad.replaceWithText ("<tramloParams><PARAM id=\"push\" value=\"55\"/><USER_CABS><CAB slot=\"3\" selected=\"0\"/></USER_CABS></tramloParams>");
    const auto pushBefore = plainValue (reader.p, "push");
    EXPECT_FALSE (presets->loadPresetFile (bad));
    EXPECT_FLOAT_EQ (plainValue (reader.p, "push"), pushBefore);
}

TEST (ProcessorUserCabs, PresetFileBytesHandedOverAsStateLoadLikeAPresetFromTheBrowser)
{
    const auto folder = irFolder();
    const auto presetText = [] (const char* push, const juce::String& irPath)
    {
        return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tramloParams><PARAM id=\"push\" value=\"") + push
               + "\"/><PARAM id=\"bypassOn\" value=\"1\"/><USER_CABS><CAB slot=\"1\" selected=\"1\"><IR path=\"" + irPath
               + "\"/></CAB><CAB slot=\"2\" selected=\"0\"/></USER_CABS></tramloParams>\n";
    };
    const auto handOver = [] (TramloAudioProcessor& p, const juce::String& text)
    {
        const auto utf8 = text.toStdString();
        p.setStateInformation (utf8.data(), (int) utf8.size());
    };

    Prepared reader;
    handOver (reader.p, presetText ("55", folder.getChildFile ("a.wav").getFullPathName()));
    ASSERT_TRUE (reader.settle());
    EXPECT_EQ (reader.p.getUserCabLibraries().getSelectedIndex (1), 1) << "the preset's user IR is playing";
    EXPECT_FLOAT_EQ (plainValue (reader.p, "push"), 55.0f);
    EXPECT_FLOAT_EQ (plainValue (reader.p, "bypassOn"), 0.0f) << "a preset never changes the bypass";
    EXPECT_EQ (reader.p.getSlotPresetId (0), "Factory/Default");

    // What the preset code refuses changes nothing: a user IR that is no IR
    // file, or bytes that are not a preset.
    handOver (reader.p, presetText ("70", "/dev/zero"));
    handOver (reader.p, "<tramloParams><PARAM id=\"push\" value=\"lots\"/></tramloParams>");
    handOver (reader.p, "<tramloParams>" + juce::String::repeatedString ("<a>", 100000));
    ASSERT_TRUE (reader.settle());
    EXPECT_FLOAT_EQ (plainValue (reader.p, "push"), 55.0f);
    EXPECT_EQ (reader.p.getUserCabLibraries().getSelectedIndex (1), 1);
}

namespace
{
// A host state's slot A snapshot, changed and written again by the
// framework's writer.
juce::MemoryBlock withSlotA (const juce::MemoryBlock& state, const std::function<void (juce::XmlElement&)>& change)
{
    auto root = xmlOf (state);
    auto* slot = root != nullptr ? root->getChildByName ("STATE_A") : nullptr;
    juce::MemoryBlock snapshot;
    if (slot == nullptr || ! snapshot.fromBase64Encoding (slot->getAllSubText()))
        return {};
    auto tree = xmlOf (snapshot);
    if (tree == nullptr)
        return {};
    change (*tree);
    juce::AudioProcessor::copyXmlToBinary (*tree, snapshot);
    slot->deleteAllTextElements();
    slot->addTextElement (snapshot.toBase64Encoding());
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*root, changed);
    return changed;
}

void forEachIr (juce::XmlElement& tree, const std::function<void (juce::XmlElement&)>& change)
{
    if (auto* userCabs = tree.getChildByName ("USER_CABS"))
        for (auto* cab : userCabs->getChildIterator())
            for (auto* ir : cab->getChildIterator())
                change (*ir);
}
} // namespace

TEST (ProcessorUserCabs, StatesOfEarlierBuildsWithControlCharactersLoadAllButThatPath)
{
    // Earlier builds wrote a control character in a user-IR path or a preset
    // id as the framework's writer writes it, a reference ("&#1;") that XML
    // forbids. What such a build wrote loads; the path holding it, read with a
    // space there, fails as a missing file does.
    const auto folder = irFolder();
    const auto a = folder.getChildFile ("a.wav").getFullPathName();
    juce::MemoryBlock state;
    {
        Prepared source;
        setParam (source.p, "push", 41.0f);
        source.p.setSlotPresetId (0, "User/Mine");
        source.p.getUserCabLibraries().requestUserLibrary (1, { a });
        ASSERT_TRUE (source.settle());
        state = stateOf (source.p);
    }
    const auto pathWithControl = folder.getChildFile ("a\x01" "b.wav").getFullPathName();

    const auto presetIdHoldsOne = [&]
    {
        auto root = xmlOf (state);
        root->getChildByName ("UI")->setAttribute ("presetAPath", "User/Esc\x1b" "ape");
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary (*root, changed);
        return changed;
    }();
    const auto irPathHoldsOne = withSlotA (state, [&] (juce::XmlElement& tree) {
        int n = 0;
        forEachIr (tree, [&] (juce::XmlElement& ir) { ir.setAttribute ("path", pathWithControl + juce::String (n++) + ".wav"); });
    });
    ASSERT_NE (std::string (static_cast<const char*> (presetIdHoldsOne.getData()), presetIdHoldsOne.getSize()).find ("Esc&#27;ape"),
               std::string::npos);
    ASSERT_FALSE (irPathHoldsOne.isEmpty());
    struct Row { const char* what; juce::MemoryBlock bytes; const char* presetId; bool irMissing; };
    const Row rows[] = {
        { "a host state whose preset id holds one", presetIdHoldsOne, "User/Esc ape", false },
        { "a host state whose user-IR path holds one", irPathHoldsOne, "User/Mine", true },
    };
    for (const auto& row : rows)
    {
        Prepared restored;
        restored.p.setStateInformation (row.bytes.getData(), (int) row.bytes.getSize());
        ASSERT_TRUE (restored.settle()) << row.what;
        EXPECT_FLOAT_EQ (plainValue (restored.p, "push"), 41.0f) << row.what;
        EXPECT_EQ (restored.p.getSlotPresetId (0), row.presetId) << row.what;
        const auto messages = restored.p.getUserCabLibraries().takePendingMessages();
        EXPECT_EQ (restored.p.getUserCabLibraries().getSelectedIndex (1), row.irMissing ? 0 : 1) << row.what;
        EXPECT_EQ (messages.contains ("missing on this computer"), row.irMissing) << row.what << ": " << messages;
    }

    // A preset saved with such a path.
    Prepared reader;
    juce::XmlElement preset ("tramloParams");
    auto* push = preset.createNewChildElement ("PARAM");
    push->setAttribute ("id", "push");
    push->setAttribute ("value", 55.0);
    auto* userCabs = preset.createNewChildElement ("USER_CABS");
    auto* cab1 = userCabs->createNewChildElement ("CAB");
    cab1->setAttribute ("slot", 1);
    cab1->setAttribute ("selected", 1);
    cab1->createNewChildElement ("IR")->setAttribute ("path", pathWithControl);
    auto* cab2 = userCabs->createNewChildElement ("CAB");
    cab2->setAttribute ("slot", 2);
    cab2->setAttribute ("selected", 0);
    const auto file = reader.p.getPresetManager()->getUserFolder().getChildFile ("Earlier.kex");
    ASSERT_TRUE (preset.writeTo (file));
    ASSERT_TRUE (file.loadFileAsString().contains ("a&#1;b.wav"));
    ASSERT_TRUE (reader.p.getPresetManager()->loadPresetFile (file));
    ASSERT_TRUE (reader.settle());
    EXPECT_FLOAT_EQ (plainValue (reader.p, "push"), 55.0f);
    EXPECT_TRUE (reader.p.getUserCabLibraries().takePendingMessages().contains ("missing on this computer"));
}

TEST (ProcessorUserCabs, UserCabNamesReadInAnyLetterCase)
{
    // Element names are read in any letter case everywhere: CAB and IR as
    // USER_CABS, PARAM and the roots are.
    const auto folder = irFolder();
    const auto path = folder.getChildFile ("b.wav").getFullPathName().toStdString();
    const auto presetText = [&] (const char* userCabs, const char* cab, const char* ir)
    {
        return std::string ("<tramloParams><PARAM id=\"push\" value=\"12\"/><") + userCabs + "><" + cab + " slot=\"1\" selected=\"1\"><"
               + ir + " path=\"" + path + "\"/></" + cab + "><" + cab + " slot=\"2\" selected=\"0\"/></" + userCabs + "></tramloParams>";
    };
    const auto loadedState = [] (TramloAudioProcessor& p) { return p.getUserCabLibraries().getStateXml(); };

    juce::String exact;
    {
        Prepared reader;
        const auto text = presetText ("USER_CABS", "CAB", "IR");
        ASSERT_TRUE (reader.p.getPresetManager()->loadPresetData (text.data(), text.size()));
        ASSERT_TRUE (reader.settle());
        ASSERT_EQ (reader.p.getUserCabLibraries().getSelectedIndex (1), 1);
        exact = loadedState (reader.p);
    }

    struct Row { const char* userCabs; const char* cab; const char* ir; };
    const Row rows[] = { { "USER_CABS", "cab", "ir" }, { "user_cabs", "Cab", "iR" }, { "User_Cabs", "CAB", "ir" } };
    for (const auto& row : rows)
    {
        const auto text = presetText (row.userCabs, row.cab, row.ir);
        const auto what = std::string (row.userCabs) + "/" + row.cab + "/" + row.ir;
        {
            Prepared reader;
            EXPECT_TRUE (reader.p.getPresetManager()->loadPresetData (text.data(), text.size())) << what << ": a preset";
            ASSERT_TRUE (reader.settle());
            EXPECT_FLOAT_EQ (plainValue (reader.p, "push"), 12.0f) << what;
            EXPECT_EQ (reader.p.getUserCabLibraries().getSelectedIndex (1), 1) << what;
            EXPECT_EQ (loadedState (reader.p), exact) << what;
        }
        {
            // The same tree as a host state's snapshot and as a pasted one.
            Prepared restored;
            const auto encoded = wrapXmlText (text).toBase64Encoding().toStdString();
            const auto block = wrapXmlText ("<tramloState isStateA=\"1\"><STATE_A>" + encoded + "</STATE_A><STATE_B>0.</STATE_B></tramloState>");
            restored.p.setStateInformation (block.getData(), (int) block.getSize());
            ASSERT_TRUE (restored.settle());
            EXPECT_EQ (loadedState (restored.p), exact) << what << ": a host state";

            Prepared pasted;
            EXPECT_TRUE (pasted.p.setSlotSnapshot (0, wrapXmlText (text))) << what << ": a pasted snapshot";
            ASSERT_TRUE (pasted.settle());
            EXPECT_EQ (loadedState (pasted.p), exact) << what << ": a pasted snapshot";
        }
    }
}

TEST (ProcessorUserCabs, AlignSetsDelaysAndPolarityInsideGestures)
{
    struct GestureLog : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("begin " + juce::String (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.add ("end " + juce::String (index)); }
        juce::StringArray events;
    };

    Prepared p;
    GestureLog log;
    p.p.addListener (&log);

    // The same factory cab on both: nothing to delay, polarity as cab 1's.
    setParam (p.p, "cab1PhaseFlip", 1.0f);
    setParam (p.p, "cab1Delay", 0.5f);
    const auto same = p.p.alignCabs (4, 4);
    EXPECT_TRUE (same.applied);
    EXPECT_EQ (same.lagSamples, 0);
    EXPECT_FLOAT_EQ (plainValue (p.p, "cab1Delay"), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (p.p, "cab2PhaseFlip"), 1.0f);

    const int delay1 = ParamIds::indexOf (ParamIds::cab1Delay), delay2 = ParamIds::indexOf (ParamIds::cab2Delay),
              flip2 = ParamIds::indexOf (ParamIds::cab2PhaseFlip);
    juce::StringArray expected;
    for (const int index : { delay1, delay2, flip2 })
        expected.addArray ({ "begin " + juce::String (index), "end " + juce::String (index) });
    EXPECT_EQ (log.events, expected);

    // While a user-IR load runs nothing changes.
    log.events.clear();
    const auto folder = irFolder();
    p.p.getUserCabLibraries().requestUserLibrary (1, { folder.getChildFile ("a.wav").getFullPathName() });
    const auto busy = p.p.alignCabs (0, 0);
    EXPECT_FALSE (busy.applied);
    EXPECT_TRUE (log.events.isEmpty());

    // Cab 1 plays the user IR "a", cab 2 the factory cab: aligned as played.
    ASSERT_TRUE (p.settle());
    const auto played = p.p.alignCabs (0, 0);
    EXPECT_TRUE (played.applied);
    EXPECT_EQ (played.failure, 0);
    EXPECT_LE (std::abs (played.lagSamples), align::lagLimitFor (48000.0));
    p.p.removeListener (&log);
}

TEST (ProcessorUserCabs, InstancesDestroyedWhileLoadingHearNothingAfterwards)
{
    // Under AddressSanitizer a callback into a destroyed processor is caught.
    const auto folder = makeTestFolder ("many");
    for (int i = 0; i < 24; ++i)
        writeIr (folder.getChildFile ("ir" + juce::String (i) + ".wav"), irOfSeconds (0.05, 48000.0));

    // Each instance's user-IR callbacks are wrapped so that every call is
    // counted in a tally that outlives the instance; the wrapped callbacks
    // still reach the processor.
    struct Tally
    {
        std::atomic<int> calls { 0 }, callsAfterDestruction { 0 };
        std::atomic<bool> destroyed { false };
        void count()
        {
            ++calls;
            if (destroyed.load())
                ++callsAfterDestruction;
        }
    };
    const auto wrapCallbacks = [] (UserCabLibraries& libraries, const std::shared_ptr<Tally>& tally)
    {
        libraries.onSelectionChanged = [tally, inner = libraries.onSelectionChanged] (int cab, int selected) { tally->count(); inner (cab, selected); };
        libraries.onResultsReady = [tally, inner = libraries.onResultsReady] { tally->count(); inner(); };
        libraries.onUserStateChanged = [tally, inner = libraries.onUserStateChanged] { tally->count(); inner(); };
        libraries.onFactoryFallback = [tally, inner = libraries.onFactoryFallback] (int cab) { tally->count(); inner (cab); };
    };

    const auto first = folder.getChildFile ("ir0.wav").getFullPathName();
    std::vector<std::shared_ptr<Tally>> tallies;
    for (int cycle = 0; cycle < 100; ++cycle)
    {
        tallies.push_back (std::make_shared<Tally>());
        {
            TramloAudioProcessor p;
            wrapCallbacks (p.getUserCabLibraries(), tallies.back());
            p.getUserCabLibraries().requestUserLibrary (1 + cycle % 2, { first });
            if (cycle % 4 == 1)
                pumpMessages (2);
            if (cycle % 4 == 2)
                pumpMessagesUntil ([&] { return ! p.getUserCabLibraries().hasJobs(); });
        }
        tallies.back()->destroyed.store (true);
    }
    // Anything left behind would call back now (a fixed time, as nothing is
    // to happen).
    pumpMessages (50);
    juce::Thread::sleep (100);

    int calls = 0;
    for (const auto& tally : tallies)
    {
        calls += tally->calls.load();
        EXPECT_EQ (tally->callsAfterDestruction.load(), 0);
    }
    EXPECT_GT (calls, 0) << "the loads that finished before their instance went did call back";
}

TEST (ProcessorUserCabs, FallbacksAndUserChangesReachTheHostOnTheNextTick)
{
    struct HostView : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changedIndices.add (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++stateChanges;
        }
        juce::Array<int> changedIndices;
        int stateChanges = 0;
    };

    Prepared p;
    HostView host;
    p.p.addListener (&host);
    setParam (p.p, "cab1Index", 6.0f);
    setParam (p.p, "cab2Index", 9.0f);
    host.changedIndices.clear();

    // Two fallbacks for cab 1 and one for cab 2 before a tick: each index is
    // reset once and both selectors flash.
    p.p.handleFactoryFallback (1);
    p.p.handleFactoryFallback (1);
    p.p.handleFactoryFallback (2);
    // The next tick resets them; on a loaded machine it may come late. A
    // little more pumping afterwards would show a second reset.
    EXPECT_TRUE (pumpMessagesUntil ([&]
    {
        return plainValue (p.p, "cab1Index") == 1.0f && plainValue (p.p, "cab2Index") == 10.0f;
    }));
    pumpTimerRound (50);
    EXPECT_FLOAT_EQ (plainValue (p.p, "cab1Index"), 1.0f);
    EXPECT_FLOAT_EQ (plainValue (p.p, "cab2Index"), 10.0f);
    EXPECT_EQ (host.changedIndices.size(), 2) << "the host records each reset once";
    EXPECT_EQ (p.p.takeNoIrFlashFlags(), 3);
    EXPECT_EQ (p.p.takeNoIrFlashFlags(), 0);

    // A user's own change of user IRs is state the host should save.
    const auto folder = irFolder();
    p.p.getUserCabLibraries().requestUserLibrary (1, { folder.getChildFile ("a.wav").getFullPathName() });
    ASSERT_TRUE (p.settle());
    EXPECT_GE (host.stateChanges, 1);
    p.p.removeListener (&host);
}

TEST (ProcessorUserCabs, AUserIrOfOneSamplePlaysAsAGain)
{
    // A Dirac, one that trims to one sample, and one that another rate turns
    // into one sample: each plays, and the output is the input times the
    // prepared IR's one sample and the cab makeup.
    struct Row { const char* what; int samples; double rate; };
    const Row rows[] = {
        { "one sample", 1, 48000.0 },
        { "one sample and silence", 6, 48000.0 },
        { "one sample at twice the rate", 1, 96000.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto folder = makeTestFolder ("dirac" + juce::String (row.samples) + "-" + juce::String ((int) row.rate));
        IrFileSettings spec;
        spec.samples = row.samples;
        spec.sampleRate = row.rate;
        spec.value = [] (int, int n) { return n == 0 ? 0.5f : 0.0f; };
        const auto file = folder.getChildFile ("dirac.wav");
        writeIr (file, spec);

        // What the engine is built from: the file's IR prepared, at the
        // processing rate, with the rate's gain.
        juce::AudioBuffer<float> prepared (1, 1);
        prepared.setSample (0, 0, 0.5f);
        ASSERT_TRUE (normaliseIr (prepared, row.rate));
        if (row.rate != 48000.0)
        {
            juce::AudioBuffer<float> resampled;
            resampleIr (prepared, row.rate, 48000.0, resampled);
            resampled.applyGain ((float) (row.rate / 48000.0));
            prepared.makeCopyOf (resampled);
        }
        ASSERT_EQ (prepared.getNumSamples(), 1);
        const float gain = prepared.getSample (0, 0) * TramloAudioProcessor::cabMakeupFactor();
        ASSERT_GT (std::abs (gain), 0.01f);

        Prepared p;
        p.p.getUserCabLibraries().requestUserLibrary (1, { file.getFullPathName() });
        ASSERT_TRUE (p.settle());
        ASSERT_EQ (p.p.getUserCabLibraries().getSelectedIndex (1), 1);

        // Past the hand-over and its fade, then measured with the allocation trap.
        juce::MidiBuffer midi;
        for (int block = 0; block < 40; ++block)
        {
            auto warm = noise (2, 256, 7u + (unsigned) block, 0.1f);
            p.p.processBlock (warm, midi);
            p.p.handleAsyncUpdate();
        }
        const auto input = noise (2, 256, 99u, 0.1f);
        auto output = input;
        {
            testing_support::AllocationTrap trap;
            p.p.processBlock (output, midi);
            EXPECT_EQ (trap.allocations() + trap.frees(), 0);
        }
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (output.getSample (ch, i) - gain * input.getSample (ch, i)));
        EXPECT_LT (worst, 1.0e-5f);
    }
}

TEST (ProcessorUserCabs, AnOfflineRenderPlaysAUserIrRestoredAsItStartsFromItsFirstSample)
{
    // A host opens a session and exports at once: the state's user IRs are
    // still loading when the first offline call comes. That call waits for
    // them, and the render plays the user IR from its first sample, exactly
    // as a render whose state had loaded before it was prepared (nothing here
    // pumps the message thread, which would otherwise install the loads).
    const auto folder = makeTestFolder ("library");
    for (int i = 0; i < 40; ++i)
    {
        IrFileSettings spec = irOfSeconds (0.4, 48000.0);
        spec.value = [i] (int, int n) { return (float) std::exp (-n / (400.0 + 10.0 * i)) * (n % 3 == 0 ? 1.0f : -0.4f); };
        writeIr (folder.getChildFile ("ir" + juce::String (i).paddedLeft ('0', 2) + ".wav"), spec);
    }
    juce::MemoryBlock state;
    {
        Prepared source;
        source.p.getUserCabLibraries().requestUserLibrary (1, { folder.getChildFile ("ir07.wav").getFullPathName() });
        ASSERT_TRUE (source.settle());
        ASSERT_EQ (source.p.getUserCabLibraries().getSelectedIndex (1), 8);
        state = stateOf (source.p);
    }

    const auto render = [&] (bool stateBeforePrepare)
    {
        auto p = offlineInstance (&state, stateBeforePrepare);
        // Whether the worker has finished reading by now is its own affair;
        // what matters is that nothing has installed the IR yet.
        if (! stateBeforePrepare)
        {
            EXPECT_NE (p->getChannelEngine (0).selectedUserIr (1), 8) << "the IR is not installed when the render starts";
        }
        auto audio = renderInCalls (*p, 24000);
        EXPECT_EQ (p->getChannelEngine (0).selectedUserIr (1), 8);
        return audio;
    };

    const auto loadedFirst = render (true), loadingAsItStarts = render (false);
    EXPECT_EQ (differingSamples (loadedFirst, loadingAsItStarts), 0);
}

TEST (ProcessorUserCabs, AnOfflineCallWaitingForAStalledIrOpenEndsAtAReleaseOrTheDestruction)
{
    // An export starts while a restored state's user IR is loading, and the
    // open of the IR file hangs. The first offline call waits for the load
    // holding no lock: a release from the message thread (a cancelled export)
    // returns at once and ends the wait, and so does the plug-in's
    // destruction (which then waits for the load's job itself); the call
    // returns, every channel written, while the open still hangs.
    const auto folder = irFolder();
    const auto state = stateWithUserIrOnCab1 (folder.getChildFile ("a.wav"));

    for (const bool destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "destruction" : "release");
        StalledOpen stall;
        auto p = offlineInstance (&state);
        ASSERT_TRUE (waitUntil ([&] { return stall.reached.load(); }));

        const auto input = noise (2, 256, 5);
        auto audio = input;
        std::atomic<bool> returned { false }, returnedWhileHeld { false };
        std::thread render ([&, instance = p.get()]
        {
            juce::MidiBuffer midi;
            instance->processBlock (audio, midi);
            returnedWhileHeld.store (stall.stillHeld());
            returned.store (true);
            // The destruction waits for the load's job, which the hold keeps.
            if (destroy)
                stall.lifted.store (true);
        });
        const bool inside = waitUntil ([&] { return p->getOfflineCallsInside() == 1 || returned.load(); });
        EXPECT_TRUE (inside);

        if (destroy)
        {
            p.reset();
        }
        else
        {
            p->releaseResources();
            EXPECT_TRUE (stall.stillHeld()) << "the release waited for the open";
            EXPECT_TRUE (waitUntil ([&] { return returned.load(); }));
            stall.lifted.store (true);
        }
        render.join();
        EXPECT_TRUE (returnedWhileHeld.load()) << "the call waited for the open";
        EXPECT_FALSE (stall.timedOut.load());
        p.reset();
        expectEveryChannelWritten (audio, input);
    }
}

TEST (ProcessorUserCabs, AnIrFileThatBecomesAPipeAsItIsOpenedIsRefusedAndTheRenderGoesOn)
{
    // The loader judges what it opened, not what the path named a moment
    // before: a FIFO put in the place of the file just before the open is
    // refused as unreadable at once (no writer is waited for), the offline
    // call that waited for the load plays the factory fallback, and the
    // plug-in goes away.
    const auto folder = irFolder();
    const auto file = folder.getChildFile ("a.wav");
    const auto state = stateWithUserIrOnCab1 (file);

    FifoInPlaceOf swap (file);
    auto p = offlineInstance (&state);

    const auto input = noise (2, 256, 6);
    auto audio = input;
    std::atomic<bool> returned { false };
    std::thread render ([&]
    {
        juce::MidiBuffer midi;
        p->processBlock (audio, midi);
        returned.store (true);
    });
    const bool returnedInTime = waitUntil ([&] { return returned.load(); });
    if (! returnedInTime)
        while (! returned.load())
            swap.letAWaitingReaderGo();
    render.join();
    EXPECT_TRUE (returnedInTime) << "the loader waited in open() for a writer";
    EXPECT_TRUE (swap.swapped.load());
    expectEveryChannelWritten (audio, input);

    auto& libraries = p->getUserCabLibraries();
    EXPECT_EQ (libraries.getSelectedIndex (1), 0);
    EXPECT_FLOAT_EQ (plainValue (*p, "cab1Index"), 1.0f) << "back on the default factory cab";
    const auto messages = libraries.takePendingMessages();
    EXPECT_TRUE (messages.contains ("missing or can't be read")) << messages;
    p.reset();
}

TEST (ProcessorUserCabs, AnOfflineRenderOfAStateWhoseIrIsGonePlaysTheFallbackFromItsFirstSample)
{
    // A session whose user IR file has gone, exported at once: the render
    // plays the slot's factory fallback from its first sample, the same every
    // time, with the message thread held back (nothing here pumps it): as a
    // render of the same state whose fallback the message thread had applied
    // before the export began.
    const auto folder = irFolder();
    const auto state = stateWithUserIrOnCab1 (folder.getChildFile ("a.wav"));
    ASSERT_TRUE (folder.deleteRecursively());

    juce::AudioBuffer<float> reference;
    {
        TramloAudioProcessor p;
        p.setPlayConfigDetails (2, 2, 48000.0, 256);
        p.setNonRealtime (true);
        p.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return plainValue (p, "cab1Index") == 1.0f; }));
        p.prepareToPlay (48000.0, 256);
        reference = renderInCalls (p, 12000);
    }

    for (const bool stateBeforePrepare : { true, false, false })
    {
        SCOPED_TRACE (stateBeforePrepare ? "state before prepare" : "state after prepare");
        auto p = offlineInstance (&state, stateBeforePrepare);
        const auto audio = renderInCalls (*p, 12000);
        EXPECT_FLOAT_EQ (plainValue (*p, "cab1Index"), 1.0f);
        EXPECT_EQ (differingSamples (audio, reference), 0);
    }
}
