// Mod loader (not written yet).
#include "player/formats/loaders.h"

namespace zq {

bool LoadMod(TDatenStream& /*stream*/, TLoadTarget& /*target*/) { return true; }

}  // namespace zq
