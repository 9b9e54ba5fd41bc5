// The C5 speeds of the sixteen Amiga finetune steps: the MOD loader tunes its
// samples with them and the finetune commands (E5y, S2y) select from them.
#pragma once

#include <array>
#include <cstdint>

namespace zq {

// Entry finetune + 8, for the finetunes −8..+7.
inline constexpr std::array<uint32_t, 16> FinetuneC5Speeds = {
    7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280, 8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
};
inline constexpr uint8_t FinetuneTableCentre = 8;  // the entry of finetune 0

}  // namespace zq
