// RANDO: a new random cabinet for each cab slot, never the one a slot plays
// now and, where the two slots can play the same cabinet, never the one the
// other slot has just been given.
#pragma once

#include <optional>
#include <random>

class UserCabLibraries;

namespace tlo
{
// This thread's generator, seeded once from std::random_device.
std::mt19937& randoGenerator();

// A cab number 1..count other than current and, when excluded is 1 or more,
// other than excluded too (unless that leaves nothing); nothing when count
// is 1 or less or no other cab exists. Uniform over the candidates.
std::optional<int> pickRandomCab (int count, int current, int excluded, std::mt19937& generator);
std::optional<int> pickRandomCab (int count, int current, int excluded);

// One slot as its selector shows it: how many cabs it lists and the one it plays.
struct RandoSlot
{
    int count = 1;
    int current = 1;
};

// The new cab of each slot; nothing for a slot that keeps its cab.
struct RandoPicks
{
    std::optional<int> cab1, cab2;
};

// Picks the two new cabs. Nothing at all while either slot loads a user
// library. A slot is in user mode while its library has a selection; when
// both slots are, slot 2 avoids the file that slot 1 was given (matched by
// full path); when both play factory cabs it avoids slot 1's new number.
std::optional<RandoPicks> planRando (const UserCabLibraries& libraries, RandoSlot slot1, RandoSlot slot2, std::mt19937& generator);
} // namespace tlo
