/*
 * Maps between the numbers a VST3 host knows parameters by and a JUCE plug-in's string ids,
 * describes each hosted parameter, and sets parameters from a user's text. String ids are
 * recovered by hashing every identifier-like token found in the saved state, in base64 children of
 * its XML and in the engine's known ids, then matching those hashes against each parameter's host
 * id. describeParameters relies on that recovery both to fill stringId and to tell the wrapper's
 * bypass from a plug-in parameter. setParameterFromText tries the plug-in's own parsing first,
 * then named steps, then step indices, and throws UsageError naming the accepted range or values.
 */
#include "HostedParameters.h"

#include "PluginHost.h"

#include "engine/ParameterLayout.h"

#include <cmath>

namespace tramlo::host
{
namespace
{
// Hosted parameters give the host's id text; any other parameter falls back to its index as text,
// so callers always compare strings.
juce::String hostIdOf (juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    return juce::String (parameter.getParameterIndex());
}

// Every identifier-like run of characters in a blob of saved state.
void collectTokens (const juce::MemoryBlock& blob, juce::StringArray& tokens)
{
    auto isTokenChar = [] (char c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == '.';
    };

    const auto* bytes = static_cast<const char*> (blob.getData());
    const auto size = blob.getSize();
    size_t i = 0;
    // Alternates between skipping separator bytes and consuming one run of token bytes, so each
    // run is one candidate and the scan ends at the blob's end even when it has no separators.
    while (i < size)
    {
        while (i < size && ! isTokenChar (bytes[i]))
            ++i;
        const size_t start = i;
        while (i < size && isTokenChar (bytes[i]))
            ++i;
        // Empty runs, such as one at the blob's end, and runs longer than 128 bytes are dropped; a
        // token already collected is kept once.
        if (i > start && i - start <= 128)
            tokens.addIfNotAlreadyThere (juce::String::fromUTF8 (bytes + start, (int) (i - start)));
    }
}

// A leading decimal number and what follows it ("-6 dB" -> -6, "dB").
bool leadingNumber (const juce::String& input, double& number, juce::String& rest)
{
    const auto text = input.trim();
    int i = 0;
    const int length = text.length();
    // Takes one optional sign, then digits with at most one '.', stopping at the first other
    // character: "-6.5dB" gives -6.5 and "dB", while "-" or "." alone has no digits and fails.
    if (i < length && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool digits = false, point = false;
    for (; i < length; ++i)
    {
        const auto c = text[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && ! point)
            point = true;
        else
            break;
    }
    if (! digits)
        return false;

    // Only the scanned prefix is parsed, so getDoubleValue never sees the unit; a result that is
    // not finite is refused.
    number = text.substring (0, i).getDoubleValue();
    rest = text.substring (i).trim();
    return std::isfinite (number);
}

// Counts the digits right after the first '.', e.g. "12.50" gives 2 and "3" gives 0, which tells
// how finely the plug-in's display rounds.
int decimalPlaces (const juce::String& shownNumberText)
{
    const auto point = shownNumberText.indexOfChar ('.');
    if (point < 0)
        return 0;
    int places = 0;
    for (int i = point + 1; i < shownNumberText.length() && juce::CharacterFunctions::isDigit (shownNumberText[i]); ++i)
        ++places;
    return places;
}

bool isSteppedWithFewValues (juce::AudioProcessorParameter& p)
{
    // Only discrete parameters with 2 to 4096 steps are searched step by step, which bounds the
    // getText loops in setParameterFromText.
    return p.isDiscrete() && p.getNumSteps() >= 2 && p.getNumSteps() <= 4096;
}

float valueOfStep (juce::AudioProcessorParameter& p, int step)
{
    // Spreads the steps evenly over 0..1: with 3 steps, step 1 gives 0.5. Callers reach it only
    // for parameters that passed isSteppedWithFewValues, so the divisor is at least 1.
    return (float) step / (float) (p.getNumSteps() - 1);
}

// Whether the plug-in's text for a value says the number the user asked for,
// up to the rounding of its display (and the parameter's own step).
bool showsNumber (const juce::String& shown, double wanted, juce::String wantedUnit)
{
    double shownNumber = 0.0;
    juce::String shownUnit;
    if (! leadingNumber (shown, shownNumber, shownUnit))
        return false;

    // A wanted kHz against a display in Hz is compared in Hz, so "1.5 kHz" matches "1500 Hz";
    // other units must agree ignoring case, and a missing unit on either side matches any.
    if (wantedUnit.equalsIgnoreCase ("khz") && shownUnit.equalsIgnoreCase ("hz"))
    {
        wanted *= 1000.0;
        wantedUnit = shownUnit;
    }
    if (wantedUnit.isNotEmpty() && shownUnit.isNotEmpty() && ! wantedUnit.equalsIgnoreCase (shownUnit))
        return false;

    // Strips the unit so only the shown number's decimals are counted.
    const auto numberText = shown.trim().substring (0, shown.trim().length() - shownUnit.length());
    // Half a unit in the last shown decimal: "-6.0" gives 0.05, "-6" gives 0.5.
    const double rounding = 0.5 * std::pow (10.0, -decimalPlaces (numberText));
    // The larger of that rounding, widened slightly for floating-point error, and 1% of the wanted
    // value: wanted 200 against a shown "201" passes on the 2.0 relative bound.
    const double tolerance = juce::jmax (rounding * 1.0001, 0.01 * std::abs (wanted));
    return std::abs (shownNumber - wanted) <= tolerance;
}

// "0 to 100 %", "-24.00 to 24.00 dB": the texts of both ends, the shared unit
// once.
juce::String rangeText (juce::AudioProcessorParameter& p)
{
    const auto low = p.getText (0.0f, 1024).trim();
    const auto high = p.getText (1.0f, 1024).trim();
    double lowNumber = 0.0, highNumber = 0.0;
    juce::String lowUnit, highUnit;
    // The shared-unit form needs both ends to parse as numbers with the same unit text, compared
    // case-sensitively; otherwise both texts are joined as shown.
    if (leadingNumber (low, lowNumber, lowUnit) && leadingNumber (high, highNumber, highUnit) && lowUnit == highUnit)
    {
        // Drops the unit from the end of the trimmed text, then the space left before it.
        auto numberOf = [] (const juce::String& text, const juce::String& unit)
        { return text.dropLastCharacters (unit.length()).trim(); };
        return numberOf (low, lowUnit) + " to " + numberOf (high, highUnit) + (lowUnit.isEmpty() ? "" : " " + lowUnit);
    }
    return low + " to " + high;
}

juce::String listOfValues (juce::AudioProcessorParameter& p)
{
    juce::StringArray values;
    // One entry per step, in step order; setParameterFromText puts it in an error only when there
    // are at most 16 steps.
    for (int step = 0; step < p.getNumSteps(); ++step)
        values.add (p.getText (valueOfStep (p, step), 256).trim());
    return values.joinIntoString (", ");
}
} // namespace

juce::uint32 vst3ParamIdFor (const juce::String& stringId)
{
    // As the JUCE VST3 wrapper numbers managed parameters: the string's hash,
    // with the top bit cleared for hosts that dislike negative ids.
    return static_cast<juce::uint32> (stringId.hashCode()) & 0x7fffffffu;
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& instance, const juce::String& id)
{
    const auto wanted = id.trim();
    if (wanted.isEmpty())
        return nullptr;

    // Also matches a string id given for a parameter the host knows only by number, since that
    // number is the string's hash.
    const auto hashed = juce::String (vst3ParamIdFor (wanted));
    for (auto* p : instance.getParameters())
    {
        const auto hostId = hostIdOf (*p);
        // The first parameter in the instance's order that matches is returned.
        if (hostId == wanted || hostId == hashed)
            return p;
    }
    return nullptr;
}

std::map<juce::String, juce::String> recoverStringIds (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);

