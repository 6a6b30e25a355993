// The plug-in's 31 parameters: ids, names, groups, ranges, mappings and texts.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <string_view>

namespace ParamIds
{
inline constexpr const char* bypassOn = "bypassOn";
inline constexpr const char* outputGain = "outputGain";
inline constexpr const char* clipMode = "clipMode";
inline constexpr const char* monoStereoMode = "monoStereoMode";
inline constexpr const char* push = "push";
inline constexpr const char* size = "size";
inline constexpr const char* cab1Index = "cab1Index";
inline constexpr const char* cab2Index = "cab2Index";
inline constexpr const char* cab1On = "cab1On";
inline constexpr const char* cab1PhaseFlip = "cab1PhaseFlip";
inline constexpr const char* cab1Vol = "cab1Vol";
inline constexpr const char* cab1Delay = "cab1Delay";
inline constexpr const char* cab2On = "cab2On";
inline constexpr const char* cab2PhaseFlip = "cab2PhaseFlip";
inline constexpr const char* cab2Vol = "cab2Vol";
inline constexpr const char* cab2Delay = "cab2Delay";
inline constexpr const char* cabBlend = "cabBlend";
inline constexpr const char* shortRoomMix = "shortRoomMix";
inline constexpr const char* unmudOn = "unmudOn";
inline constexpr const char* unmudThresh = "unmudThresh";
inline constexpr const char* cabEqHPF = "cabEqHPF";
inline constexpr const char* cabEqLPF = "cabEqLPF";
inline constexpr const char* eq60 = "eq60";
inline constexpr const char* eq125 = "eq125";
inline constexpr const char* eq250 = "eq250";
inline constexpr const char* eq500 = "eq500";
inline constexpr const char* eq1k = "eq1k";
inline constexpr const char* eq2k = "eq2k";
inline constexpr const char* eq4k = "eq4k";
inline constexpr const char* eq8k = "eq8k";
inline constexpr const char* cabEqBypass = "cabEqBypass";

inline constexpr int numParameters = 31;
inline constexpr int numTracked = 30;

// Every id in creation order, which is also the host's parameter index order.
inline constexpr std::array<const char*, numParameters> all {
    bypassOn, outputGain, clipMode, monoStereoMode, push, size,
    cab1Index, cab2Index, cab1On, cab1PhaseFlip, cab1Vol, cab1Delay,
    cab2On, cab2PhaseFlip, cab2Vol, cab2Delay, cabBlend, shortRoomMix,
    unmudOn, unmudThresh, cabEqHPF, cabEqLPF,
    eq60, eq125, eq250, eq500, eq1k, eq2k, eq4k, eq8k, cabEqBypass
};

// Index of an id in creation order, -1 when it is not a parameter.
constexpr int indexOf (std::string_view id)
{
    for (size_t i = 0; i < all.size(); ++i)
        if (std::string_view (all[i]) == id)
            return static_cast<int> (i);
    return -1;
}
} // namespace ParamIds

// The 30 parameters that the A/B comparison tracks; the index is the bit of the
// differs masks and the column of the slot baselines.
inline constexpr std::array<const char*, ParamIds::numTracked> trackedParameterIds {
    ParamIds::outputGain, ParamIds::clipMode, ParamIds::monoStereoMode, ParamIds::push, ParamIds::size,
    ParamIds::cab1Index, ParamIds::cab2Index, ParamIds::cab1On, ParamIds::cab2On,
    ParamIds::cab1PhaseFlip, ParamIds::cab2PhaseFlip, ParamIds::cab1Vol, ParamIds::cab2Vol,
    ParamIds::cab1Delay, ParamIds::cab2Delay, ParamIds::cabBlend, ParamIds::shortRoomMix,
    ParamIds::unmudOn, ParamIds::unmudThresh, ParamIds::cabEqHPF, ParamIds::cabEqLPF,
    ParamIds::eq60, ParamIds::eq125, ParamIds::eq250, ParamIds::eq500,
    ParamIds::eq1k, ParamIds::eq2k, ParamIds::eq4k, ParamIds::eq8k, ParamIds::cabEqBypass
};

namespace ParamIds
{
// Which settings a parameter (by its index in creation order) belongs to:
// the cab stage's (the cab parameters, blend and room) or the EQ's (the
// post-cab filters, the bands, its bypass and the UNMUD threshold).
constexpr bool isCabSetting (int index) noexcept
{
    return index >= indexOf (cab1Index) && index <= indexOf (shortRoomMix);
}

constexpr bool isEqSetting (int index) noexcept
{
    return index >= indexOf (unmudThresh) && index <= indexOf (cabEqBypass);
}

// The creation-order index of each tracked parameter.
inline constexpr auto trackedParameterIndices = []
{
    std::array<int, numTracked> indices {};
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = indexOf (trackedParameterIds[i]);
    return indices;
}();
} // namespace ParamIds

// A parameter id that older states and presets may still carry, with the range
// its values had there: accepted as known, never applied.
struct LegacyParameterRange
{
    const char* id;
    double minimum;
    double maximum;
    bool flag;
};
extern const std::array<LegacyParameterRange, 2> legacyParamSpecs;

// The legacy parameter ids that state and preset validation accept as known.
inline juce::StringArray legacyParameterIdList()
{
    juce::StringArray ids;
    for (const auto& legacy : legacyParamSpecs)
        ids.add (legacy.id);
    return ids;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The same layout for a given number of factory cabinets (the cab index
// parameters range over 1..max(1, count)).
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayoutForCabCount (int factoryCabCount);

// The shared number parser behind every text-to-value conversion: 0 when the
// text is not a plain decimal number (after one optional unit suffix).
float parseParameterText (const juce::String& text);

// The named value-to-text and text-to-value conversions of the parameters.
namespace paramtext
{
juce::String formatOnOff (bool value);
juce::String formatPolarity (bool value);
juce::String formatOutputGain (float value);
juce::String formatDecibels (float value);
juce::String formatMilliseconds (float value);
juce::String formatPercent (float value);
juce::String formatUnitPercent (float value);
juce::String formatHpf (float value);
juce::String formatLpf (float value);

bool parseOnOff (const juce::String& text);
bool parsePolarity (const juce::String& text);
float parsePercent (const juce::String& text);
float parseUnitPercent (const juce::String& text);
float parseHpfText (const juce::String& text);
float parseLpfText (const juce::String& text);

// The custom ranges of the two post-cab filters.
juce::NormalisableRange<float> hpfRange();
juce::NormalisableRange<float> lpfRange();
} // namespace paramtext
