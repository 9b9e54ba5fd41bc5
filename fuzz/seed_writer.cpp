// Writes small, well-formed modules of every format into a folder, as seeds
// for the load fuzzer: each reaches the paths a loader takes for good data
// (samples of both widths and every loop kind, envelopes, packed patterns,
// compressed IT data), which random bytes alone rarely find. Each module
// also goes out behind a few call scripts for the library fuzzer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/seed_modules.h"

int main(int argc, char** argv) {
    using namespace zq::seeds;
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_writer FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> seeds = {
        {"seed31.mod", Mod(true)},
        {"seed15.mod", Mod(false)},
        {"seed.s3m", S3m()},
        {"seed.xm", Xm()},
        {"seed-new.it", It(0x214)},
        {"seed-old.it", It(0x100)},
        {"seed-compressed.it", ItCompressed()},
        {"seed.vatm", Vatm()},
    };
    // Library fuzzer scripts: opcode and argument bytes (see api_fuzzer.cpp).
    const std::vector<std::vector<uint8_t>> scripts = {
        // Exact mode: renders, a seek checked against rendering through, the
        // duration, every query, invalid arguments.
        {4, 0, 6, 0, 7, 200, 8, 50, 20, 60, 22, 0, 16, 3, 18, 0},
        // 8,000 Hz mono, then settings changed after the load (65,535 Hz,
        // separation, interpolation, ramping, repeat, controls) and block sizes.
        {0, 0, 1, 6, 0, 7, 100, 0, 5, 0, 3, 1, 1, 4, 2, 2, 5, 1, 8, 120, 19, 77, 12, 3, 13, 3, 14, 4, 8, 255},
        // Loads again from memory and through callbacks (seekable, failing,
        // cut short), sub-songs, a queued order, mutes, seeks out of range.
        {6, 2, 7, 50, 6, 133, 11, 1, 8, 60, 15, 2, 7, 250, 17, 3, 1, 16, 0, 6, 4, 23, 9,
         10, 1, 2, 9, 7, 9, 6, 18, 0, 6, 1, 7, 90, 6, 3, 7, 30},
        // Loud: the highest gain, float against 16-bit where neither clips.
        {0, 3, 0, 12, 3, 6, 0, 21, 0, 9, 2, 8, 200},
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> scripted;
    for (const auto& [name, bytes] : seeds)
        for (size_t k = 0; k < scripts.size(); ++k) {
            std::vector<uint8_t> input = {'Z', 'Q', 'S', '1', static_cast<uint8_t>(scripts[k].size())};
            input.insert(input.end(), scripts[k].begin(), scripts[k].end());
            input.insert(input.end(), bytes.begin(), bytes.end());
            scripted.emplace_back("script" + std::to_string(k) + "-" + name, std::move(input));
        }
    for (const auto& [name, bytes] : seeds) scripted.emplace_back(name, bytes);
    for (const auto& [name, bytes] : scripted) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "seed_writer: cannot write %s\n", (dir / name).c_str());
            return 1;
        }
    }
    return 0;
}
