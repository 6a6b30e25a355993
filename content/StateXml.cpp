#include "StateXml.h"

#include "UserIrFiles.h"
#include "XmlReader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier userCabsType { "USER_CABS" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

constexpr const char* base64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

bool isParamTag (const juce::String& tag) { return XmlReader::nameIs (tag, "PARAM"); }
bool isUserCabsTag (const juce::String& tag) { return XmlReader::nameIs (tag, "USER_CABS"); }

// True when some attribute name appears twice: the parser keeps both, and the
// first would be checked while the last would be applied.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    const int count = element.getNumAttributes();
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return true;
    return false;
}

juce::ValueTree copyWithType (const juce::ValueTree& source, const juce::Identifier& type)
{
    juce::ValueTree copy (type);
    copy.copyPropertiesFrom (source, nullptr);
    for (const auto& child : source)
        copy.appendChild (child.createCopy(), nullptr);
    return copy;
}

void collectInto (const juce::ValueTree& tree, juce::Array<juce::ValueTree>& result)
{
    if (isParamTag (tree.getType().toString()))
        result.add (tree);

    for (const auto& child : tree)
        collectInto (child, result);
}
} // namespace

namespace
{
using XmlReader::nameIs;

// What an element of a state document is to its reader.
enum Kind : int
{
    root,
    param,
    userCabs,
    cab,
    ir,
    hostSlot,
    hostUi,
    other
};

bool isOneOf (std::string_view name, std::initializer_list<std::string_view> names)
{
    for (const auto candidate : names)
        if (name == candidate)
            return true;
    return false;
}

// The attributes read from the elements of a parameter tree.
bool readsParameterTreeAttribute (int kind, std::string_view name, bool hasUserCabBaseline)
{
    switch (kind)
    {
        case root: return hasUserCabBaseline && name == "cabUserBaseline";
        case param: return isOneOf (name, { "id", "value" });
        case cab: return isOneOf (name, { "slot", "selected" });
        case ir: return name == "path";
        default: return false;
    }
}

// The counts the user-cab check accepts (parseUserCabsTree): one USER_CABS
// under the root, two elements in it, at most maxIrsPerCab in each of those.
// A count past them refuses the document as the element is met, where the
// checks that follow reading would refuse it.
class UserCabsCounts
{
public:
    UserCabsCounts (bool oneUserCabs, bool userCabsChecked) : oneOnly (oneUserCabs || userCabsChecked), checked (userCabsChecked) {}

    void startDocument() { userCabsSeen = inUserCabs = inCab = 0; }

    // The kind of an element whose parent has parentKind, or refuse when a
    // count passes.
    int counted (int parentKind, int kind)
    {
        if (kind == XmlReader::refuse)
            return kind;
        if (parentKind == root && kind == userCabs)
            return ++userCabsSeen > 1 && oneOnly ? XmlReader::refuse : (inUserCabs = 0, kind);
        if (parentKind == userCabs)
            return ++inUserCabs > 2 && checked ? XmlReader::refuse : (inCab = 0, kind);
        if (parentKind == cab)
            return ++inCab > maxIrsPerCab && checked ? XmlReader::refuse : kind;
        return kind;
    }

private:
    bool oneOnly, checked;
    int userCabsSeen = 0, inUserCabs = 0, inCab = 0;
};

// A preset or a slot snapshot: a parameter tree. What its checks would refuse
// refuses the document here already: an element other than PARAM and
// USER_CABS under the root or CAB and IR inside USER_CABS, anything inside a
// PARAM or an IR, text under the root or in a PARAM, a PARAM without its id
// or value, with a value that is not a number, or repeating an earlier id
// with another value, and what the given checks refuse (ReadingChecks) as a
// count passes them or an id is not known. A PARAM that repeats an earlier id
// with the same value is left out (completing the tree would remove it), so
// the document's size never turns into that many elements.
class ParameterTreeRules final : public XmlReader::DocumentRules
{
public:
    ParameterTreeRules (StateXml::Document documentToRead, const StateXml::ReadingChecks& checksToApply)
        : document (documentToRead), checks (checksToApply), counts (checks.knownIds != nullptr, checks.userCabsChecked)
    {
    }

    void startDocument() override
    {
        counts.startDocument();
        knownValues.assign (checks.knownIds != nullptr ? (std::size_t) checks.knownIds->size() : 0, std::nullopt);
        otherValues.clear();
    }

