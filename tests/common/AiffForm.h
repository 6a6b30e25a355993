// AIFF files built chunk by chunk, for the tests, the fuzz seeds and the
// benchmark that hand the user-IR reader files with chunks of any shape.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace aiffform
{
inline std::string bigEndian (std::uint64_t value, int bytes)
{
    std::string text;
    for (int i = bytes - 1; i >= 0; --i)
        text += (char) ((value >> (8 * i)) & 0xff);
    return text;
}

// A whole sample rate as the 80-bit extended number COMM holds.
inline std::string extendedRate (std::uint32_t rate)
{
    int top = 31;
    while (top > 0 && (rate >> top) == 0)
        --top;
    return bigEndian ((std::uint64_t) (16383 + top), 2) + bigEndian ((std::uint64_t) rate << (63 - top), 8);
}

// The COMM chunk's content for 16-bit samples; an AIFC file's COMM also
// names its compression (none).
inline std::string comm16 (int channels, std::uint32_t frames, std::uint32_t rate, bool aifc = false)
{
    auto text = bigEndian ((std::uint32_t) channels, 2) + bigEndian (frames, 4) + bigEndian (16, 2) + extendedRate (rate);
    if (aifc)
        text += std::string ("NONE") + bigEndian (14, 1) + "not compressed" + '\0';
    return text;
}

// An SSND chunk's content: offset and block size 0, then 16-bit samples.
inline std::string ssnd16 (const std::vector<short>& samples)
{
    std::string text = bigEndian (0, 4) + bigEndian (0, 4);
    for (const auto s : samples)
        text += bigEndian ((std::uint16_t) s, 2);
    return text;
}

// A FORM of the given chunks (type, content) in order, each with its true
// length and padded to an even size. The FORM's size is what follows its
// header unless formSize is given.
inline std::string file (const std::vector<std::pair<std::string, std::string>>& chunks, const char* formType = "AIFF",
                         std::int64_t formSize = -1)
{
    std::string body = formType;
    for (const auto& [type, content] : chunks)
    {
        body += type + bigEndian ((std::uint32_t) content.size(), 4) + content;
        if (content.size() % 2 != 0)
            body += '\0';
    }
    return "FORM" + bigEndian ((std::uint32_t) (formSize >= 0 ? formSize : (std::int64_t) body.size()), 4) + body;
}

// A category chunk's content of `size` bytes: four bytes, then a tag every
// 50 bytes (three letters and text), no zero byte anywhere.
inline std::string categoryTags (std::size_t size)
{
    std::string text = "\1\1\1\1";
    while (text.size() < size)
        text += "Cab" + std::string (47, '-');
    text.resize (size);
    return text;
}
} // namespace aiffform
