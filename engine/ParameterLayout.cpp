/*
 * Builds the plug-in's parameter tree and the text conversions behind it. Numeric text entry goes
 * through parseParameterText, which strips one unit suffix and rejects anything but a plain
 * decimal; the paramtext parsers clamp or map its result, and the formatters produce texts those
 * parsers accept. The two filter cutoffs use custom ranges whose off values, 0 Hz and 20001 Hz,
 * sit just outside their active spans, and the layout's four groups yield the creation order that
 * ParamIds::all lists.
 */
#include "ParameterLayout.h"

#include "content/FactoryCabs.h"

#include <cmath>

// The old value bounds of the two legacy ids; legacyParameterIdList reads their ids.
const std::array<LegacyParameterRange, 2> legacyParamSpecs { {
    { "mix", 0.0, 100.0, false },
    { "inputGain", -24.0, 24.0, false },
} };

float parseParameterText (const juce::String& input)
{
    auto text = input.trim();

    // The first matching suffix wins and the loop stops, so order matters: "khz" must come before
    // "hz", and "ms" and "sec" before "s". Matching ignores case, so "dB" and "kHz" strip too.
    static const char* const suffixes[] = { "%", "db", "ms", "khz", "hz", "sec", "s", "x" };
    for (const char* suffix : suffixes)
    {
        if (! text.endsWithIgnoreCase (suffix))
            continue;

        const juce::String s (suffix);
        text = text.dropLastCharacters (s.length()).trim();
        // Kilohertz becomes hertz and is written back as text so it still goes through the check
        // below: "1.5 kHz" becomes "1.5", then 1500.
        if (s == "khz")
            text = juce::String (text.getDoubleValue() * 1000.0);
        break;
    }

    if (text.isEmpty())
        return 0.0f;

    bool sawDigit = false;
    bool sawPoint = false;
    int position = 0;
    // Digits, one leading sign and at most one point are accepted; anything else, such as an
    // exponent ("1e3") or a trailing sign ("3-"), makes the whole text read as 0. The continue
    // still advances position through the loop increment.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++position)
    {
        const auto c = p.getAndAdvance();
        if (c >= '0' && c <= '9')
            sawDigit = true;
        else if ((c == '+' || c == '-') && position == 0)
            continue;
        else if (c == '.' && ! sawPoint)
            sawPoint = true;
        else
            return 0.0f;
    }

    // A bare sign or point ("-", ".") has no digit and reads as 0.
    if (! sawDigit)
        return 0.0f;

    const double value = text.getDoubleValue();
    // A digit string too long for a double can come back infinite, which also reads as 0.
    if (! std::isfinite (value))
        return 0.0f;
    return static_cast<float> (value);
}

