/*
 * Builds the audio and text files the user-IR tests read, and the folders they go in. writeIr
 * fills a buffer from the settings' value function, or from a decaying click when none is set,
 * then picks a WAV or AIFF writer and writes the samples. silentIr and irOfSeconds only prepare
 * settings for writeIr. A failure is reported as a failed expectation in the running test, and the
 * file is still returned.
 */
#include "IrFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace testing_support
{
juce::File makeTestFolder (const juce::String& name)
{
    const auto root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("ir-tests");
    // Repeated calls with the same name get separate folders, because an existing name is given a
    // new suffix.
    auto folder = root.getNonexistentChildFile (name, {}, false);
    EXPECT_TRUE (folder.createDirectory().wasOk());
    return folder;
}

juce::File writeIr (const juce::File& file, const IrFileSettings& spec)
{
    juce::AudioBuffer<float> buffer (spec.channels, spec.samples);
    for (int ch = 0; ch < spec.channels; ++ch)
        for (int i = 0; i < spec.samples; ++i)
            buffer.setSample (ch, i, spec.value ? spec.value (ch, i) : 0.5f * std::pow (0.9f, (float) i));

    file.getParentDirectory().createDirectory();
    // The old file is deleted first so that the new audio does not land after an older file's
    // bytes.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormat> format;
    if (spec.format == IrFormat::wav)
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), spec.sampleRate, (unsigned int) spec.channels, spec.bits, {}, 0));
    EXPECT_NE (writer, nullptr) << file.getFullPathName();
    if (writer == nullptr)
        return file;
    // The writer now owns the stream. If no writer was made, the unique_ptr still frees the
    // stream.
    stream.release();
    EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, spec.samples));
    return file;
}

juce::File writeBytes (const juce::File& file, const juce::String& text)
{
    EXPECT_TRUE (file.replaceWithText (text));
    return file;
}

IrFileSettings silentIr()
{
    IrFileSettings spec;
    spec.sampleRate = 8000.0;
    spec.value = [] (int, int) { return 0.0f; };
    return spec;
}

IrFileSettings irOfSeconds (double seconds, double rate)
{
    IrFileSettings spec;
    spec.sampleRate = rate;
    // irOfSeconds (0.25) gives lround (0.25 × 8000) = 2000 samples.
    spec.samples = (int) std::lround (seconds * rate);
    return spec;
}
} // namespace testing_support
