// The cab parameters, read once per block as one record.
#pragma once

struct CabSettings
{
    int cab1Index = 1;
    int cab2Index = 1;
    bool cab1On = true;
    bool cab2On = true;
    bool cab1Flipped = false;
    bool cab2Flipped = false;
    float cab1LevelDb = 0.0f;
    float cab2LevelDb = 0.0f;
    float cab1DelayMs = 0.0f;
    float cab2DelayMs = 0.0f;
    float blend = 0.0f;
    float roomMix = 0.0f;
};
