// Xm loader (not written yet).
#include "player/formats/loaders.h"

namespace zq {

bool LoadXm(TDatenStream& /*stream*/, TLoadTarget& /*target*/) { return false; }

}  // namespace zq
