// It loader (not written yet).
#include "player/formats/loaders.h"

namespace zq {

bool LoadIt(TDatenStream& /*stream*/, TLoadTarget& /*target*/) { return false; }

}  // namespace zq
