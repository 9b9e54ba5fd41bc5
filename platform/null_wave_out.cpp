// The absent device.
#include "platform/null_wave_out.h"

namespace zq {

bool TNullWaveOut::Open(const TWaveFormat&) { return false; }

void TNullWaveOut::Queue(int, const uint8_t*, uint32_t) {}

bool TNullWaveOut::IsDone(int) { return false; }

}  // namespace zq
