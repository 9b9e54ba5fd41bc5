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
    const std::vector<char> bytes = bench::ReadBytes(file);
    if (bytes.empty()) return -1;
    TDatenStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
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
    std::printf("%d s of each file, 44,100 Hz 16-bit stereo; x = times faster than real time (mixing only)\n", seconds);
    std::printf("%-44s", "file");
    for (const auto& m : modes) std::printf(" %10s", m.Name);
    if (oracle) std::printf(" %10s", "oracle");
    std::printf(" %9s\n", "peak KB");

    std::vector<std::vector<double>> speeds(modes.size() + 1);
    std::vector<double> peaks;
    for (const auto& file : files) {
        std::printf("%-44.44s", file.filename().string().c_str());
        long peak = 0;
        for (size_t m = 0; m <= modes.size(); ++m) {
            if (m == modes.size() && !oracle) break;
            const TPlaybackSettings* s = m < modes.size() ? &modes[m].Settings : nullptr;
            const bench::TMeasure r = bench::InChild([&] { return MixSeconds(file, s, seconds); });
            if (r.Seconds <= 0) {
                std::printf(" %10s", "failed");
                continue;
            }
            const double x = seconds / r.Seconds;
            speeds[m].push_back(x);
            peak = std::max(peak, r.PeakKb);
            std::printf(" %10.0f", x);
        }
        peaks.push_back(static_cast<double>(peak));
        std::printf(" %9ld\n", peak);
        std::fflush(stdout);
    }
    std::printf("%-44s", "median");
    for (size_t m = 0; m < modes.size(); ++m) std::printf(" %10.0f", bench::Median(speeds[m]));
    if (oracle) std::printf(" %10.0f", bench::Median(speeds[modes.size()]));
    std::printf(" %9.0f\n", bench::Median(peaks));
    std::printf("%-44s %10.0f KB\n", "largest peak", *std::max_element(peaks.begin(), peaks.end()));
    return 0;
}
