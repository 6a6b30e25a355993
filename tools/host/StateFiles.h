// The tool's state files: what a host keeps of a hosted VST3 plug-in's state
// as the framework's VST3 hosting writes it ('show' saves one with its
// 'state FILE' command): the mark "VC2!", a length, and an XML document whose
// IComponent element holds the component's state in the framework's 6-bit
// text. The plug-in's VST3 layer keeps its own data (the host bypass) at the
// end of the component's state, after the plug-in's bytes.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tramlo::host
{
// Largest state file read: room for the largest state the plug-in reads in
// the 6-bit text.
inline constexpr std::size_t maxStateFileBytes = 128 * 1024 * 1024;

// A state file taken apart as a host and the plug-in's VST3 layer take it.
struct HostedState
{
    juce::MemoryBlock component;   // what the host hands the plug-in's VST3 layer
    juce::MemoryBlock pluginState; // what that layer hands the plug-in
};

// Reads a state file and takes it apart. Throws HostError, with one line
// naming the file and the reason, for a file that cannot be read and for
// anything a host or the VST3 layer would drop without handing the plug-in
// any bytes: no "VC2!" mark (a bare preset file, say), a document that is not
// well-formed or declares a document type, no IComponent element or text that
// is not the framework's 6-bit form, damaged framework data at the end, or no
// plug-in bytes at all; and a document nested deeper than the plug-in's XML
// reader takes, which reads it. The framework's own reader never sees the
// file.
HostedState readStateFile (const juce::File& file);
} // namespace tramlo::host
