// libFuzzer target: the user IR file reader on arbitrary bytes. Each input is
// written to a file in a temporary HOME and read exactly as a loading job
// reads a user's file.
//
// Checked on every input: the reason code is one of the known ones, and a
// file that loads gives one finite, non-silent channel within the length and
// memory limits.
#include "FuzzSeeds.h"
#include "content/UserIrFiles.h"
#include "tests/common/AiffForm.h"
#include "tests/common/RiffWave.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
[[noreturn]] void fail() { __builtin_trap(); }

std::string scratchFolder;

void removeScratchFolder()
{
    std::error_code error;
    std::filesystem::remove_all (scratchFolder, error);
}

// Points HOME at a fresh temporary folder (removed at exit) before the
// framework is first used.
juce::File makeScratchFile()
{
    std::string pattern = "/tmp/tramlo-irfuzz-XXXXXX";
    const char* home = ::mkdtemp (pattern.data());
    if (home == nullptr)
        std::abort();
    ::setenv ("HOME", home, 1);
    scratchFolder = home;
    std::atexit (removeScratchFolder);
    return juce::File (home).getChildFile ("input.wav");
}

void checkLoaded (const CabCore::UserIRBank::IR& ir, std::int64_t total)
{
    const int n = ir.samples.getNumSamples();
    if (ir.samples.getNumChannels() != 1 || n < 1 || total != 4 * (std::int64_t) n)
        fail();
    if (! std::isfinite (ir.sampleRate) || ir.sampleRate < 1000.0 || ir.sampleRate > 384000.0
        || n > (std::int64_t) std::floor (maxIrSeconds * ir.sampleRate))
        fail();

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float s = ir.samples.getSample (0, i);
        if (! std::isfinite (s))
            fail();
        peak = std::fmax (peak, std::fabs (s));
    }
    if (peak < 1.0e-9f)
        fail();
}
} // namespace

