// Reading, checking and completing the parameter-state XML that presets, slot
// snapshots and the host state carry.
//
// Everything here is a plain check or a pure transformation: a refusal is a
// false (or no element) and nothing is changed.
#pragma once

#include "XmlReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace StateXml
{
// Largest preset file that is read.
inline constexpr std::size_t maxPresetFileBytes = 4194304;
// Largest slot snapshot (binary-wrapped XML of one parameter tree).
inline constexpr std::size_t maxSlotSnapshotBytes = 0x1800000;
// Largest host state blob.
inline constexpr std::size_t maxHostStateBytes = 0x4800000;

// The kinds of state document, each read for its own elements and
// attributes: a preset file, a slot snapshot to be applied (a parameter tree
// whose root may carry the slot's user-cab baseline), the host state around
// two snapshots, and a slot snapshot to be stored as it is (checked only when
// it is applied: every element stays, with the attributes a reader takes from
// it, whatever it holds).
enum class Document
{
    preset,
    slotSnapshot,
    hostState,
    snapshotToStore
};

// The PARAM ids a parameter tree may hold, each with its place in the list.
class KnownParameterIds
{
public:
    KnownParameterIds() = default;
    explicit KnownParameterIds (juce::StringArray ids);

    // The ids validateStateXml accepts with this store and these extra ids:
    // every parameter of the store, then the extra ids.
    static KnownParameterIds of (juce::AudioProcessorValueTreeState& store, const juce::StringArray& extraIds);

    // The id's place in the list (compared exactly), or -1.
    int indexOf (const juce::String& id) const;
    int size() const noexcept { return ids.size(); }

private:
    juce::StringArray ids;
};

// What the checks that follow reading accept, given so that the reader
// refuses a parameter tree as soon as it holds what they would refuse, and
// nothing kept grows past what they accept (no document costs more than its
// size, whatever its names hash to).
struct ReadingChecks
{
    // The tree is then checked by validateStateXml with these ids: a PARAM
    // with another id, or a second USER_CABS, refuses it as it is met, and
    // the first value of each id is kept under the id's place in the list.
    const KnownParameterIds* knownIds = nullptr;
    // The user-cab state is then checked by isValidUserCabsXml: a second
    // USER_CABS, a third element in it, or more than maxIrsPerCab in one of
    // those refuses the tree as it is met (and, in a snapshot to store,
    // whatever else that check refuses in the user-cab state).
    bool userCabsChecked = false;
};
} // namespace StateXml

// A plain decimal number, optionally signed, with an optional fraction and
// exponent, and a finite value. Surrounding white space is ignored. The text
// is read without regard to the locale and correctly rounded; a value too
// small to tell from zero reads as 0, one too large for a double is refused.
bool parseStrictNumber (const juce::String& text, double& result);

// The check of a state's USER_CABS element, given the state's root element.
using UserCabsXmlCheck = bool (*) (const juce::XmlElement& root);

// Checks a parsed state document against the parameter store: the root must be
// the store's state type (letter case ignored) or one of extraRoots; the
// children must be PARAM elements with a known id (a parameter of the store or
// one of extraIds) and a strict number, at most one USER_CABS, and nothing else
// (inside an extra root, STATE elements up to two levels deep hold PARAMs too).
// Elements named in ignoredNames are skipped. A repeated id must repeat the
// same value. Ranges are not checked.
//
// userCabsCheck judges the USER_CABS content; it is handed the root with its
// USER_CABS child named exactly so. Without it, only the count of USER_CABS
// children is checked.
bool validateStateXml (const juce::XmlElement& xml,
                       juce::AudioProcessorValueTreeState& store,
                       const juce::StringArray& extraIds,
                       const juce::StringArray& extraRoots,
                       const juce::StringArray& ignoredNames,
                       UserCabsXmlCheck userCabsCheck = nullptr);

// What validateStateElements carries through the recursion.
struct StateValidationContext
{
    const juce::StringArray* ignoredNames = nullptr;
    bool rootIsExtra = false;
    juce::AudioProcessorValueTreeState* store = nullptr;
    const juce::StringArray* extraIds = nullptr;
    juce::Array<std::pair<juce::String, double>> seen;
};

// The recursive element check behind validateStateXml.
bool validateStateElements (StateValidationContext& context, const juce::XmlElement& element, int depth);

// Turns a validated state tree into one the store can take whole: PARAMs with
// unknown, excluded or repeated ids are removed, the others are clamped and
// snapped to their parameter's range, and every missing parameter (not
// excluded) is appended with its current value. Element names are written in
// their exact form. False, with the tree untouched, when the tree is not a
// state tree or a value is not a number.
bool completeParamList (juce::ValueTree& tree,
                        juce::AudioProcessorValueTreeState& store,
                        const juce::StringArray& excludedIds);

// Sets the value of the first PARAM child with this id, or appends one.
void setParamValue (juce::ValueTree& tree, const juce::String& id, double value);

// The tree itself when it is a PARAM, then every PARAM below it, depth first.
void collectParamElements (const juce::ValueTree& tree, juce::Array<juce::ValueTree>& result);

// Reads a state document with the program's one XML reader (XmlReader.h):
// the document's root element with only what its reader uses, or nothing.
// Each element keeps only the attributes read from it; in a host state the
// elements that are never read are left out with everything inside them. In
// a parameter tree (preset or snapshot) what the checks would refuse refuses
// the document here already: an element other than PARAM and USER_CABS under
// the root or CAB and IR inside USER_CABS, anything inside a PARAM or an IR,
// text under the root or in a PARAM, a PARAM without its id or value, with a
// value that is not a number, or repeating an earlier id with another value;
// a PARAM that repeats an earlier id with the same value is left out
// (completing the tree would remove it). The checks, when given, refuse
// what the checks that follow would refuse, as it is met (ReadingChecks). A
// snapshot to store keeps every element, with only the attributes read from
// it, and no text. When refusal is given, it is set to why the reader
// refused the document, and where.
std::unique_ptr<juce::XmlElement> parseStateText (const char* bytes, std::size_t length, StateXml::Document document,
                                                  const StateXml::ReadingChecks& checks = {},
                                                  XmlReader::Refusal* refusal = nullptr);

// The XML inside a binary-wrapped block when the block is well formed, no
// longer than maximumBytes and parseStateText reads its text; else nothing.
std::unique_ptr<juce::XmlElement> isValidStateBlob (const void* data, std::size_t size, std::size_t maximumBytes,
                                                    StateXml::Document document,
                                                    const StateXml::ReadingChecks& checks = {});

// What a block's 6-bit text may hold.
struct BlockTextLimits
{
    std::size_t minBytes = 0;
    std::size_t maxBytes = 0;
    int maxCountDigits = 0; // at most 19
};

// Decodes the framework's 6-bit text of a block (MemoryBlock::toBase64Encoding)
// into destination, taking only what its writer makes: the byte count in 1 to
// maxCountDigits decimal digits, within the limits, a dot, then exactly as
// many characters of the writer's alphabet as that count needs. White space
// around the text (space, tab, line feed, vertical tab, form feed, carriage
// return) is ignored. False, with destination untouched, for anything else.
// The text is UTF-8.
bool decodeBlockText (std::string_view text, const BlockTextLimits& limits, juce::MemoryBlock& destination);

// Checks the text form of a stored slot snapshot ("<byte count>.<6-bit text>")
// and decodes it into destination.
bool isValidBase64Snapshot (const juce::String& text, juce::MemoryBlock& destination);
