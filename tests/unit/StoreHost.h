// A bare processor that hosts a parameter store built from the plug-in's
// layout, for tests of the parameters and of the state they make.
#pragma once

#include "engine/ParameterStoreHost.h"

#include <stdexcept>
#include <string>

namespace testing_support
{
inline juce::StringArray legacyParamIds() { return legacyParameterIdList(); }

// The store host with helpers for tests.
class StoreHost : public ParameterStoreHost
{
public:
    using ParameterStoreHost::ParameterStoreHost;

    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = apvts.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    void setPlain (const char* id, float plain)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    }

    float plain (const char* id) { return apvts.getRawParameterValue (id)->load(); }

    juce::String textFor (const char* id, float plainValue)
    {
        auto& p = param (id);
        return p.getText (p.convertTo0to1 (plainValue), 0);
    }

    float valueForText (const char* id, const juce::String& text)
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }
};
} // namespace testing_support