namespace paramtext
{
juce::String formatOnOff (bool value) { return value ? "On" : "Off"; }
juce::String formatPolarity (bool value) { return value ? "Flip" : "Normal"; }

juce::String formatOutputGain (float value)
{
    auto text = juce::String (value, 2);
    // Rounding to two places can leave a tiny negative gain such as -0.001 as "-0.00"; it is shown
    // without the sign.
    if (text == "-0.00")
        text = "0.00";
    return text + " dB";
}

juce::String formatDecibels (float value)
{
    // Values that would round to a signed zero, such as -0.004, are zeroed first, giving "0.00
    // dB".
    if (std::abs (value) < 0.005f)
        value = 0.0f;
    return juce::String (value, 2) + " dB";
}

juce::String formatMilliseconds (float value) { return juce::String (value, 3) + " ms"; }
juce::String formatPercent (float value) { return juce::String (juce::roundToInt (value)) + "%"; }

juce::String formatUnitPercent (float value)
{
    // Clamped before scaling, so 0.456 reads "46%" and 1.3 reads "100%".
    return juce::String (juce::roundToInt (juce::jlimit (0.0f, 1.0f, value) * 100.0f)) + "%";
}

juce::String formatHpf (float value)
{
    // Below 10 Hz is the off value that hpfRange snaps to 0 and parseHpfText returns.
    return value < 10.0f ? juce::String ("Off") : juce::String (juce::roundToInt (value)) + " Hz";
}

juce::String formatLpf (float value)
{
    // Above 20000 Hz is the off value 20001 that lpfRange and parseLpfText use.
    return value > 20000.0f ? juce::String ("Off") : juce::String (juce::roundToInt (value)) + " Hz";
}

bool parseOnOff (const juce::String& text)
{
    const auto t = text.trim();
    // Only "on" and "true" in any case, or exactly "1", give true; "yes", "2" and anything else
    // give false.
    return t.equalsIgnoreCase ("on") || t.equalsIgnoreCase ("true") || t == "1";
}

bool parsePolarity (const juce::String& text)
{
    const auto t = text.trim();
    if (t.equalsIgnoreCase ("flip"))
        return true;
    if (t.equalsIgnoreCase ("normal"))
        return false;

    // Anything else reads as the framework reads a switch.
    const auto lower = text.toLowerCase();
    for (const char* on : { "on", "yes", "true" })
        if (lower == on)
            return true;
    for (const char* off : { "off", "no", "false" })
        if (lower == off)
            return false;
    return text.getIntValue() != 0;
}

// Out-of-range entries are clamped, so "150%" gives 100.
float parsePercent (const juce::String& text) { return juce::jlimit (0.0f, 100.0f, parseParameterText (text)); }

float parseUnitPercent (const juce::String& text)
{
    // The text is read as per cent: "45%" or "45" gives 0.45, while "0.5" gives 0.005.
    return juce::jlimit (0.0f, 1.0f, parseParameterText (text) * 0.01f);
}

float parseHpfText (const juce::String& text)
{
    // "off" maps to 0, below hpfMin, which formatHpf shows as Off.
    return text.trim().equalsIgnoreCase ("off") ? 0.0f : parseParameterText (text);
}

float parseLpfText (const juce::String& text)
{
    return text.trim().equalsIgnoreCase ("off") ? 20001.0f : parseParameterText (text);
}

namespace
{
// HPF: off below 0.02, linear from 10 Hz to the 80 Hz pivot at 0.5, then
// logarithmic up to 20 kHz.
constexpr float hpfPivot = 80.0f, hpfOffZone = 0.02f, hpfPivotPos = 0.5f;
constexpr float hpfMin = 10.0f, hpfMax = 20000.0f;

// LPF: linear from 10 Hz to the 5 kHz pivot over the first half of the active
// travel, logarithmic to 20 kHz at 0.98, off above.
constexpr float lpfPivot = 5000.0f, lpfOffZone = 0.02f, lpfTop = 1.0f - lpfOffZone;
// lpfOff sits one hertz above lpfMax so an off setting stays distinct from the highest active
// cutoff.
constexpr float lpfMin = 10.0f, lpfMax = 20000.0f, lpfOff = 20001.0f;
} // namespace

juce::NormalisableRange<float> hpfRange()
{
    // Worked: v = 0.26 is linear, 10 + 0.24 / 0.48 * 70 = 45 Hz; v = 0.75 is logarithmic, 80 *
    // 250^0.5, about 1265 Hz.
    auto fromNormalised = [] (float, float, float v)
    {
        v = juce::jlimit (0.0f, 1.0f, v);
        if (v < hpfOffZone)
            return 0.0f;
        if (v <= hpfPivotPos)
            return hpfMin + (v - hpfOffZone) / (hpfPivotPos - hpfOffZone) * (hpfPivot - hpfMin);
        return static_cast<float> (static_cast<double> (hpfPivot)
                                   * std::pow (static_cast<double> (hpfMax) / hpfPivot,
                                               static_cast<double> ((v - hpfPivotPos) / (1.0f - hpfPivotPos))));
    };
    auto toNormalised = [] (float, float, float x)
    {
        // After rounding to whole hertz, anything under 10 Hz goes to 0, which fromNormalised
        // reads back as off; 10 Hz goes to 0.02 and 1265 Hz to about 0.75.
        x = std::round (x);
        if (x < hpfMin)
            return 0.0f;
        x = juce::jmin (x, hpfMax);
        if (x <= hpfPivot)
            return hpfOffZone + (x - hpfMin) / juce::jmax (hpfPivot - hpfMin, 0.0001f) * (hpfPivotPos - hpfOffZone);
        const auto logPart = static_cast<float> (std::log (static_cast<double> (x) / hpfPivot)
                                                 / std::log (static_cast<double> (hpfMax) / hpfPivot));
        return juce::jlimit (hpfOffZone, 1.0f, logPart * (1.0f - hpfPivotPos) + hpfPivotPos);
    };
    auto snap = [] (float, float, float x)
    {
        // Keeps whole hertz, folds anything under 10 Hz into the off value 0 and caps at 20 kHz.
        x = std::round (x);
        return x < hpfMin ? 0.0f : juce::jmin (x, hpfMax);
    };
    // A start of 0 puts the off value inside the range's limits.
    return { 0.0f, 20000.0f, fromNormalised, toNormalised, snap };
}

juce::NormalisableRange<float> lpfRange()
{
    // The active travel 0..0.98 is rescaled to t in 0..1: v = 0.245 gives t = 0.25 and 10 + 0.5 *
    // 4990 = 2505 Hz; v = 0.735 gives t = 0.75 and 5000 * 4^0.5 = 10000 Hz.
    auto fromNormalised = [] (float, float, float v)
    {
        v = juce::jlimit (0.0f, 1.0f, v);
        if (v > lpfTop)
            return lpfOff;
        const float t = v / lpfTop;
        if (t <= 0.5f)
            return lpfMin + 2.0f * t * (lpfPivot - lpfMin);
        return static_cast<float> (static_cast<double> (lpfPivot)
                                   * std::pow (static_cast<double> (lpfMax) / lpfPivot,
                                               2.0 * (static_cast<double> (t) - 0.5)));
    };
    auto toNormalised = [] (float, float, float x)
    {
        // Anything above 20 kHz is off at position 1; values under 10 Hz are raised to 10 Hz,
        // position 0. For 10000 Hz, log 2 / log 4 = 0.5 gives (0.5 * 0.5 + 0.5) * 0.98 = 0.735,
        // matching fromNormalised.
        x = std::round (x);
        if (x > lpfMax)
            return 1.0f;
        x = juce::jmax (x, lpfMin);
        if (x <= lpfPivot)
            return (x - lpfMin) / juce::jmax (lpfPivot - lpfMin, 0.0001f) * (lpfTop * 0.5f);
        const double logPart = std::log (static_cast<double> (x) / lpfPivot)
                               / std::log (static_cast<double> (lpfMax) / lpfPivot);
        return juce::jlimit (0.0f, lpfTop, static_cast<float> ((logPart * 0.5 + 0.5) * lpfTop));
    };
    auto snap = [] (float, float, float x)
    {
        // Above 20 kHz snaps to the off value; anything else is rounded to whole hertz within
        // 10..20000.
        x = std::round (x);
        return x > lpfMax ? lpfOff : juce::jlimit (lpfMin, lpfMax, x);
    };
    // An end of 20001 keeps the off value inside the range's limits.
    return { 10.0f, 20001.0f, fromNormalised, toNormalised, snap };
}
} // namespace paramtext

