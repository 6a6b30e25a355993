// WAV files built chunk by chunk, for the tests and the benchmark that hand
// the user-IR reader files with chunks of any shape.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace riffwave
{
inline std::string littleEndian (std::uint32_t value, int bytes)
{
    std::string text;
    for (int i = 0; i < bytes; ++i)
        text += (char) ((value >> (8 * i)) & 0xff);
    return text;
}

// A "fmt " chunk's content of the given fields as they are, nothing derived
// from another (a header that no real file carries, as readily as one that
// does).
inline std::string formatFields (std::uint32_t formatTag, std::uint32_t channels, std::uint32_t rate,
                                 std::uint32_t bytesPerSecond, std::uint32_t blockAlign, std::uint32_t bits)
{
    return littleEndian (formatTag, 2) + littleEndian (channels, 2) + littleEndian (rate, 4) + littleEndian (bytesPerSecond, 4)
           + littleEndian (blockAlign, 2) + littleEndian (bits, 2);
}

// The "fmt " chunk's content for 16-bit PCM.
inline std::string pcm16Format (int channels, std::uint32_t rate)
{
    const auto frame = (std::uint32_t) channels * 2;
    return littleEndian (1, 2) + littleEndian ((std::uint32_t) channels, 2) + littleEndian (rate, 4)
           + littleEndian (rate * frame, 4) + littleEndian (frame, 2) + littleEndian (16, 2);
}

// The "fmt " chunk's content for 16-bit PCM in the extensible format, with
// the given speaker mask.
inline std::string extensiblePcm16Format (int channels, std::uint32_t rate, std::uint32_t speakerMask)
{
    const auto frame = (std::uint32_t) channels * 2;
    const std::string pcm ("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
    return littleEndian (0xfffe, 2) + littleEndian ((std::uint32_t) channels, 2) + littleEndian (rate, 4)
           + littleEndian (rate * frame, 4) + littleEndian (frame, 2) + littleEndian (16, 2) + littleEndian (22, 2)
           + littleEndian (16, 2) + littleEndian (speakerMask, 4) + pcm;
}

// 16-bit samples as a "data" chunk's content.
inline std::string pcm16Samples (const std::vector<short>& samples)
{
    std::string text;
    for (const auto s : samples)
        text += littleEndian ((std::uint32_t) (std::uint16_t) s, 2);
    return text;
}

// The chunks (type, content) in order, each with its true length and padded
// to an even size.
inline std::string chunkSequence (const std::vector<std::pair<std::string, std::string>>& chunks)
{
    std::string text;
    for (const auto& [type, content] : chunks)
    {
        text += type + littleEndian ((std::uint32_t) content.size(), 4) + content;
        if (content.size() % 2 != 0)
            text += '\0';
    }
    return text;
}

// A RIFF WAVE file of the given chunks (type, content) in order, each with
// its true length and padded to an even size.
inline std::string file (const std::vector<std::pair<std::string, std::string>>& chunks)
{
    const auto body = "WAVE" + chunkSequence (chunks);
    return "RIFF" + littleEndian ((std::uint32_t) body.size(), 4) + body;
}

// An RF64 WAVE file: the form's size and the sample data's in a ds64 chunk,
// the data's 64-bit size given as dataSize, then the given chunks, the data
// chunk (which must come last) with 0xFFFFFFFF in its 32-bit size.
inline std::string rf64File (const std::vector<std::pair<std::string, std::string>>& chunks, std::uint64_t dataSize)
{
    auto rest = chunkSequence (chunks);
    const auto data = rest.rfind ("data");
    rest.replace (data + 4, 4, littleEndian (0xFFFFFFFFu, 4));
    const auto wide = [] (std::uint64_t value) { return littleEndian ((std::uint32_t) value, 4) + littleEndian ((std::uint32_t) (value >> 32), 4); };
    const auto formSize = (std::uint64_t) (4 + 8 + 28 + rest.size());
    return "RF64" + littleEndian (0xFFFFFFFFu, 4) + "WAVE" + "ds64" + littleEndian (28, 4) + wide (formSize) + wide (dataSize)
           + wide (0) + littleEndian (0, 4) + rest;
}
} // namespace riffwave
