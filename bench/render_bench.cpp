// Whole renders as a command-line player does them: read the file, open the
// player, mix the first seconds in each playback mode and write them as a
// WAV stream (to /dev/null unless --output names a file), in large writes.
// Prints times faster than real time per file and mode, the medians and the
// largest peak memory.
//
//   render_bench [--seconds S] [--mode NAME] [--output FILE] [FILE...]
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

namespace {

using namespace zq;

// Buffers gathered per write: 256 KB, so the output costs few system calls.
constexpr int BuffersPerWrite = 16;
constexpr uint32_t WavHeaderBytes = 44;

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> WavHeader(uint32_t dataBytes) {
    std::vector<uint8_t> h;
    const auto text = [&h](const char* s) { h.insert(h.end(), s, s + 4); };
    text("RIFF");
    PutLe(h, dataBytes + WavHeaderBytes - 8, 4);
    text("WAVE");
    text("fmt ");
    PutLe(h, 16, 4);
    PutLe(h, 1, 2);  // PCM
    PutLe(h, 2, 2);
    PutLe(h, DefaultMixRate, 4);
    PutLe(h, DefaultMixRate * 4, 4);
    PutLe(h, 4, 2);
    PutLe(h, 16, 2);
    text("data");
    PutLe(h, dataBytes, 4);
    return h;
}

double RenderSeconds(const std::filesystem::path& file, const TPlaybackSettings& settings, int seconds,
                     const char* output) {
    const double start = bench::CpuSeconds();
    TDatenStream stream;
    if (!bench::ReadInto(file, stream)) return -1;
    TRandom random;
    auto player = std::make_unique<Player>(random);
    SetPlaybackSettings(*player, settings);
    test::TFakeWaveOut device;
    OpenPlayer(*player, DefaultMixRate, true, true, stream, device);

    std::FILE* out = std::fopen(output, "wb");
    if (out == nullptr) return -1;
    const int buffers = static_cast<int>(static_cast<int64_t>(seconds) * DefaultMixRate * 4 / MixBufferBytes);
    const std::vector<uint8_t> header = WavHeader(static_cast<uint32_t>(buffers) * MixBufferBytes);
    std::fwrite(header.data(), 1, header.size(), out);
    std::vector<uint8_t> block(static_cast<size_t>(BuffersPerWrite) * MixBufferBytes);
    for (int i = 0; i < buffers;) {
        int n = 0;
        for (; n < BuffersPerWrite && i < buffers; ++n, ++i) MixBuffer(*player, block.data() + static_cast<size_t>(n) * MixBufferBytes);
        std::fwrite(block.data(), 1, static_cast<size_t>(n) * MixBufferBytes, out);
    }
    const bool ok = std::fclose(out) == 0;
    return ok ? bench::CpuSeconds() - start : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    const char* output = "/dev/null";
    std::string only;  // one mode by name, or all
    std::vector<std::filesystem::path> given;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc)
            output = argv[++i];
        else
            given.emplace_back(argv[i]);
    }
    const auto files = bench::CorpusOrArguments(given);
    if (files.empty()) {
        std::fprintf(stderr, "render_bench: no module files\n");
        return 2;
    }
    const auto modes = bench::ModesNamed(only);
    if (modes.empty()) {
        std::fprintf(stderr, "%s: no mode called %s\n", argv[0], only.c_str());
        return 2;
    }
    std::printf("whole renders of %d s (load, mix, WAV output to %s), 44,100 Hz 16-bit stereo;\n", seconds, output);
    std::printf("x = times faster than real time, processor time of one core\n");
    std::vector<std::string> columns;
    for (const auto& m : modes) columns.emplace_back(m.Name);
    bench::PrintResultsTable(files, columns, seconds, [&](const std::filesystem::path& file, size_t m) {
        return bench::InChild([&] { return RenderSeconds(file, modes[m].Settings, seconds, output); });
    });
    return 0;
}