// With TRAMLO_FUZZ_SEED_DIR set, a few small WAV and AIFF files become the
// seed inputs.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto folder = fuzzSeedFolder();
    if (! folder)
        return 0;

    const auto& seeds = *folder;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    struct Seed { juce::AudioFormat* format; const char* name; int channels, bits; double rate; };
    const Seed list[] = { { &wav, "mono16.wav", 1, 16, 48000.0 }, { &wav, "stereo24.wav", 2, 24, 44100.0 },
                          { &wav, "float.wav", 1, 32, 96000.0 }, { &aiff, "mono16.aiff", 1, 16, 48000.0 },
                          { &aiff, "stereo24.aiff", 2, 24, 44100.0 } };
    for (const auto& seed : list)
    {
        juce::AudioBuffer<float> click (seed.channels, 64);
        for (int ch = 0; ch < seed.channels; ++ch)
            for (int i = 0; i < click.getNumSamples(); ++i)
                click.setSample (ch, i, (float) std::exp (-i / 8.0) * (i % 2 == 0 ? 0.9f : -0.4f));
        const auto file = seeds.getChildFile (seed.name);
        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (seed.format->createWriterFor (
            new juce::FileOutputStream (file), seed.rate, (unsigned int) seed.channels, seed.bits, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (click, 0, click.getNumSamples());
    }

    // Files built chunk by chunk: AIFF metadata chunks of every kind around
    // the samples (a category chunk of a tag every 50 bytes among them), AIFC,
    // the samples before COMM, an AIFF without samples, without COMM, or with
    // a FORM that ends before its samples; extensible WAVs whose speaker mask
    // sets every bit, of 2 and of 303 channels. Then header fields at their
    // bounds, for mutation to move across them: a rate of 0xFFFFFFFF with
    // 0x80000000 bytes a second and a bits field over 64 (PCM, float, and 2
    // channels of 65,535 bits), the 14-byte format header, a format after the
    // data, RF64 with its true data size and with 2^63 - 1, a COMM of 10 and
    // of 8 bytes ending the file after the samples, a COMM claiming 100,000
    // frames after 64 frames of samples, and a samples offset of -8.
    std::vector<short> samples;
    for (int i = 0; i < 64; ++i)
        samples.push_back ((short) ((i % 2 == 0 ? 20000.0 : -9000.0) * std::exp (-i / 8.0)));
    const auto comm = aiffform::comm16 (1, 64, 48000);
    const auto ssnd = aiffform::ssnd16 (samples);
    const std::string marker ("\0\1\0\1\0\0\0\4\1m", 10), comment ("\0\1\0\0\0\0\0\1\0\2hi", 12);
    const std::string instrument ("\x3c\0\0\x7f\1\x7f\0\0\0\1\0\1\0\1\0\0\0\0\0\0", 20);
    const std::pair<const char*, std::string> built[] = {
        { "metadata.aiff", aiffform::file ({ { "ANNO", "made here" }, { "COMM", comm }, { "MARK", marker }, { "COMT", comment },
                                             { "INST", instrument }, { "basc", std::string (84, '\0') }, { "APPL", "tram" },
                                             { "SSND", ssnd } }) },
        { "category.aiff", aiffform::file ({ { "COMM", comm }, { "cate", aiffform::categoryTags (1024) }, { "SSND", ssnd } }) },
        { "aifc.aiff", aiffform::file ({ { "FVER", aiffform::bigEndian (0xA2805140, 4) }, { "COMM", aiffform::comm16 (1, 64, 48000, true) },
                                         { "SSND", ssnd } }, "AIFC") },
        { "samples-first.aiff", aiffform::file ({ { "SSND", ssnd }, { "COMM", comm } }) },
        { "no-samples.aiff", aiffform::file ({ { "COMM", comm } }) },
        { "annotation-no-samples.aiff", aiffform::file ({ { "ANNO", "made here" }, { "COMM", comm } }) },
        { "no-comm.aiff", aiffform::file ({ { "SSND", ssnd } }) },
        { "short-form.aiff", aiffform::file ({ { "COMM", comm }, { "SSND", ssnd } }, "AIFF", 4 + 8 + 18) },
        { "extensible-stereo.wav", riffwave::file ({ { "fmt ", riffwave::extensiblePcm16Format (2, 48000, 0xFFFFFFFFu) },
                                                     { "data", riffwave::pcm16Samples (samples) } }) },
        { "extensible-303.wav", riffwave::file ({ { "fmt ", riffwave::extensiblePcm16Format (303, 48000, 0xFFFFFFFFu) },
                                                  { "data", riffwave::pcm16Samples (std::vector<short> (303, 20000)) } }) },
        { "rate-0xffffffff.wav", riffwave::file ({ { "fmt ", riffwave::formatFields (1, 1, 0xFFFFFFFFu, 0x80000000u, 0, 100) },
                                                   { "data", std::string (200, '\x40') } }) },
        { "rate-0xffffffff-float.wav", riffwave::file ({ { "fmt ", riffwave::formatFields (3, 1, 0xFFFFFFFFu, 0x80000000u, 0, 100) },
                                                         { "data", std::string (200, '\x40') } }) },
        { "rate-0xffffffff-stereo.wav", riffwave::file ({ { "fmt ", riffwave::formatFields (1, 2, 0xFFFFFFFFu, 0x80000000u, 0, 65535) },
                                                          { "data", std::string (200, '\x40') } }) },
        { "format-header-14.wav", riffwave::file ({ { "fmt ", riffwave::pcm16Format (1, 48000).substr (0, 14) },
                                                    { "data", riffwave::pcm16Samples (samples) } }) },
        { "format-after-data.wav", riffwave::file ({ { "fmt ", riffwave::pcm16Format (1, 48000) }, { "data", riffwave::pcm16Samples (samples) },
                                                     { "fmt ", riffwave::formatFields (3, 2, 48000, 384000, 8, 32) } }) },
        { "rf64.wav", riffwave::rf64File ({ { "fmt ", riffwave::pcm16Format (1, 48000) }, { "data", riffwave::pcm16Samples (samples) } },
                                          2 * samples.size()) },
        { "rf64-data-int64-max.wav", riffwave::rf64File ({ { "fmt ", riffwave::pcm16Format (1, 48000) },
                                                           { "data", riffwave::pcm16Samples (samples) } },
                                                         0x7FFFFFFFFFFFFFFFull) },
        { "comm-10-at-end.aiff", aiffform::file ({ { "SSND", ssnd }, { "COMM", comm.substr (0, 10) } }) },
        { "comm-8-at-end.aiff", aiffform::file ({ { "SSND", ssnd }, { "COMM", comm.substr (0, 8) } }) },
        { "samples-before-long-comm.aiff", aiffform::file ({ { "SSND", ssnd }, { "COMM", aiffform::comm16 (1, 100000, 48000) } }) },
        { "samples-offset-minus-8.aiff", aiffform::file ({ { "COMM", comm },
                                                           { "SSND", aiffform::bigEndian (0xFFFFFFF8u, 4) + ssnd.substr (4) } }) },
    };
    for (const auto& [name, bytes] : built)
        writeSeed (seeds, name, bytes.data(), bytes.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File file = makeScratchFile();

    if (size > (size_t) maxIrFileBytes + 1)
        return 0;
    if (! file.replaceWithData (data, size))
        return 0;

    CabCore::UserIRBank::IR ir;
    std::int64_t total = 0;
    const int code = loadUserIrFile (file.getFullPathName(), ir, total);

    if (code < irLoaded || code > irNoMemoryLeft)
        fail();
    if (code == irLoaded)
        checkLoaded (ir, total);
    else if (total != 0)
        fail();

    return 0;
}