    int elementKind (int parentKind, std::string_view name) override
    {
        switch (parentKind)
        {
            case XmlReader::noParent: return root;
            case root: return counts.counted (root, nameIs (name, "PARAM") ? param : nameIs (name, "USER_CABS") ? userCabs : XmlReader::refuse);
            case userCabs: return counts.counted (userCabs, nameIs (name, "CAB") ? cab : XmlReader::refuse);
            case cab: return counts.counted (cab, nameIs (name, "IR") ? ir : XmlReader::refuse);
            default: return XmlReader::refuse;
        }
    }

    bool readsAttribute (int kind, std::string_view name) const override
    {
        return readsParameterTreeAttribute (kind, name, document != StateXml::Document::preset);
    }

    XmlReader::Text textIn (int kind) const override
    {
        return kind == root || kind == param ? XmlReader::Text::refused : XmlReader::Text::ignored;
    }

    XmlReader::Verdict check (int kind, const juce::XmlElement& element) override
    {
        if (kind != param)
            return XmlReader::Verdict::keep;

        double number = 0.0;
        if (! element.hasAttribute ("id") || ! element.hasAttribute ("value")
            || ! parseStrictNumber (element.getStringAttribute ("value"), number))
            return XmlReader::Verdict::refuse;

        // The first value of each id, kept under the id's place among the
        // known ids: an id is checked before anything is kept for it.
        const auto id = element.getStringAttribute ("id");
        std::optional<double>* earlier = nullptr;
        if (checks.knownIds != nullptr)
        {
            const int index = checks.knownIds->indexOf (id);
            if (index < 0)
                return XmlReader::Verdict::refuse;
            earlier = &knownValues[(std::size_t) index];
        }
        else
        {
            earlier = &otherValues[id];
        }

        if (earlier->has_value())
            return **earlier == number ? XmlReader::Verdict::leaveOutEmpty : XmlReader::Verdict::refuse;
        *earlier = number;
        return XmlReader::Verdict::keep;
    }

private:
    StateXml::Document document;
    StateXml::ReadingChecks checks;
    UserCabsCounts counts;
    std::vector<std::optional<double>> knownValues;
    // Without known ids (a reading whose ids are judged later), the first
    // value of each id in a map ordered by comparison: no hash is taken of
    // what the document names.
    std::map<juce::String, std::optional<double>> otherValues;
};

// A slot snapshot to be stored: every element stays (an element the checks
// refuse still refuses the snapshot when it is applied), with the attributes
// read from it; text is never read. When the user-cab check follows
// (ReadingChecks::userCabsChecked), what it refuses in the user-cab state
// refuses the snapshot here already: a second USER_CABS, an element in it
// other than two CABs, an element in a CAB other than IR or past
// maxIrsPerCab, anything inside an IR.
class StoredSnapshotRules final : public XmlReader::DocumentRules
{
public:
    explicit StoredSnapshotRules (const StateXml::ReadingChecks& checks)
        : userCabsChecked (checks.userCabsChecked), counts (false, checks.userCabsChecked)
    {
    }

    void startDocument() override { counts.startDocument(); }

    int elementKind (int parentKind, std::string_view name) override
    {
        const int otherwise = userCabsChecked ? XmlReader::refuse : other;
        switch (parentKind)
        {
            case XmlReader::noParent: return root;
            case root: return counts.counted (root, nameIs (name, "PARAM") ? param : nameIs (name, "USER_CABS") ? userCabs : other);
            case userCabs: return counts.counted (userCabs, nameIs (name, "CAB") ? cab : otherwise);
            case cab: return counts.counted (cab, nameIs (name, "IR") ? ir : otherwise);
            case ir: return otherwise;
            default: return other;
        }
    }

    bool readsAttribute (int kind, std::string_view name) const override
    {
        return readsParameterTreeAttribute (kind, name, true);
    }

    XmlReader::Text textIn (int) const override { return XmlReader::Text::ignored; }

private:
    bool userCabsChecked;
    UserCabsCounts counts;
};

// The host state: its root's own attributes, and its first slots and UI
// (names compared ignoring letter case, as the restore finds them); the other
// elements are never read and go with everything inside them.
class HostStateRules final : public XmlReader::DocumentRules
{
public:
    void startDocument() override { slotASeen = slotBSeen = uiSeen = false; }

