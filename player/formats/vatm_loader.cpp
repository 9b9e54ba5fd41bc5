// Vatm loader (not written yet).
#include "player/formats/loaders.h"

namespace zq {

bool LoadVatm(TDatenStream& /*stream*/, TLoadTarget& /*target*/) { return false; }

}  // namespace zq
