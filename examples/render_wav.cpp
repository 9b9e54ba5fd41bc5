// render_wav.cpp: a module file to a 16-bit stereo WAV file with the C++
// wrapper, one pass of the song at the library's default settings.
// usage: render_wav IN OUT.wav
#include <zqplayer/zqplayer.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Put(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void WriteHeader(std::ofstream& out, uint32_t rate, uint32_t dataBytes) {
    out.seekp(0);
    out.write("RIFF", 4);
    Put(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    Put(out, 16, 4);            // format chunk size
    Put(out, 1, 2);             // PCM
    Put(out, 2, 2);             // channels
    Put(out, rate, 4);          // frames per second
    Put(out, rate * 4, 4);      // bytes per second
    Put(out, 4, 2);             // bytes per frame
    Put(out, 16, 2);            // bits per sample
    out.write("data", 4);
    Put(out, dataBytes, 4);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT.wav\n", argv[0]);
        return 2;
    }
    zqplayer::Player player;
    if (const int status = player.LoadFile(argv[1]); status != ZQP_OK) {
        std::fprintf(stderr, "%s: %s\n", argv[1], zqplayer::ErrorMessage(status).data());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    WriteHeader(out, 44100, 0);
    std::array<short, 2 * 4096> block{};
    uint32_t dataBytes = 0;
    for (long frames; (frames = player.Render(block)) > 0;) {
        for (long i = 0; i < 2 * frames; ++i) Put(out, static_cast<uint16_t>(block[static_cast<size_t>(i)]), 2);
        dataBytes += static_cast<uint32_t>(frames) * 4;
    }
    WriteHeader(out, 44100, dataBytes);
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %.2f s of \"%s\" (%s)\n", argv[2], player.Time(), std::string(player.Title()).c_str(),
                std::string(player.Format()).c_str());
    return 0;
}