    int elementKind (int parentKind, std::string_view name) override
    {
        if (parentKind == XmlReader::noParent)
            return root;
        if (parentKind != root)
            return XmlReader::leaveOut;
        if (! slotASeen && nameIs (name, "STATE_A"))
            return slotASeen = true, hostSlot;
        if (! slotBSeen && nameIs (name, "STATE_B"))
            return slotBSeen = true, hostSlot;
        if (! uiSeen && nameIs (name, "UI"))
            return uiSeen = true, hostUi;
        return XmlReader::leaveOut;
    }

    bool readsAttribute (int kind, std::string_view name) const override
    {
        if (kind == root)
            return isOneOf (name, { "isStateA", "uiShortcutsEnabled", "globalBypassOn" });
        if (kind == hostUi)
            return isOneOf (name, { "presetAPath", "presetBPath", "presetA", "presetB", "dirtyA", "dirtyB", "hasBaselineA",
                                    "hasBaselineB", "baselineA01", "baselineB01" });
        return false;
    }

    XmlReader::Text textIn (int kind) const override
    {
        return kind == hostSlot ? XmlReader::Text::read : XmlReader::Text::ignored;
    }

private:
    bool slotASeen = false, slotBSeen = false, uiSeen = false;
};
} // namespace

namespace StateXml
{
KnownParameterIds::KnownParameterIds (juce::StringArray idList) : ids (std::move (idList)) {}

KnownParameterIds KnownParameterIds::of (juce::AudioProcessorValueTreeState& store, const juce::StringArray& extraIds)
{
    juce::StringArray ids;
    for (auto* base : store.processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base))
            if (store.getParameter (parameter->getParameterID()) != nullptr)
                ids.addIfNotAlreadyThere (parameter->getParameterID());
    for (const auto& id : extraIds)
        if (id.isNotEmpty())
            ids.addIfNotAlreadyThere (id);
    return KnownParameterIds (std::move (ids));
}

int KnownParameterIds::indexOf (const juce::String& id) const
{
    for (int i = 0; i < ids.size(); ++i)
        if (ids.getReference (i) == id)
            return i;
    return -1;
}
} // namespace StateXml

std::unique_ptr<juce::XmlElement> parseStateText (const char* bytes, std::size_t length, StateXml::Document document,
                                                  const StateXml::ReadingChecks& checks, XmlReader::Refusal* refusal)
{
    switch (document)
    {
        case StateXml::Document::hostState:
        {
            HostStateRules rules;
            return XmlReader::read (bytes, length, rules, refusal);
        }
        case StateXml::Document::snapshotToStore:
        {
            StoredSnapshotRules rules (checks);
            return XmlReader::read (bytes, length, rules, refusal);
        }
        case StateXml::Document::preset:
        case StateXml::Document::slotSnapshot:
            break;
    }
    ParameterTreeRules rules (document, checks);
    return XmlReader::read (bytes, length, rules, refusal);
}

namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// The decimal order of a number's first significant digit, saturated: the
// digits between begin and point come before the decimal point.
long long decimalOrder (const char* begin, const char* point, const char* end, long long exponent)
{
    long long order = point - begin;
    for (const char* c = begin; c != end; ++c)
    {
        if (*c == '.')
            continue;
        if (*c != '0')
            return order + exponent;
        --order;
    }
    return 0;
}
} // namespace

bool parseStrictNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim();
    const char* s = trimmed.toRawUTF8();
    const char* const end = s + trimmed.getNumBytesAsUTF8();

    // The form: an optional sign, digits with an optional fraction (at least
    // one digit in all), an optional exponent with at least one digit.
    const char* const number = *s == '+' ? s + 1 : s;  // std::from_chars takes no plus sign
    if (*s == '+' || *s == '-')
        ++s;

    const char* const mantissa = s;
    while (isDigit (*s))
        ++s;
    const char* const point = s;
    if (*s == '.')
        for (++s; isDigit (*s);)
            ++s;
    const char* const mantissaEnd = s;
    if (mantissaEnd - mantissa - (*point == '.' ? 1 : 0) == 0)
        return false;

    long long exponent = 0;
    if (*s == 'e' || *s == 'E')
    {
        ++s;
        const bool negative = *s == '-';
        if (*s == '+' || *s == '-')
            ++s;
        const char* const exponentDigits = s;
        for (; isDigit (*s); ++s)
            exponent = std::min (exponent * 10 + (*s - '0'), 1'000'000'000'000LL);
        if (s == exponentDigits)
            return false;
        exponent = negative ? -exponent : exponent;
    }

    if (s != end)
        return false;

    // Read without regard to the locale, correctly rounded. A value too large
    // for a double is no finite value; one too small to tell from zero is 0.
    double value = 0.0;
    const auto [next, error] = std::from_chars (number, end, value, std::chars_format::general);
    if (next != end)
        return false;
    if (error == std::errc::result_out_of_range)
    {
        if (decimalOrder (mantissa, point, mantissaEnd, exponent) > 0)
            return false;
        value = *number == '-' ? -0.0 : 0.0;
    }
    else if (error != std::errc() || ! std::isfinite (value))
    {
        return false;
    }

    result = value;
    return true;
}

