// The volume column (placeholder: does nothing yet).
#include "player/effects/volume_column.h"

#include "player/player.h"

namespace zq {

void ProcessVolumeColumn(Player&) {}

}  // namespace zq
