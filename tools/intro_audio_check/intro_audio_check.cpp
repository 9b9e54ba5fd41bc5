// Checks a recording of the intro's sound against the player: a fresh player
// loaded with the embedded module renders buffer after buffer, and the
// recording must be exactly that sound, apart from silence the sound device
// added where nothing was queued yet (before the first buffers, after an
// underrun). Used by the real-window test with SDL's disk audio driver.
//
//   intro_audio_check RECORDING [MIN_SECONDS [MAX_LEAD_SECONDS]]
//
// With MAX_LEAD_SECONDS the check is strict about the start: the first sound
// must lie at most that far into the recording, and from there on the
// recording must be the tune sample for sample. The only thing it may hold
// besides is silence the device played when the ring ran dry (a program
// starved of the CPU for longer than the ring lasts): that is counted and
// reported, the tune then goes on where it stopped.
//
// Exit status 0 when the recording matches and holds at least MIN_SECONDS
// (default 0.5) of the tune; 1 on a mismatch; 2 when the file cannot be read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "player/audio_output.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/random.h"
#include "player/stream.h"
#include "player/wave_out.h"
#include "track/embedded_module.h"

namespace {

constexpr size_t FrameBytes = 4;  // 16-bit stereo

// A device that opens and is never asked about: the check mixes directly.
class TOpenDevice final : public zq::IWaveOut {
public:
    bool Open(const zq::TWaveFormat&) override { return true; }
    void Queue(int, const uint8_t*, uint32_t) override {}
    bool IsDone(int) override { return true; }
};

std::vector<uint32_t> Frames(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> frames(bytes.size() / FrameBytes);
    for (size_t i = 0; i < frames.size(); ++i) std::memcpy(&frames[i], bytes.data() + i * FrameBytes, FrameBytes);
    return frames;
}

std::vector<uint32_t> RenderTune(size_t buffers) {
    zq::TRandom random;
    auto player = std::make_unique<zq::Player>(random);
    TOpenDevice device;
    zq::TDatenStream stream;
    stream.Clear();
    stream.Write(zq::EmbeddedModule, static_cast<int32_t>(zq::EmbeddedModule_size));
    stream.Seek(0);
    zq::OpenPlayer(*player, zq::DefaultMixRate, true, true, stream, device);
    std::vector<uint8_t> bytes(buffers * zq::MixBufferBytes);
    for (size_t b = 0; b < buffers; ++b) zq::MixBuffer(*player, bytes.data() + b * zq::MixBufferBytes);
    return Frames(bytes);
}

// The recording from its first sound on against the tune from its own: frame
// for frame, to the end of the recording. Returns 0 or 1 as main does.
int CheckStrict(const std::vector<uint32_t>& recorded, const std::vector<uint32_t>& tune, double minSeconds, double maxLead) {
    const auto audible = [](uint32_t frame) { return frame != 0; };
    const auto firstRecorded = std::find_if(recorded.begin(), recorded.end(), audible);
    const auto firstTune = std::find_if(tune.begin(), tune.end(), audible);
    if (firstRecorded == recorded.end() || firstTune == tune.end()) {
        std::fprintf(stderr, "intro_audio_check: the recording is silent\n");
        return 1;
    }
    const size_t lead = static_cast<size_t>(firstRecorded - recorded.begin());
    const double leadSeconds = static_cast<double>(lead) / zq::DefaultMixRate;
    const size_t tuneLead = static_cast<size_t>(firstTune - tune.begin());
    size_t t = tuneLead;
    size_t underrun = 0;
    for (size_t r = lead; r < recorded.size() && t < tune.size(); ++r) {
        if (recorded[r] == tune[t]) {
            ++t;
        } else if (recorded[r] == 0) {
            ++underrun;
        } else {
            std::fprintf(stderr, "intro_audio_check: recorded frame %zu is %08x, the tune's frame %zu is %08x\n", r, recorded[r], t,
                         tune[t]);
            return 1;
        }
    }
    const size_t compared = t - tuneLead;
    std::printf("intro_audio_check: first sound %.3f s into the recording (the tune's own: %.3f s); %zu frames (%.2f s) of the tune "
                "matched; %zu frames of silence from the ring running dry\n",
                leadSeconds, static_cast<double>(tuneLead) / zq::DefaultMixRate, compared,
                static_cast<double>(compared) / zq::DefaultMixRate, underrun);
    if (leadSeconds > maxLead) {
        std::fprintf(stderr, "intro_audio_check: the sound starts %.3f s into the recording (want at most %.3f s)\n", leadSeconds, maxLead);
        return 1;
    }
    if (static_cast<double>(compared) / zq::DefaultMixRate < minSeconds) {
        std::fprintf(stderr, "intro_audio_check: too little of the tune was recorded (want %.2f s)\n", minSeconds);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: intro_audio_check RECORDING [MIN_SECONDS [MAX_LEAD_SECONDS]]\n");
        return 2;
    }
    const double minSeconds = argc > 2 ? std::atof(argv[2]) : 0.5;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "intro_audio_check: cannot read %s\n", argv[1]);
        return 2;
    }
    const std::vector<uint8_t> recordedBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<uint32_t> recorded = Frames(recordedBytes);
    const size_t framesPerBuffer = zq::MixBufferBytes / FrameBytes;
    const std::vector<uint32_t> tune = RenderTune(recorded.size() / framesPerBuffer + 2);
    if (argc > 3) return CheckStrict(recorded, tune, minSeconds, std::atof(argv[3]));

    // Walk both: a frame that matches the tune advances both; a silent frame
    // that does not is silence the device filled in. Taking the earliest match
    // is safe because only silence may be skipped.
    size_t t = 0;
    size_t skipped = 0;
    size_t audible = 0;
    for (size_t r = 0; r < recorded.size(); ++r) {
        if (t < tune.size() && recorded[r] == tune[t]) {
            if (tune[t] != 0) ++audible;
            ++t;
        } else if (recorded[r] == 0) {
            ++skipped;
        } else {
            std::fprintf(stderr, "intro_audio_check: recorded frame %zu is %08x, the tune's frame %zu is %08x\n", r,
                         recorded[r], t, t < tune.size() ? tune[t] : 0u);
            return 1;
        }
    }
    const double seconds = static_cast<double>(t) / zq::DefaultMixRate;
    std::printf("intro_audio_check: %zu frames (%.2f s) of the tune matched, %zu of them audible; %zu frames of added silence\n",
                t, seconds, audible, skipped);
    if (seconds < minSeconds || audible == 0) {
        std::fprintf(stderr, "intro_audio_check: too little of the tune was recorded (want %.2f s)\n", minSeconds);
        return 1;
    }
    return 0;
}