bool validateStateXml (const juce::XmlElement& xml,
                       juce::AudioProcessorValueTreeState& store,
                       const juce::StringArray& extraIds,
                       const juce::StringArray& extraRoots,
                       const juce::StringArray& ignoredNames,
                       UserCabsXmlCheck userCabsCheck)
{
    // The user-cab state is applied whatever the letter case of its tag, so it
    // is counted and checked the same way.
    const juce::XmlElement* userCabs = nullptr;
    for (const auto* child : xml.getChildIterator())
    {
        if (isUserCabsTag (child->getTagName()))
        {
            if (userCabs != nullptr)
                return false;
            userCabs = child;
        }
    }

    if (userCabsCheck != nullptr)
    {
        if (userCabs == nullptr || userCabs->getTagName() == userCabsType.toString())
        {
            if (! userCabsCheck (xml))
                return false;
        }
        else
        {
            juce::XmlElement renamed (xml);
            for (auto* child : renamed.getChildIterator())
                if (isUserCabsTag (child->getTagName()))
                    child->setTagName (userCabsType);

            if (! userCabsCheck (renamed))
                return false;
        }
    }

    const auto tag = xml.getTagName();
    const bool rootIsStateType = XmlReader::nameIs (tag, store.state.getType().toString().toRawUTF8());
    const bool rootIsExtra = ! rootIsStateType && extraRoots.contains (tag);

    if (! rootIsStateType && ! rootIsExtra)
        return false;

    StateValidationContext context;
    context.ignoredNames = &ignoredNames;
    context.rootIsExtra = rootIsExtra;
    context.store = &store;
    context.extraIds = &extraIds;
    return validateStateElements (context, xml, 0);
}

