// MOD cell periods to notes. Periods map onto the same note scale as the
// other formats (856 → 49, 428 → 61): the first table entry at or below the
// period, after clamping it into the range trackers wrote. A cell holds a
// 12-bit period, so the answer for every one of them is worked out once at
// compile time and a cell costs one table read instead of a search.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "player/formats/song.h"

namespace zq {

// Index 1..59 (descending); index 0 is a placeholder so note = index + 36.
inline constexpr std::array<uint16_t, 60> ModPeriods = {
    0,    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906, 856, 808,
    762,  720,  678,  640,  604,  570,  538,  508,  480,  453,  428,  404, 381, 360, 339,
    320,  302,  285,  269,  254,  240,  226,  214,  202,  190,  180,  170, 160, 151, 143,
    135,  127,  120,  113,  107,  101,  95,   90,   85,   80,   75,   71,  67,  63,  60,
};

inline constexpr int ModMinPeriod = 54;
inline constexpr int ModMaxPeriod = 1814;
inline constexpr int ModNoteOffset = 36;
inline constexpr int ModPeriodValues = 4096;  // a cell's period field is 12 bits
inline constexpr int ModPeriodMask = ModPeriodValues - 1;

namespace detail {

constexpr std::array<uint8_t, ModPeriodValues> BuildModPeriodNotes() {
    std::array<uint8_t, ModPeriodValues> notes{};
    for (int value = 0; value < ModPeriodValues; ++value) {
        uint8_t note = NoteNone;
        if (value != 0) {
            const int period = std::clamp(value, ModMinPeriod, ModMaxPeriod);
            for (size_t i = 1; i < ModPeriods.size(); ++i) {
                if (ModPeriods[i] <= period) {
                    note = static_cast<uint8_t>(i + ModNoteOffset);
                    break;
                }
            }
        }
        notes[static_cast<size_t>(value)] = note;
    }
    return notes;
}

inline constexpr std::array<uint8_t, ModPeriodValues> ModPeriodNotes = BuildModPeriodNotes();

}  // namespace detail

// The note of a cell's 12-bit period (higher bits are ignored); 0 and periods
// below the last table entry give NoteNone.
constexpr uint8_t ModPeriodToNote(int period) {
    return detail::ModPeriodNotes[static_cast<size_t>(period & ModPeriodMask)];
}

}  // namespace zq
