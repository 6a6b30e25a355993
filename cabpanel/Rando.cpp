/*
 * Picks random cab numbers for the two cab slots. pickRandomCab lists every number from 1 to count
 * except the current one and, where possible, an excluded one, then draws uniformly from the list.
 * planRando calls it for slot 1 first, then works out slot 2's exclusion from slot 1's result and
 * from whether each library has a selection. The overload without a generator uses a per-thread
 * std::mt19937.
 */
#include "Rando.h"

#include "content/UserCabLibraries.h"

#include <vector>

namespace tlo
{
std::mt19937& randoGenerator()
{
    // thread_local gives each thread its own generator, seeded on that thread's first call.
    thread_local std::mt19937 generator { std::random_device {}() };
    return generator;
}

std::optional<int> pickRandomCab (int count, int current, int excluded, std::mt19937& generator)
{
    if (count <= 1)
        return std::nullopt;

    std::vector<int> candidates;
    candidates.reserve ((size_t) count);
    auto collect = [&] (bool avoidExcluded) {
        candidates.clear();
        for (int n = 1; n <= count; ++n)
            if (n != current && ! (avoidExcluded && excluded >= 1 && n == excluded))
                candidates.push_back (n);
    };

    // Example: count 2, current 1, excluded 2 leaves this pass empty, so the retry without the
    // exclusion yields {2}.
    collect (true);
    if (candidates.empty())
        collect (false);
    if (candidates.empty())
        return std::nullopt;

    // Both bounds are inclusive, so each candidate has equal chance.
    std::uniform_int_distribution<size_t> pick (0, candidates.size() - 1);
    return candidates[pick (generator)];
}

std::optional<int> pickRandomCab (int count, int current, int excluded)
{
    return pickRandomCab (count, current, excluded, randoGenerator());
}

namespace
{
// The 1-based index in slot 2's library of the file that is entry n of slot
// 1's library; 0 when slot 2 has no such file.
int sameFileInSlot2 (const UserCabLibraries& libraries, int slot1Entry)
{
    const auto paths1 = CabCore::irPathsOf (libraries.bankRecord (1));
    // Entries are 1-based, so the range check guards the index shift below.
    if (slot1Entry < 1 || slot1Entry > paths1.size())
        return 0;
    return CabCore::irPathsOf (libraries.bankRecord (2)).indexOf (paths1[slot1Entry - 1]) + 1;
}
} // namespace

std::optional<RandoPicks> planRando (const UserCabLibraries& libraries, RandoSlot slot1, RandoSlot slot2, std::mt19937& generator)
{
    if (libraries.getProgress (1) >= 0.0f || libraries.getProgress (2) >= 0.0f)
        return std::nullopt;

    RandoPicks picks;
    const auto pick1 = pickRandomCab (slot1.count, slot1.current, 0, generator);
    // When slot 1 gets no pick, its current cab is what slot 2 avoids.
    const int slot1Cab = pick1.value_or (slot1.current);

    const bool user1 = libraries.getSelectedIndex (1) >= 1;
    const bool user2 = libraries.getSelectedIndex (2) >= 1;
    int excluded = 0;
    // A mixed pair, one user and one factory slot, leaves excluded at 0, so slot 2 avoids only its
    // own current cab.
    if (! user1 && ! user2)
        excluded = slot1Cab;
    else if (user1 && user2)
        excluded = sameFileInSlot2 (libraries, slot1Cab);

    const auto pick2 = pickRandomCab (slot2.count, slot2.current, excluded, generator);

    if (pick1 && *pick1 != slot1.current)
        picks.cab1 = pick1;
    if (pick2 && *pick2 != slot2.current)
        picks.cab2 = pick2;
    return picks;
}
} // namespace tlo
