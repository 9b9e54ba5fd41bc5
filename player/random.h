// RandomBelow: the one pseudo-random generator of a program. The intro's
// starfield and the player's random vibrato and tremolo waveforms draw from the
// same sequence, so the generator is passed around by reference.
#pragma once

#include <cstdint>

namespace zq {

class TRandom {
public:
    // Next value in 0 .. n - 1 (0 when n is 0): the upper half of seed × n
    // after the seed has stepped by seed × 134775813 + 1.
    uint32_t RandomBelow(uint32_t n) {
        Seed = Seed * 134775813u + 1u;
        return static_cast<uint32_t>((static_cast<uint64_t>(Seed) * n) >> 32);
    }
    uint32_t SeedValue() const { return Seed; }

private:
    uint32_t Seed = 0;
};

}  // namespace zq
