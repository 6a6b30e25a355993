// Text wrapped the way the framework's copyXmlToBinary wraps XML: "VC2!", the
// text's length (32 bits, little-endian), the text and a zero byte, with no
// check of its own. Tests, the benchmark and the fuzz targets hand documents
// of any shape to the plug-in's state reading this way.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

inline juce::MemoryBlock wrapXmlText (const void* text, std::size_t size)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) size);
    out.write (text, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock wrapXmlText (const std::string& text) { return wrapXmlText (text.data(), text.size()); }
