// The volume column: S3M, XM and IT volume-column bytes acting through the
// effect handlers with their shared memories.
#pragma once

namespace zq {

struct Player;

// Runs the volume-column command of p.CurrentChannel for this tick.
void ProcessVolumeColumn(Player& p);

}  // namespace zq
