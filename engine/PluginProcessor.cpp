#include "PluginProcessor.h"

#include "editor/TramloAudioProcessorEditor.h"

#include <cmath>

namespace
{
constexpr const char* stateType = "tramloParams";
constexpr int pollerIntervalMs = 16;
constexpr int timerIntervalMs = 50;
} // namespace

juce::AudioProcessor::BusesProperties TramloAudioProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

TramloAudioProcessor::TramloAudioProcessor()
    : AudioProcessor (makeBuses()),
      apvts (*this, nullptr, stateType, createParameterLayout()),
      poller ([this] { handleAsyncUpdate(); })
{
    for (int slot = 0; slot < 2; ++slot)
    {
        setSlotPresetId (slot, "Factory/Default");
        slotDirty[(size_t) slot].store (false);
        slotHasBaseline[(size_t) slot].store (false);
        slotDiffersMask[(size_t) slot].store (0);
        slotBaselines[(size_t) slot].fill (0.0f);
    }

    for (size_t i = 0; i < ParamIds::all.size(); ++i)
        rawParameterValues[i] = apvts.getRawParameterValue (ParamIds::all[i]);

    for (size_t i = 0; i < trackedParameterIds.size(); ++i)
    {
        trackedIds[i] = trackedParameterIds[i];
        trackedParameters[i] = apvts.getParameter (trackedIds[i]);
        if (trackedParameters[i] != nullptr)
            apvts.addParameterListener (trackedIds[i], this);
    }

    poller.startTimer (pollerIntervalMs);
    startTimer (timerIntervalMs);
}

TramloAudioProcessor::~TramloAudioProcessor()
{
    userCabLibraries.shutdown();

    poller.stopTimer();
    poller.clearPending();
    stopTimer();
    cancelPendingUpdate();
    changeMessagePending.store (false);

    for (const auto& id : trackedIds)
        if (id.isNotEmpty())
            apvts.removeParameterListener (id, this);
}

const juce::String TramloAudioProcessor::getName() const { return "tramlo"; }

void TramloAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const juce::ScopedLock engine (engineLock);
    enginePrepared.store (false, std::memory_order_release);
    currentSampleRate = sampleRate;
    preparedBlockSize = juce::jmax (1, samplesPerBlock);
    cabSettingsDirty.store (false);
    eqCoefficientsDirty.store (true);
    enginePrepared.store (true, std::memory_order_release);
}

void TramloAudioProcessor::releaseResources()
{
    const juce::ScopedLock engine (engineLock);
    enginePrepared.store (false, std::memory_order_release);
    cancelPendingUpdate();
    changeMessagePending.store (false);
}

void TramloAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    if (preparedBlockSize <= 0)
        return;

    // Until the cabinet path is in place, audio passes through unchanged; a
    // mono input feeds both outputs and any further output channels are silent.
    const int inputs = getTotalNumInputChannels();
    const int outputs = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    if (inputs == 1 && outputs >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, samples);
    for (int ch = juce::jmax (inputs, juce::jmin (outputs, 2)); ch < outputs; ++ch)
        buffer.clear (ch, 0, samples);
}

double TramloAudioProcessor::getTailLengthSeconds() const
{
    double tail = juce::jmax (userCabLibraries.getTailSeconds (1), userCabLibraries.getTailSeconds (2));
    constexpr auto room = (size_t) ParamIds::indexOf (ParamIds::shortRoomMix);
    if (rawParameterValues[room] != nullptr && rawParameterValues[room]->load() > 0.0f)
        tail += 1.0;

    double rate = getSampleRate();
    rate = std::isfinite (rate) ? juce::jmax (rate, 768000.0) : 768000.0;

    if (std::isfinite (tail) && tail < 2147483646.0 / rate)
        return tail;
    return std::numeric_limits<double>::infinity();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TramloAudioProcessor();
}

juce::AudioProcessorEditor* TramloAudioProcessor::createEditor()
{
    return new TramloAudioProcessorEditor (*this);
}

bool TramloAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const int outChannels = out.size();
    if (outChannels != 1 && outChannels != 2)
        return false;
    if (in == out)
        return true;
    return in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo();
}

void TramloAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock state (stateLock);
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void TramloAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock state (stateLock);
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (stateType))
        return;
    apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

void TramloAudioProcessor::handleAsyncUpdate() {}

void TramloAudioProcessor::timerCallback() {}

void TramloAudioProcessor::parameterChanged (const juce::String&, float) {}

juce::String TramloAudioProcessor::getSlotPresetId (int slot) const
{
    const juce::ScopedLock names (slotNameLock);
    return slotPresetIds[slot == 1 ? 1 : 0];
}

void TramloAudioProcessor::setSlotPresetId (int slot, const juce::String& id)
{
    const juce::ScopedLock state (stateLock);
    const juce::ScopedLock names (slotNameLock);
    slotPresetIds[slot == 1 ? 1 : 0] = id;
}
