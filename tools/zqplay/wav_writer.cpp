// WAV writing.
#include "tools/zqplay/wav_writer.h"

#include <algorithm>
#include <array>

namespace zq::tool {

namespace {
constexpr uint64_t MaxDataBytes = 0xFFFFFFFFull - 36;

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}
}  // namespace

TWavWriter::~TWavWriter() {
    if (File) std::fclose(File);
}

bool TWavWriter::Open(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bitsPerSample) {
    File = std::fopen(path.c_str(), "wb");
    if (!File) return false;
    Rate = rate;
    Channels = channels;
    Bits = bitsPerSample;
    DataBytes = 0;
    return WriteHeader();
}

bool TWavWriter::WriteHeader() {
    std::array<uint8_t, 44> h{};
    const uint32_t data = static_cast<uint32_t>(std::min(DataBytes, MaxDataBytes));
    const uint16_t blockAlign = static_cast<uint16_t>(Channels * Bits / 8);
    std::copy_n("RIFF", 4, h.begin());
    Put32(&h[4], 36 + data);
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    Put32(&h[16], 16);
    Put16(&h[20], 1);  // PCM
    Put16(&h[22], Channels);
    Put32(&h[24], Rate);
    Put32(&h[28], Rate * blockAlign);
    Put16(&h[32], blockAlign);
    Put16(&h[34], Bits);
    std::copy_n("data", 4, h.begin() + 36);
    Put32(&h[40], data);
    return std::fseek(File, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), File) == h.size();
}

bool TWavWriter::Write(const uint8_t* bytes, uint32_t count) {
    if (!File) return false;
    DataBytes += count;
    return std::fwrite(bytes, 1, count, File) == count;
}

bool TWavWriter::Close() {
    if (!File) return false;
    const bool ok = WriteHeader() && std::fclose(File) == 0;
    File = nullptr;
    return ok;
}

}  // namespace zq::tool
