// Song time through the library, as a game or a player page meets it: load
// with the duration, seeks forward and back, and the cost of every render
// call (the first after a load included) through a song and across its end.
// Written against the public C API of the first release only, so that the
// same program measures an older build of the library beside this one.
// Thread CPU time; the longest corpus songs, or the files given.
//
//   song_time_bench [FILE...]
#include <zqplayer/zqplayer.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/api_bench_common.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

constexpr long CallFrames = 512;

struct TResult {
    double Duration = 0, Load = 0, SeekFar = 0, SeekBack = 0, FirstCall = 0, MedianCall = 0, WorstCall = 0, Call999 = 0;
    double WorstAt = 0;  // seconds into the song
};

TResult Measure(const std::vector<unsigned char>& bytes) {
    TResult r;
    std::vector<short> pcm(2 * CallFrames);
    zqp_player* p = zqp_create();
    double t0 = zq::api_bench::ThreadSeconds();
    zqp_load_memory(p, bytes.data(), bytes.size());
    r.Duration = zqp_duration(p);
    r.Load = zq::api_bench::ThreadSeconds() - t0;

    t0 = zq::api_bench::ThreadSeconds();
    zqp_seek(p, r.Duration * 0.9);
    zqp_render_s16(p, pcm.data(), CallFrames);
    r.SeekFar = zq::api_bench::ThreadSeconds() - t0;
    t0 = zq::api_bench::ThreadSeconds();
    zqp_seek(p, r.Duration * 0.1);
    zqp_render_s16(p, pcm.data(), CallFrames);
    r.SeekBack = zq::api_bench::ThreadSeconds() - t0;

    // Every call through the song and one pass beyond its end, from a fresh
    // load, five times: each call's cost is the least it took in the five
    // runs, so that an interruption by the machine (which a busy machine
    // deals out to a few calls whatever they do) does not pass for the cost
    // of the call itself.
    zqp_set_repeat(p, 1);
    std::vector<double> calls;
    for (int run = 0; run < 5; ++run) {
        zqp_load_memory(p, bytes.data(), bytes.size());
        for (size_t call = 0;; ++call) {
            t0 = zq::api_bench::ThreadSeconds();
            const long n = zqp_render_s16(p, pcm.data(), CallFrames);
            const double cost = zq::api_bench::ThreadSeconds() - t0;
            if (run == 0) calls.push_back(cost);
            else if (call < calls.size()) calls[call] = std::min(calls[call], cost);
            if (n < CallFrames) break;
        }
    }
    r.FirstCall = calls.front();
    r.MedianCall = Median(calls);
    r.WorstCall = *std::max_element(calls.begin(), calls.end());
    r.WorstAt = static_cast<double>(std::max_element(calls.begin(), calls.end()) - calls.begin()) * CallFrames /
                44100.0;
    std::vector<double> sorted = calls;
    std::sort(sorted.begin(), sorted.end());
    r.Call999 = sorted[sorted.size() * 999 / 1000];
    zqp_destroy(p);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
    if (files.empty()) {
        // The five longest songs of the corpus.
        std::vector<std::pair<double, std::filesystem::path>> all;
        for (const auto& path : zq::api_bench::CorpusFiles()) {
            const auto bytes = zq::api_bench::ReadFile(path);
            zqp_player* p = zqp_create();
            if (zqp_load_memory(p, bytes.data(), bytes.size()) == ZQP_OK) all.emplace_back(zqp_duration(p), path);
            zqp_destroy(p);
        }
        std::sort(all.rbegin(), all.rend());
        for (size_t i = 0; i < all.size() && i < 5; ++i) files.push_back(all[i].second);
    }
    std::printf("library %s; times in ms of thread CPU time, render calls of %ld frames\n", zqp_version_string(),
                CallFrames);
    std::printf("%-42s %7s %9s %9s %9s %8s %8s %8s %8s %6s %8s\n", "file", "length", "load+dur", "seek 90%", "seek 10%",
                "1st call", "median", "p99.9", "worst", "w/med", "worst at");
    for (const auto& file : files) {
        const auto bytes = zq::api_bench::ReadFile(file);
        // The best of three runs of each figure.
        TResult best = Measure(bytes);
        for (int run = 0; run < 2; ++run) {
            const TResult r = Measure(bytes);
            best.Load = std::min(best.Load, r.Load);
            best.SeekFar = std::min(best.SeekFar, r.SeekFar);
            best.SeekBack = std::min(best.SeekBack, r.SeekBack);
            best.FirstCall = std::min(best.FirstCall, r.FirstCall);
            best.MedianCall = std::min(best.MedianCall, r.MedianCall);
            if (r.WorstCall < best.WorstCall) {
                best.WorstCall = r.WorstCall;
                best.WorstAt = r.WorstAt;
            }
            best.Call999 = std::min(best.Call999, r.Call999);
        }
        std::printf("%-42s %6.1fs %9.3f %9.3f %9.3f %8.4f %8.4f %8.4f %8.4f %6.1f %7.1fs\n", file.filename().string().c_str(),
                    best.Duration, best.Load * 1e3, best.SeekFar * 1e3, best.SeekBack * 1e3, best.FirstCall * 1e3,
                    best.MedianCall * 1e3, best.Call999 * 1e3, best.WorstCall * 1e3, best.WorstCall / best.MedianCall,
                    best.WorstAt);
    }
    return 0;
}
