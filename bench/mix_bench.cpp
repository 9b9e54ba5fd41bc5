// Renders the first seconds of every corpus file (or of the files named on
// the command line) in each playback mode and with the frame-by-frame
// oracle, and prints how many times faster than real time each mix ran and
// the peak memory of the process that did it.
//
//   mix_bench [--seconds S] [--mode NAME] [--no-oracle] [FILE...]
//
// Each render runs in a child process of its own so that its peak resident
// size (getrusage) is its own. Timings are processor time of mixing only
// (with the ticks it drives), not loading, so a busy machine skews them less.
// bench/render_bench measures whole renders (load, mix, output).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "player/audio_output.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/stream.h"
#include "tests/support/fake_wave_out.h"
#include "tests/support/reference_mixer.h"

namespace {

using namespace zq;

// Child side: load, render, return the mixing time. Null settings: the oracle.
double MixSeconds(const std::filesystem::path& file, const TPlaybackSettings* settings, int seconds) {
    TDatenStream stream;
    if (!bench::ReadInto(file, stream)) return -1;
    TRandom random;
    auto player = std::make_unique<Player>(random);
    if (settings != nullptr) SetPlaybackSettings(*player, *settings);
    test::TFakeWaveOut device;
    OpenPlayer(*player, DefaultMixRate, true, true, stream, device);

    const int buffers = static_cast<int>(static_cast<int64_t>(seconds) * DefaultMixRate * 4 / MixBufferBytes);
    std::vector<uint8_t> out(MixBufferBytes);
    uint64_t checksum = 0;
    const double start = bench::CpuSeconds();
    for (int i = 0; i < buffers; ++i) {
        if (settings == nullptr)
            test::ReferenceMixBuffer(*player, out.data());
        else
            MixBuffer(*player, out.data());
        checksum += out[static_cast<size_t>(i) % out.size()];
    }
    const double elapsed = bench::CpuSeconds() - start;
    if (checksum == 1) std::fputc(' ', stderr);  // keeps the output alive for the optimiser
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    bool oracle = true;
    std::string only;  // one mode by name, or all
    std::vector<std::filesystem::path> given;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--no-oracle") == 0)
            oracle = false;
        else
            given.emplace_back(argv[i]);
    }
    const auto files = bench::CorpusOrArguments(given);
    if (files.empty()) {
        std::fprintf(stderr, "mix_bench: no module files\n");
        return 2;
    }
    const auto modes = bench::ModesNamed(only);
    if (modes.empty()) {
        std::fprintf(stderr, "%s: no mode called %s\n", argv[0], only.c_str());
        return 2;
    }
    std::printf("%d s of each file, 44,100 Hz 16-bit stereo; x = times faster than real time\n"
                "(processor time of mixing only, one core)\n", seconds);
    std::vector<std::string> columns;
    for (const auto& m : modes) columns.emplace_back(m.Name);
    if (oracle) columns.emplace_back("oracle");
    bench::PrintResultsTable(files, columns, seconds, [&](const std::filesystem::path& file, size_t m) {
        // The column after the modes is the frame-by-frame oracle.
        const TPlaybackSettings* s = m < modes.size() ? &modes[m].Settings : nullptr;
        return bench::InChild([&] { return MixSeconds(file, s, seconds); });
    });
    return 0;
}