namespace
{
using Group = juce::AudioProcessorParameterGroup;
using FloatAttributes = juce::AudioParameterFloatAttributes;
using BoolAttributes = juce::AudioParameterBoolAttributes;

juce::ParameterID pid (const char* id) { return { id, 0 }; }

using FloatFormatter = juce::String (*) (float);
using FloatParser = float (*) (const juce::String&);

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name,
                                                      juce::NormalisableRange<float> range, float defaultValue,
                                                      const char* label, FloatFormatter format, FloatParser parse)
{
    // The formatter ignores the maximum-length argument the framework passes.
    auto attributes = FloatAttributes()
                          .withLabel (label)
                          .withStringFromValueFunction ([format] (float v, int) { return format (v); })
                          .withValueFromStringFunction ([parse] (const juce::String& t) { return parse (t); });
    return std::make_unique<juce::AudioParameterFloat> (pid (id), name, std::move (range), defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterFloat> makeLinear (const char* id, const char* name, float start, float end,
                                                       float interval, float defaultValue, const char* label,
                                                       FloatFormatter format, FloatParser parse)
{
    // Skew 1 keeps the mapping linear; an interval of 0, as for Output, PUSH and SIZE, leaves the
    // value unstepped.
    return makeFloat (id, name, { start, end, interval, 1.0f }, defaultValue, label, format, parse);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (pid (id), name, defaultValue);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool defaultValue,
                                                    juce::String (*format) (bool),
                                                    bool (*parse) (const juce::String&))
{
    auto attributes = BoolAttributes().withStringFromValueFunction ([format] (bool v, int) { return format (v); });
    // Without a parser, as for EQ Bypass, the framework's own text parsing for a switch stays in
    // place.
    if (parse != nullptr)
        attributes = attributes.withValueFromStringFunction ([parse] (const juce::String& t) { return parse (t); });
    return std::make_unique<juce::AudioParameterBool> (pid (id), name, defaultValue, attributes);
}

float parseNumber (const juce::String& text) { return parseParameterText (text); }

// The framework's integer parameter calls itself continuous, so a host would
// show a smooth 0..1 control; this one reports its whole-number steps.
class DiscreteIntParameter : public juce::AudioParameterInt
{
public:
    using AudioParameterInt::AudioParameterInt;
    bool isDiscrete() const override { return true; }
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    return createParameterLayoutForCabCount (static_cast<int> (factoryCabs().size()));
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayoutForCabCount (int factoryCabCount)
{
    using namespace paramtext;
    namespace P = ParamIds;

    // With no factory cabs the index parameters still get a valid 1..1 range.
    const int numCabs = juce::jmax (1, factoryCabCount);

    auto general = std::make_unique<Group> ("general", "General", "/");
    general->addChild (makeBool (P::bypassOn, "Bypass", false, formatOnOff, parseOnOff));
    general->addChild (makeLinear (P::outputGain, "Output", -24.0f, 24.0f, 0.0f, 0.0f, "dB", formatOutputGain, parseNumber));

    auto advanced = std::make_unique<Group> ("advanced", "Advanced", "/");
    // Default index 1 is SAFE.
    advanced->addChild (std::make_unique<juce::AudioParameterChoice> (pid (P::clipMode), "Limiter Mode",
                                                                      juce::StringArray { "OFF", "SAFE", "AGGRO" }, 1));
    advanced->addChild (std::make_unique<juce::AudioParameterChoice> (pid (P::monoStereoMode), "Channel Mode",
                                                                      juce::StringArray { "Dual Mono", "Sum to Mono" }, 0));
    advanced->addChild (makeLinear (P::push, "PUSH", 0.0f, 100.0f, 0.0f, 0.0f, "%", formatPercent, parsePercent));
    advanced->addChild (makeLinear (P::size, "SIZE", 0.0f, 100.0f, 0.0f, 0.0f, "%", formatPercent, parsePercent));

    auto cabs = std::make_unique<Group> ("cabs", "Cabs", "/");
    cabs->addChild (std::make_unique<DiscreteIntParameter> (pid (P::cab1Index), "Cab 1", 1, numCabs, 1));
    // Cab 2 starts on the tenth cab, or the last when there are fewer: 4 cabs give 4.
    cabs->addChild (std::make_unique<DiscreteIntParameter> (pid (P::cab2Index), "Cab 2", 1, numCabs,
                                                               juce::jmin (numCabs, 10)));
    cabs->addChild (makeBool (P::cab1On, "Cab 1 Power", true));
    cabs->addChild (makeBool (P::cab1PhaseFlip, "Cab 1 Polarity", false, formatPolarity, parsePolarity));
    cabs->addChild (makeLinear (P::cab1Vol, "Cab 1 Level", -60.0f, 10.0f, 0.1f, 0.0f, "", formatDecibels, parseNumber));
    cabs->addChild (makeLinear (P::cab1Delay, "Cab 1 Delay", 0.0f, 2.0f, 0.001f, 0.0f, "", formatMilliseconds, parseNumber));
    cabs->addChild (makeBool (P::cab2On, "Cab 2 Power", true));
    cabs->addChild (makeBool (P::cab2PhaseFlip, "Cab 2 Polarity", false, formatPolarity, parsePolarity));
    cabs->addChild (makeLinear (P::cab2Vol, "Cab 2 Level", -60.0f, 10.0f, 0.1f, 0.0f, "", formatDecibels, parseNumber));
    cabs->addChild (makeLinear (P::cab2Delay, "Cab 2 Delay", 0.0f, 2.0f, 0.001f, 0.0f, "", formatMilliseconds, parseNumber));
    cabs->addChild (makeLinear (P::cabBlend, "Cab Blend", 0.0f, 1.0f, 0.01f, 0.0f, "", formatUnitPercent, parseUnitPercent));
    cabs->addChild (makeLinear (P::shortRoomMix, "Room", 0.0f, 1.0f, 0.01f, 0.0f, "", formatUnitPercent, parseUnitPercent));

    auto eq = std::make_unique<Group> ("eq", "EQ", "/");
    eq->addChild (makeBool (P::unmudOn, "UNMUD Power", false));
    eq->addChild (makeLinear (P::unmudThresh, "UNMUD Threshold", -48.0f, 0.0f, 0.1f, -6.0f, "", formatDecibels, parseNumber));
    // The default of 80 Hz sits at the HPF pivot, position 0.5.
    eq->addChild (makeFloat (P::cabEqHPF, "EQ HPF", hpfRange(), 80.0f, "", formatHpf, parseHpfText));
    eq->addChild (makeFloat (P::cabEqLPF, "EQ LPF", lpfRange(), 9000.0f, "", formatLpf, parseLpfText));

    struct Band { const char* id; const char* name; };
    const Band bands[] = {
        { P::eq60, "EQ Band 1 60 Hz" }, { P::eq125, "EQ Band 2 125 Hz" },
        { P::eq250, "EQ Band 3 250 Hz" }, { P::eq500, "EQ Band 4 500 Hz" },
        { P::eq1k, "EQ Band 5 1000 Hz" }, { P::eq2k, "EQ Band 6 2000 Hz" },
        { P::eq4k, "EQ Band 7 4000 Hz" }, { P::eq8k, "EQ Band 8 8000 Hz" },
    };
    for (const auto& band : bands)
        eq->addChild (makeLinear (band.id, band.name, -12.0f, 12.0f, 0.1f, 0.0f, "", formatDecibels, parseNumber));
    // EQ Bypass defaults to on.
    eq->addChild (makeBool (P::cabEqBypass, "EQ Bypass", true, formatOnOff, nullptr));

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Group order, and child order within each group, fixes the creation order; it has to stay the
    // same as ParamIds::all, which the header treats as the host's index order.
    layout.add (std::move (general), std::move (advanced), std::move (cabs), std::move (eq));
    return layout;
}