    // A hosted VST3 keeps the plug-in's own state blobs inside its XML.
    juce::StringArray tokens;
    // State that is not JUCE's binary XML skips this; each child's whole text is tried as base64,
    // and children that do not decode are ignored.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
    {
        for (auto* child : xml->getChildIterator())
        {
            juce::MemoryBlock blob;
            if (blob.fromBase64Encoding (child->getAllSubText()))
                collectTokens (blob, tokens);
        }
    }
    // The raw state is scanned as well, for ids stored as plain text.
    collectTokens (state, tokens);

    // Our own plug-in's ids are known whatever its state looks like.
    for (const char* id : ParamIds::all)
        tokens.addIfNotAlreadyThere (id);

    // When two tokens hash to the same number, the one added first is kept, because emplace does
    // not overwrite.
    std::map<juce::String, juce::String> byHostId;
    for (const auto& token : tokens)
        byHostId.emplace (juce::String (vst3ParamIdFor (token)), token);

    std::map<juce::String, juce::String> result;
    for (auto* p : instance.getParameters())
    {
        const auto hostId = hostIdOf (*p);
        // Only parameters whose host id equals some token's hash get an entry; the rest are left
        // out of the map.
        if (auto found = byHostId.find (hostId); found != byHostId.end())
            result[hostId] = found->second;
    }
    return result;
}

std::vector<ParameterInfo> describeParameters (juce::AudioPluginInstance& instance)
{
    const auto stringIds = recoverStringIds (instance);
    auto* hostBypass = instance.getBypassParameter();
    const auto& tree = instance.getParameterTree();

    std::vector<ParameterInfo> result;
    for (auto* p : instance.getParameters())
    {
        ParameterInfo info;
        info.index = p->getParameterIndex();
        info.hostId = hostIdOf (*p);
        if (auto found = stringIds.find (info.hostId); found != stringIds.end())
            info.stringId = found->second;
        info.name = p->getName (1024);

        juce::StringArray groups;
        // A parameter at the top level yields an empty group path.
        for (auto* group : tree.getGroupsForParameter (p))
            groups.add (group->getName());
        info.groupPath = groups.joinIntoString (" / ");

        info.defaultValue = p->getDefaultValue();
        info.defaultText = p->getText (info.defaultValue, 1024).trim();
        // Continuous parameters record 0 steps, whatever getNumSteps reports for them.
        info.numSteps = p->isDiscrete() ? p->getNumSteps() : 0;
        // Counted as the wrapper's bypass only when it is the instance's bypass parameter and no
        // string id was recovered for it, so a plug-in's own bypass with a known id stays a
        // plug-in parameter.
        info.isHostBypass = p == hostBypass && info.stringId.isEmpty();
        result.push_back (info);
    }
    return result;
}

int countPluginParameters (const std::vector<ParameterInfo>& parameters)
{
    int count = 0;
    for (const auto& p : parameters)
        if (! p.isHostBypass)
            ++count;
    return count;
}

bool splitAssignment (const juce::String& assignment, juce::String& id, juce::String& value)
{
    const auto equals = assignment.indexOfChar ('=');
    // An '=' at the first position means no id and no '=' gives -1, so both fail, as does an id of
    // only spaces; an empty value is allowed and left to the caller.
    if (equals <= 0)
        return false;
    id = assignment.substring (0, equals).trim();
    value = assignment.substring (equals + 1).trim();
    return id.isNotEmpty();
}

juce::String setParameterFromText (juce::AudioProcessor& instance, const juce::String& id, const juce::String& text)
{
    auto* p = findParameter (instance, id);
    if (p == nullptr)
        throw UsageError ("unknown parameter id '" + id + "'");

    const auto wanted = text.trim();
    if (wanted.isEmpty())
        throw UsageError ("no value given for parameter '" + id + "'");

    // shownFor only reads text without changing the parameter; apply is the only place setValue is
    // called, and it returns the text for the value it set.
    auto shownFor = [p] (float v) { return p->getText (v, 1024).trim(); };
    auto apply = [p, &shownFor] (float v)
    {
        p->setValue (v);
        return shownFor (v);
    };

    double number = 0.0;
    juce::String unit;
    const bool numeric = leadingNumber (wanted, number, unit);

    // The plug-in's own reading of the text.
    const float read = juce::jlimit (0.0f, 1.0f, p->getValueForText (wanted));
    const auto shown = shownFor (read);
    if (shown.equalsIgnoreCase (wanted) || (numeric && showsNumber (shown, number, unit)))
        return apply (read);

    if (isSteppedWithFewValues (*p))
    {
        // A named value, in any case.
        for (int step = 0; step < p->getNumSteps(); ++step)
            if (shownFor (valueOfStep (*p, step)).equalsIgnoreCase (wanted))
                return apply (valueOfStep (*p, step));

        // A bare number on a switch or a choice is the step's index.
        if (numeric && unit.isEmpty() && number == std::floor (number) && number >= 0 && number < p->getNumSteps())
        {
            // The index is used only when that step's display starts with no number, so on a
            // choice whose values are shown as numbers a bare number is not taken as a step index.
            const float v = valueOfStep (*p, (int) number);
            double dummy = 0.0;
            juce::String rest;
            if (! leadingNumber (shownFor (v), dummy, rest))
                return apply (v);
        }

        // Short value lists are named in the error; a stepped parameter with more steps falls
        // through to the range message.
        if (p->getNumSteps() <= 16)
            throw UsageError ("cannot set " + id + " to '" + wanted + "' (values: " + listOfValues (*p) + ")");
    }

    // Numeric input reports both the accepted range and the text the plug-in made of it, so a unit
    // or scale mismatch shows.
    if (numeric)
        throw UsageError ("cannot set " + id + " to '" + wanted + "': " + id + " takes " + rangeText (*p)
                          + " (the plug-in reads it as " + shown + ")");
    throw UsageError (id + " takes " + rangeText (*p) + ", not '" + wanted + "'");
}
} // namespace tramlo::host