bool validateStateElements (StateValidationContext& context, const juce::XmlElement& element, int depth)
{
    for (const auto* child : element.getChildIterator())
    {
        const auto tag = child->getTagName();

        if ((depth == 0 && isUserCabsTag (tag)) || context.ignoredNames->contains (tag))
            continue;

        if (isParamTag (tag))
        {
            if (child->getNumChildElements() > 0 || hasRepeatedAttribute (*child))
                return false;

            if (! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
                return false;

            const auto id = child->getStringAttribute ("id");
            if (id.isEmpty() || (context.store->getParameter (id) == nullptr && ! context.extraIds->contains (id)))
                return false;

            double value = 0.0;
            if (! parseStrictNumber (child->getStringAttribute ("value"), value))
                return false;

            bool seenBefore = false;
            for (const auto& entry : context.seen)
            {
                if (entry.first == id)
                {
                    if (entry.second != value)
                        return false;
                    seenBefore = true;
                    break;
                }
            }

            if (! seenBefore)
                context.seen.add ({ id, value });
            continue;
        }

        if (context.rootIsExtra && depth <= 1 && XmlReader::nameIs (tag, "STATE"))
        {
            if (! validateStateElements (context, *child, depth + 1))
                return false;
            continue;
        }

        return false;
    }

    return true;
}

bool completeParamList (juce::ValueTree& tree,
                        juce::AudioProcessorValueTreeState& store,
                        const juce::StringArray& excludedIds)
{
    const auto stateType = store.state.getType();
    if (! tree.isValid() || ! XmlReader::nameIs (tree.getType().toString(), stateType.toString().toRawUTF8()))
        return false;

    // The store recognises its state type and PARAM only when spelt exactly,
    // so the copy is written that way.
    juce::ValueTree copy (stateType);
    copy.copyPropertiesFrom (tree, nullptr);
    juce::StringArray kept;

    for (const auto& child : tree)
    {
        const auto type = child.getType().toString();

        if (! isParamTag (type))
        {
            copy.appendChild (isUserCabsTag (type) ? copyWithType (child, userCabsType) : child.createCopy(), nullptr);
            continue;
        }

        const auto id = child[idProperty].toString();
        auto* parameter = store.getParameter (id);
        if (parameter == nullptr || excludedIds.contains (id) || kept.contains (id))
            continue;

        double value = 0.0;
        if (! parseStrictNumber (child[valueProperty].toString(), value))
            return false;

        const auto& range = parameter->getNormalisableRange();
        value = juce::jlimit ((double) range.start, (double) range.end, value);
        value = (double) range.snapToLegalValue ((float) value);

        auto param = copyWithType (child, paramType);
        param.setProperty (valueProperty, value, nullptr);
        copy.appendChild (param, nullptr);
        kept.add (id);
    }

    for (auto* base : store.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (parameter == nullptr)
            continue;

        const auto id = parameter->getParameterID();
        if (excludedIds.contains (id) || kept.contains (id))
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto normalised = juce::jlimit (0.0f, 1.0f, parameter->getValue());
        setParamValue (copy, id, (double) range.snapToLegalValue (range.convertFrom0to1 (normalised)));
        kept.add (id);
    }

    tree = copy;
    return true;
}

void setParamValue (juce::ValueTree& tree, const juce::String& id, double value)
{
    for (auto child : tree)
    {
        if (isParamTag (child.getType().toString()) && child[idProperty].toString() == id)
        {
            child.setProperty (valueProperty, value, nullptr);
            return;
        }
    }

    juce::ValueTree param (paramType);
    param.setProperty (idProperty, id, nullptr);
    param.setProperty (valueProperty, value, nullptr);
    tree.appendChild (param, nullptr);
}

void collectParamElements (const juce::ValueTree& tree, juce::Array<juce::ValueTree>& result)
{
    if (tree.isValid())
        collectInto (tree, result);
}

std::unique_ptr<juce::XmlElement> isValidStateBlob (const void* data, std::size_t size, std::size_t maximumBytes,
                                                    StateXml::Document document, const StateXml::ReadingChecks& checks)
{
    if (data == nullptr || size <= 8 || size > maximumBytes || size > (std::size_t) INT_MAX)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return {};

    const auto length = (std::size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length > size - 8)
        return {};

    return parseStateText (bytes + 8, length, document, checks);
}

bool decodeBlockText (std::string_view text, const BlockTextLimits& limits, juce::MemoryBlock& destination)
{
    jassert (limits.maxCountDigits <= 19);

    // Each byte's 6-bit value, or -1 outside the alphabet. A table: a search
    // of the alphabet for each of up to tens of millions of characters costs
    // seconds.
    static const auto values = []
    {
        std::array<std::int8_t, 256> table {};
        table.fill (-1);
        for (int i = 0; base64Alphabet[i] != 0; ++i)
            table[(unsigned char) base64Alphabet[i]] = (std::int8_t) i;
        return table;
    }();

    // White space in the C locale.
    const auto isBlank = [] (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (! text.empty() && isBlank (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isBlank (text.back()))
        text.remove_suffix (1);

    const auto dot = text.find ('.');
    if (dot == std::string_view::npos || dot == 0 || dot > (std::size_t) limits.maxCountDigits)
        return false;

    std::uint64_t count = 0;
    for (const char c : text.substr (0, dot))
    {
        if (c < '0' || c > '9')
            return false;
        count = count * 10 + (std::uint64_t) (c - '0');
    }
    if (count < limits.minBytes || count > limits.maxBytes)
        return false;

    const auto encoded = text.substr (dot + 1);
    if (encoded.size() != (count * 8 + 5) / 6)
        return false;

    // Six bits a character, the lowest bits first, as the framework's reader
    // sets them; the bits after the last byte are dropped. With the exact
    // character count checked above, the characters fill exactly count bytes.
    juce::MemoryBlock decoded ((std::size_t) count, true);
    auto* out = static_cast<unsigned char*> (decoded.getData());
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : encoded)
    {
        const auto value = values[(unsigned char) c];
        if (value < 0)
            return false;
        bits |= (std::uint32_t) value << held;
        held += 6;
        if (held >= 8)
        {
            *out++ = (unsigned char) bits;
            bits >>= 8;
            held -= 8;
        }
    }

    destination.swapWith (decoded);
    return true;
}

bool isValidBase64Snapshot (const juce::String& text, juce::MemoryBlock& destination)
{
    // White space around the text as the framework's trim sees it: the C
    // library's, in whatever locale the host has set.
    const auto trimmed = text.trim();
    return decodeBlockText ({ trimmed.toRawUTF8(), trimmed.getNumBytesAsUTF8() },
                            { 9, StateXml::maxSlotSnapshotBytes, 8 }, destination);
}
