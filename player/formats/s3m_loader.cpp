// S3m loader (not written yet).
#include "player/formats/loaders.h"

namespace zq {

bool LoadS3m(TDatenStream& /*stream*/, TLoadTarget& /*target*/) { return false; }

}  // namespace zq
