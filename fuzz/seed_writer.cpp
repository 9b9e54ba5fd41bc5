// Writes small, well-formed modules of every format into a folder, as seeds
// for the load fuzzer: each reaches the paths a loader takes for good data
// (samples of both widths and every loop kind, envelopes, packed patterns,
// compressed IT data), which random bytes alone rarely find.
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
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "seed_writer: cannot write %s\n", (dir / name).c_str());
            return 1;
        }
    }
    return 0;
}
