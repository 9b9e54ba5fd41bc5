// A module opened for the tool: read from a file, checked, loaded into a
// fresh player and made ready to mix, with the messages and exit statuses
// every command shares.
#pragma once

#include <memory>
#include <string>

#include "player/player.h"
#include "player/random.h"
#include "player/stream.h"
#include "player/wave_out.h"

namespace zq::tool {

struct TSession {
    TRandom Random;
    std::unique_ptr<Player> P;
    uint8_t Format = 0;  // the detected file format (not the VATM playing rules)
};

// A device that is never there, for rendering without sound output.
class TNoDevice final : public IWaveOut {
public:
    bool Open(const TWaveFormat&) override { return false; }
    void Queue(int, const uint8_t*, uint32_t) override {}
    bool IsDone(int) override { return false; }
};

// Reads, checks and opens a module through OpenPlayer on `device` (16-bit
// stereo at 44,100 Hz). On failure prints the tool's message for it and returns
// the exit status (1); returns 0 on success.
int OpenSession(const std::string& path, IWaveOut& device, TSession& session);

// Format name as zqplay prints it: "mod", "s3m", "xm", "it", "vatm".
const char* FormatName(uint8_t format);

}  // namespace zq::tool
