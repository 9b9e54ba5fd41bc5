// Opening a module for a command.
#include "tools/zqplay/session.h"

#include <cstdio>

#include "player/audio_output.h"
#include "player/load_driver.h"
#include "tools/zqplay/commands.h"
#include "tools/zqplay/module_file.h"

namespace zq::tool {

// Every value without a case of its own comes out as "mod", so a new format needs a case here.
const char* FormatName(uint8_t format) {
    switch (format) {
        case mtS3m: return "s3m";
        case mtXm: return "xm";
        case mtIt: return "it";
        case mtVatm: return "vatm";
        default: return "mod";
    }
}

// Failures before the format is detected leave `session` untouched; a failed load leaves Format
// and P set, so callers must go by the exit status.
int OpenSession(const std::string& path, IWaveOut& device, TSession& session) {
    TDatenStream stream;
    std::string reason;
    switch (ReadModuleFile(path, stream, reason)) {
        case TReadResult::Ok: break;
        case TReadResult::CannotOpen:
            std::fprintf(stderr, "zqplay: cannot open %s: %s\n", path.c_str(), reason.c_str());
            return ExitFailure;
        case TReadResult::TooLarge:
            std::fprintf(stderr, "zqplay: %s: too large to be a module (%s)\n", path.c_str(), reason.c_str());
            return ExitFailure;
    }
    if (!LooksLikeModule(stream)) {
        std::fprintf(stderr, "zqplay: %s: not a module\n", path.c_str());
        return ExitFailure;
    }
    session.Format = DetectFormat(stream);
    session.P = std::make_unique<Player>(session.Random);
    // The load has to begin at the first byte, wherever the checks above left the position.
    stream.Seek(0);
    OpenPlayer(*session.P, DefaultMixRate, true, true, stream, device);
    // The load's outcome is read from the player's state: a sequencer that is not on means the
    // module was not accepted.
    if (!session.P->PlayState.SequencerOn) {
        std::fprintf(stderr, "zqplay: %s: damaged or unsupported module\n", path.c_str());
        return ExitFailure;
    }
    return ExitOk;
}

}  // namespace zq::tool
