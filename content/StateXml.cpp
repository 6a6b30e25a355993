#include "StateXml.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier userCabsType { "USER_CABS" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

constexpr const char* base64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

bool isParamTag (const juce::String& tag) { return tag.equalsIgnoreCase ("PARAM"); }
bool isUserCabsTag (const juce::String& tag) { return tag.equalsIgnoreCase ("USER_CABS"); }

bool startsWithAt (std::string_view text, std::size_t pos, std::string_view prefix) noexcept
{
    return text.size() - pos >= prefix.size() && text.compare (pos, prefix.size(), prefix) == 0;
}

bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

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

bool isSafeXmlText (const char* bytes, std::size_t length) noexcept
{
    if (bytes == nullptr)
        return length == 0;

    const std::string_view text (bytes, length);
    // The framework's text ends at a zero byte: what follows it would never
    // be scanned the way it is parsed.
    if (text.find ('\0') != std::string_view::npos)
        return false;

    // Broken UTF-8 sends the framework's parser past the end of its text.
    if (length > (std::size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (bytes, (int) length))
        return false;

    int depth = 0;
    bool elementSeen = false;
    std::size_t p = 0;

    for (;;)
    {
        const auto lt = text.find ('<', p);
        if (lt == std::string_view::npos)
            break;

        std::string_view terminator;
        std::size_t skip = 0;
        if (startsWithAt (text, lt, "<!--"))
            terminator = "-->", skip = 4;
        else if (startsWithAt (text, lt, "<![CDATA["))
            terminator = "]]>", skip = 9;
        else if (startsWithAt (text, lt, "<?"))
            terminator = "?>", skip = 2;

        if (skip != 0)
        {
            const auto end = text.find (terminator, lt + skip);
            if (end == std::string_view::npos)
                return false;
            p = end + terminator.size();
            continue;
        }

        if (startsWithAt (text, lt, "<!"))
            return false; // DOCTYPE, ENTITY or another declaration

        // The framework's parser can loop for ever on a processing
        // instruction anywhere inside the root (it reads tags and quotes
        // differently from this scan), so only the prolog may hold one.
        if (! elementSeen)
        {
            elementSeen = true;
            if (text.find ("<?", lt) != std::string_view::npos)
                return false;
        }

        const bool closing = startsWithAt (text, lt, "</");
        std::size_t gt = std::string_view::npos;
        char quote = 0;

        for (std::size_t i = lt + 1; i < text.size(); ++i)
        {
            const char c = text[i];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '<')
                return false;
            else if (c == '>')
            {
                gt = i;
                break;
            }
        }

        if (gt == std::string_view::npos)
            return false;

        if (closing)
            --depth;
        else if (text[gt - 1] != '/')
            ++depth;
        else if (depth >= StateXml::maxElementDepth)
            return false;

        if (depth < 0 || depth > StateXml::maxElementDepth)
            return false;

        p = gt + 1;
    }

    return depth == 0;
}

bool parseStrictNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim();
    auto s = trimmed.getCharPointer();

    if (*s == '+' || *s == '-')
        ++s;

    int mantissaDigits = 0;
    while (isDigit (*s))
        ++s, ++mantissaDigits;

    if (*s == '.')
    {
        ++s;
        while (isDigit (*s))
            ++s, ++mantissaDigits;
    }

    if (mantissaDigits == 0)
        return false;

    if (*s == 'e' || *s == 'E')
    {
        ++s;
        if (*s == '+' || *s == '-')
            ++s;

        int exponentDigits = 0;
        while (isDigit (*s))
            ++s, ++exponentDigits;

        if (exponentDigits == 0)
            return false;
    }

    if (! s.isEmpty())
        return false;

    const double value = trimmed.getDoubleValue();
    if (! std::isfinite (value))
        return false;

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
    const bool rootIsStateType = tag.equalsIgnoreCase (store.state.getType().toString());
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

        if (context.rootIsExtra && depth <= 1 && tag.equalsIgnoreCase ("STATE"))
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
    if (! tree.isValid() || ! tree.getType().toString().equalsIgnoreCase (stateType.toString()))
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

std::unique_ptr<juce::XmlElement> isValidStateBlob (const void* data, std::size_t size, std::size_t maximumBytes)
{
    if (data == nullptr || size <= 8 || size > maximumBytes || size > (std::size_t) INT_MAX)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return {};

    const auto length = (std::size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length > size - 8)
        return {};

    if (! isSafeXmlText (bytes + 8, length))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, (int) size);
}

bool isValidBase64Snapshot (const juce::String& text, juce::MemoryBlock& destination)
{
    const auto trimmed = text.trim();
    const int dot = trimmed.indexOfChar ('.');
    if (dot < 1 || dot > 8)
        return false;

    const auto countText = trimmed.substring (0, dot);
    if (! countText.containsOnly ("0123456789"))
        return false;

    const auto count = countText.getLargeIntValue();
    if (count < 9 || count > (juce::int64) StateXml::maxSlotSnapshotBytes)
        return false;

    const auto encoded = trimmed.substring (dot + 1);
    if ((juce::int64) encoded.length() != (count * 8 + 5) / 6 || ! encoded.containsOnly (base64Alphabet))
        return false;

    juce::MemoryBlock decoded;
    if (! decoded.fromBase64Encoding (trimmed))
        return false;

    destination.swapWith (decoded);
    return true;
}
