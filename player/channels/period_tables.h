// The period tables of the note trigger: one octave of S3M periods (used by
// MOD, S3M and IT with Amiga periods) and the XM Amiga table in eighths of a
// semitone. Every value is written out so the tables read as data.
#pragma once

#include <array>
#include <cstdint>

namespace zq {

// Period of each semitone from C, four times the Amiga hardware period at the
// reference octave.
inline constexpr std::array<uint16_t, 12> S3mPeriods = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907,
};

// 12 groups of 8 (group 0 is the B below C, group 11 is A sharp); inside a
// group the entries rise in pitch by an eighth of a semitone. Amiga hardware units.
inline constexpr std::array<uint16_t, 96> XmAmigaPeriods = {
    907, 900, 894, 887, 881, 875, 868, 862,  // B
    856, 850, 844, 838, 832, 826, 820, 814,  // C
    808, 802, 796, 791, 785, 779, 774, 768,  // C#
    762, 757, 752, 746, 741, 736, 730, 725,  // D
    720, 715, 709, 704, 699, 694, 689, 684,  // D#
    678, 675, 670, 665, 660, 655, 651, 646,  // E
    640, 636, 632, 628, 623, 619, 614, 610,  // F
    604, 601, 597, 592, 588, 584, 580, 575,  // F#
    570, 567, 563, 559, 555, 551, 547, 543,  // G
    538, 535, 532, 528, 524, 520, 516, 513,  // G#
    508, 505, 502, 498, 494, 491, 487, 484,  // A
    480, 477, 474, 470, 467, 463, 460, 457,  // A#
};

}  // namespace zq
