// One channel's cabinet sound: two convolvers (one per cab slot), each with
// its short delay, level, polarity and power switch; the blend between them;
// and the room. In stereo the left engine also does the sum-to-mono mix and
// the stereo room for both outputs.
#pragma once

#include "CabConvolver.h"
#include "CabSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <vector>

// A cab's short delay: whole samples plus a linear blend towards the sample
// before, written and read in one pass over a power-of-two ring.
class CabDelayLine
{
public:
    void prepare (int maximumDelaySamples);
    void reset() noexcept;
    void setDelay (float samples) noexcept;
    void process (float* samples, int n) noexcept;

private:
    std::vector<float> ring;
    int mask = 0, position = 0, maximumDelay = 0, delayInt = 0;
    float delayFrac = 0.0f;
};

class CabChannelEngine
{
public:
    CabChannelEngine();

    // Message thread, under the owner's engine lock, while the host does not process.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    // Audio thread.
    void updateSettings (const CabSettings& settings, double sampleRate);
    void processChannel (juce::dsp::AudioBlock<float> block, const CabSettings& settings) noexcept;
    void processMono (juce::dsp::AudioBlock<float> block, const CabSettings& settings) noexcept;
    void processStereo (juce::dsp::AudioBlock<float> left, juce::dsp::AudioBlock<float> right,
                        const CabSettings& settings, CabChannelEngine& rightEngine, const float* sumToMonoGains) noexcept;
    void updateRoom (const CabSettings& settings) noexcept;

    // Both convolvers.
    void setUserBanks (const CabCore::UserIRBank::Record* cab1Bank, const CabCore::UserIRBank::Record* cab2Bank);
    void selectFactoryIrs (int cab1Index, int cab2Index);
    void rebuildNow();
    void serviceCommands();
    // Both convolvers' setRenderingOffline(): every call, before it is processed.
    void setRenderingOffline (bool offline, int callSamples);
    bool hasPendingWork() const noexcept;
    void selectUserIr (int cab, int index);
    void revertToFactory (int cab);
    int selectedUserIr (int cab) const noexcept;
    CabConvolver& convolver (int cab) noexcept { return convolvers[cab == 2 ? 1 : 0]; }

    // Gives this engine's two convolvers their tail phases (see CabConvolver).
    void setTailPhases (int cab1Quarter, int cab2Quarter) noexcept
    {
        convolvers[0].setTailPhase (cab1Quarter);
        convolvers[1].setTailPhase (cab2Quarter);
    }

    float currentPower (int cab) const noexcept { return powerRamp[cab == 2 ? 1 : 0].getCurrentValue(); }

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    bool holdsNothing() const noexcept;
    void placeAfresh() noexcept;
    void applyCabDelay (float* samples, int n, CabDelayLine& line, Ramp& ramp) noexcept;
    void setRoomParameters() noexcept;
    void setLevel (int cab, float db) noexcept;

    std::array<Ramp, 2> powerRamp;
    bool powerSnapped = false;
    Ramp blendRamp;
    bool blendSnapped = false;
    std::array<CabConvolver, 2> convolvers;
    std::array<CabDelayLine, 2> delayLines;
    std::array<Ramp, 2> delayRamp;
    std::array<Ramp, 2> polarityRamp;
    std::array<juce::dsp::Gain<float>, 2> levelGain;
    std::array<float, 2> lastLevelDb { NAN, NAN };
    std::array<bool, 2> historyCleared { false, false };
    std::array<juce::AudioBuffer<float>, 2> cabBuffers;
    juce::dsp::Reverb roomReverb, roomReverbStereo;
    juce::AudioBuffer<float> roomBuffer, stereoRoomBuffer;
    Ramp roomMixRamp;
    bool roomSnapped = false;
    juce::dsp::ProcessSpec spec { 0.0, 0, 0 };
    double sampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabChannelEngine)
};

// Silences infinite, NaN or runaway (above 1,000,000) samples.
void sanitiseCabBlock (float* samples, int n) noexcept;
