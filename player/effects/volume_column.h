// The volume column: S3M, XM and IT volume-column bytes acting through the
// effect handlers with their shared memories.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

// Runs the volume-column command of p.CurrentChannel for this tick.
void ProcessVolumeColumn(Player& p);

// Whether a volume-column byte of the format is a tone portamento: the note
// on its row is then a target to slide to, not a note to start, exactly as
// with the effect column's tone portamento.
bool IsVolumeColumnTonePorta(uint8_t moduleType, uint8_t v);

}  // namespace zq
