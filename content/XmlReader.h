// The one reader of XML that reaches the program from outside: preset files,
// slot snapshots, the host state and the size settings file (and, in the host
// tool, the state files a host keeps).
//
// Expat, a strict and linear parser, checks that the bytes are well-formed
// XML 1.0 (a byte-order mark, comments, CDATA sections, processing
// instructions and character references are its business), and refuses any
// document type declaration: no entity is ever defined. The bytes are UTF-8,
// or UTF-16 where the first bytes say so as XML defines; an encoding
// declaration naming anything else is not followed. From its callbacks a
// juce::XmlElement tree is built of only what the program reads, as each
// kind of document's rules say: the elements kept, the attributes read from
// them (a document never repeats an attribute, XML forbids it) and the text
// read from them. Everything else is left out as it goes, so what the tree
// costs follows what is read, not what the document holds; each kept element
// joins its parent in constant time, however many siblings it has.
//
// One exception to XML's rules is made for documents of earlier builds:
// a reference to a character that XML forbids in a reference, as the
// framework's writer wrote it in a user-IR path or a preset id ("&#1;"), is
// read as a space, as the writer now writes that character (see read).
//
// The framework's own XML parser never sees these bytes; its writers still
// write every document the program stores.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace XmlReader
{
// Deepest element level any document may have (counted from the root, 1).
inline constexpr int maxElementDepth = 4;

// What is done with an element the reader meets: a kind (zero or more) keeps
// it, the two values below leave it out with everything inside it or refuse
// the whole document.
inline constexpr int leaveOut = -1;
inline constexpr int refuse = -2;

// The parent kind handed over for the root element.
inline constexpr int noParent = -1;

// What the text directly inside a kept element means.
enum class Text
{
    ignored,  // never read
    read,     // read: it becomes the element's text child
    refused   // a character other than white space, or a CDATA section, refuses the document
};

// After a kept element's attributes are read: keep it, or leave it out (it
// must then stay empty: an element or text in it refuses the document, as
// its text rule says), or refuse the document.
enum class Verdict
{
    keep,
    leaveOutEmpty,
    refuse
};

// The rules of one kind of document. Kinds are the rules' own small numbers.
class DocumentRules
{
public:
    virtual ~DocumentRules() = default;

    // Called before the reader starts on a document: forget everything seen
    // so far (a document may be read a second time from its start, see read).
    virtual void startDocument() = 0;

    // The kind of an element named name (as written) whose parent is kept
    // with kind parentKind (noParent for the root), or leaveOut, or refuse.
    virtual int elementKind (int parentKind, std::string_view name) = 0;

    // Whether the attribute named name (exactly) is read from an element of
    // this kind.
    virtual bool readsAttribute (int kind, std::string_view name) const = 0;

    virtual Text textIn (int kind) const = 0;

    // Judges a kept element once its attributes are read.
    virtual Verdict check (int kind, const juce::XmlElement& element)
    {
        juce::ignoreUnused (kind, element);
        return Verdict::keep;
    }
};

// True when an element's name is wanted with letter case ignored: the one
// rule for element names of every document the program reads, as the rules
// meet them (as the parser hands them over) and wherever a tree read from
// such a document is looked through afterwards. Attribute names are exact,
// as XML has them.
bool nameIs (std::string_view name, const char* wanted);
bool nameIs (const juce::String& name, const char* wanted);

// Why a document was not read.
struct Refusal
{
    enum class Reason
    {
        none,          // it was read
        notWellFormed, // Expat's error, where it stopped
        documentType,  // it declares a document type
        tooDeep,       // its elements nest deeper than maxElementDepth
        brokenRule,    // it breaks a rule of its kind
        tooLong,       // longer than the parser takes in one call
        noMemory       // no parser could be made
    };

    Reason reason = Reason::none;
    // For notWellFormed: the line (from 1) and column (from 0) where Expat
    // stopped, and its description of the error.
    juce::int64 line = 0, column = 0;
    juce::String message;
};

// Reads a whole document of length bytes under the rules: the root element
// of what is kept, or nothing when the bytes are not well-formed XML, hold a
// document type declaration, nest deeper than maxElementDepth or break a rule.
// When refusal is given, it is set to why (Reason::none for a document read).
//
// Earlier builds wrote the control characters U+0001 to U+0008, U+000B,
// U+000C and U+000E to U+001F, and U+FFFE and U+FFFF, as decimal references
// ("&#1;" ... "&#31;", "&#65534;", "&#65535;"), which XML forbids. Where
// Expat refuses a UTF-8 document at such a reference, exactly so written,
// the document is read once more from its start with each of them from
// there on read as a reference to a space (the rules are started again).
// That text is written once, at its exact size, straight into the parser's
// own buffer, and nothing is kept per reference, so the second read costs
// about what the first does. Any other reference XML forbids (a leading
// zero, hexadecimal, U+0000, a surrogate) still refuses the document.
std::unique_ptr<juce::XmlElement> read (const char* bytes, std::size_t length, DocumentRules& rules,
                                        Refusal* refusal = nullptr);

// True when every character of the text may appear in an XML document, as
// itself or as a character reference. The framework's writer writes any other
// (a control character other than tab, line feed and carriage return, U+FFFE,
// U+FFFF) as a reference that no XML reader takes.
bool canCarry (const juce::String& text);

// The text with every character that XML cannot carry replaced by a space.
juce::String withCarriableCharacters (const juce::String& text);
} // namespace XmlReader
