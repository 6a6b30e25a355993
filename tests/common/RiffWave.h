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

// A RIFF WAVE file of the given chunks (type, content) in order, each with
// its true length and padded to an even size.
inline std::string file (const std::vector<std::pair<std::string, std::string>>& chunks)
{
    std::string body = "WAVE";
    for (const auto& [type, content] : chunks)
    {
        body += type + littleEndian ((std::uint32_t) content.size(), 4) + content;
        if (content.size() % 2 != 0)
            body += '\0';
    }
    return "RIFF" + littleEndian ((std::uint32_t) body.size(), 4) + body;
}
} // namespace riffwave
