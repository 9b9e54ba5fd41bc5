// The native twin of web/bench.mjs: the first 60 s of every corpus module
// rendered through the public C API in 4,096-frame calls, in each playback
// mode (the exact mode, then each interpolation with ramps), in times real
// time of thread CPU time, so that the WebAssembly build's figures can be
// set beside the native ones mode by mode.
//
//   mode_bench [FILE...]
#include <zqplayer/zqplayer.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/api_bench_common.h"

namespace {

constexpr long Seconds = 60;
constexpr long Rate = 44100;
constexpr long Block = 4096;

struct TMode {
    const char* Name;
    int Interpolation;  // -1: the exact mode
};
constexpr TMode Modes[] = {{"exact", -1},
                           {"nearest", ZQP_INTERPOLATION_NEAREST},
                           {"linear", ZQP_INTERPOLATION_LINEAR},
                           {"cubic", ZQP_INTERPOLATION_CUBIC},
                           {"sinc", ZQP_INTERPOLATION_SINC}};

double TimeRender(const std::vector<unsigned char>& bytes, const TMode& mode) {
    zqp_player* p = zqp_create();
    if (mode.Interpolation < 0)
        zqp_set_exact(p);
    else
        zqp_set_interpolation(p, mode.Interpolation);
    zqp_set_repeat(p, ZQP_REPEAT_FOREVER);
    zqp_load_memory(p, bytes.data(), bytes.size());
    std::vector<short> block(2 * Block);
    const double start = zq::api_bench::ThreadSeconds();
    for (long frames = 0; frames < Seconds * Rate;) {
        const long n = zqp_render_s16(p, block.data(), Block);
        if (n <= 0) break;
        frames += n;
    }
    const double elapsed = zq::api_bench::ThreadSeconds() - start;
    zqp_destroy(p);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
    if (files.empty()) files = zq::api_bench::CorpusFiles();
    std::printf("%-52s", "module");
    for (const TMode& m : Modes) std::printf(" %8s", m.Name);
    std::printf("\n");
    std::vector<double> totals(std::size(Modes), 0.0);
    for (const auto& file : files) {
        const auto bytes = zq::api_bench::ReadFile(file);
        std::printf("%-52s", file.filename().string().c_str());
        for (size_t i = 0; i < std::size(Modes); ++i) {
            const double t = TimeRender(bytes, Modes[i]);
            totals[i] += t;
            std::printf(" %7.0fx", static_cast<double>(Seconds) / t);
        }
        std::printf("\n");
    }
    std::printf("%-52s", ("all " + std::to_string(files.size()) + " modules").c_str());
    for (const double t : totals) std::printf(" %7.0fx", static_cast<double>(Seconds * files.size()) / t);
    std::printf("\n");
    return 0;
}
