// Figures for the library, printed, never asserted: the processor time of a
// load, of the duration's measurement, of a seek to the end of a song (from
// the start and back again), of a whole render in large blocks, and of the
// game's case: small blocks, each followed by the position and every
// channel's live state. usage: zq_api_bench [FILE...] (default: a 5-minute corpus song)
#include <zqplayer/zqplayer.h>

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Processor time of this process: on a shared machine wall time says more
// about the neighbours than about the library.
struct TClock {
    static double Now() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
};

double Since(double start) { return TClock::Now() - start; }

void Measure(const std::string& file) {
    double start = TClock::Now();
    zqp_player* p = zqp_create();
    if (zqp_load_file(p, file.c_str()) != ZQP_OK) {
        std::printf("%s: does not load\n", file.c_str());
        zqp_destroy(p);
        return;
    }
    const double load = Since(start);
    start = TClock::Now();
    const double duration = zqp_duration(p);
    const double measure = Since(start);
    const double end = duration > 1 ? duration - 1 : 0;

    start = TClock::Now();
    zqp_seek(p, end);
    const double seekForward = Since(start);
    zqp_seek(p, 0);
    start = TClock::Now();
    zqp_seek(p, end);
    const double seekAgain = Since(start);
    start = TClock::Now();
    zqp_seek(p, end - 0.5);
    const double seekBack = Since(start);

    zqp_seek(p, 0);
    std::vector<short> block(2 * 4096);
    start = TClock::Now();
    while (zqp_render_s16(p, block.data(), 4096) > 0) {
    }
    const double render = Since(start);

    // As a game's audio callback calls it, with a visualiser reading the
    // position and every channel after each block.
    constexpr long SmallBlock = 256;
    zqp_seek(p, 0);
    const int channels = zqp_channel_count(p);
    long calls = 0;
    long checksum = 0;
    start = TClock::Now();
    while (zqp_render_s16(p, block.data(), SmallBlock) > 0) {
        ++calls;
        checksum += zqp_order(p) + zqp_row(p) + zqp_speed(p) + zqp_tempo(p);
        for (int c = 0; c < channels; ++c) {
            int sounding = 0;
            int note = 0;
            zqp_channel_state(p, c, &sounding, &note, nullptr, nullptr);
            checksum += sounding + note;
        }
    }
    const double small = Since(start);

    // The same blocks without the queries, and the queries alone (every
    // channel and the position, many times over at one place in the song).
    zqp_seek(p, 0);
    start = TClock::Now();
    while (zqp_render_s16(p, block.data(), SmallBlock) > 0) {
    }
    const double smallRender = Since(start);
    constexpr int QueryRounds = 100000;
    zqp_seek(p, end / 2);
    zqp_render_s16(p, block.data(), SmallBlock);
    start = TClock::Now();
    for (int round = 0; round < QueryRounds; ++round) {
        checksum += zqp_order(p) + zqp_row(p) + zqp_speed(p) + zqp_tempo(p);
        for (int c = 0; c < channels; ++c) {
            int sounding = 0;
            float volume = 0;
            zqp_channel_state(p, c, &sounding, nullptr, nullptr, &volume);
            checksum += sounding + static_cast<long>(volume);
        }
    }
    const double queries = Since(start) / QueryRounds;
    std::printf("%s: %.1f s of music; load %.1f ms, duration %.1f ms, seek to %.1f s: %.0f ms (from the start), "
                "%.0f ms (again), 0.5 s back: %.0f ms; render %.0f ms (%.0fx real time); in %ld-frame blocks with the "
                "live state: %.0f ms (%.0fx real time, %.2f us per call), without it %.0f ms (%.2f us per call); the "
                "position and %d channels' state read once: %.0f ns (checksum %ld)\n",
                file.c_str(), duration, load * 1e3, measure * 1e3, end, seekForward * 1e3, seekAgain * 1e3,
                seekBack * 1e3, render * 1e3, duration / render, SmallBlock, small * 1e3, duration / small,
                small * 1e6 / static_cast<double>(calls), smallRender * 1e3,
                smallRender * 1e6 / static_cast<double>(calls), channels, queries * 1e9, checksum);
    zqp_destroy(p);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) files.push_back(std::string(ZQ_CORPUS_DIR) + "/mod/tecnoballz-data--mon-lapin_reg-zbb.mod");
    for (const std::string& f : files) Measure(f);
    return 0;
}
