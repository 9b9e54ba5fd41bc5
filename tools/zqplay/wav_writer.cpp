/*
 * Writes 16-bit or float WAV files through stdio. Open writes a header with zero sizes, the Write
 * overloads put samples into little-endian order and pass them to WriteData, which counts bytes in
 * DataBytes, and Close goes back to rewrite the header with the real sizes. Both headers come from
 * MakeHeader and must have the same length, since the samples follow directly. A writer destroyed
 * without Close leaves the zero sizes in place.
 */
#include "tools/zqplay/wav_writer.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace zq::tool {

namespace {

constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FormatFloat = 3;
constexpr int MaxChannels = 256;
// A float file keeps room for a peak chunk (8 bytes, then 8 per channel) as
// a padding chunk, so the data starts where it always has.
constexpr uint32_t FloatPadBytes(int channels) { return 8 + 8 * static_cast<uint32_t>(channels); }
// Everything before the samples: RIFF and WAVE, the 16-byte fmt chunk, then
// for float the fact chunk and the padding chunk, then the data chunk's head.
constexpr size_t PcmHeaderBytes = 44;
// Stereo float gives 44 + 12 + 8 + 24 = 88 bytes. This must agree with what MakeHeader emits,
// because the RIFF size and the length limit are computed from it.
constexpr size_t HeaderBytes(bool asFloat, int channels) {
    return asFloat ? PcmHeaderBytes + 12 + 8 + FloatPadBytes(channels) : PcmHeaderBytes;
}
// Sizes are 32-bit fields counting from after "RIFF" and its size.
constexpr uint64_t RiffLimit = 0xFFFFFFFFu;

// Builds a header in a fixed array sized for the largest case, float with MaxChannels (2120
// bytes). Appends are not bounds-checked, so a new chunk must be added to HeaderBytes too.
class THeader {
public:
    // The array type admits four-character literals with their NUL, which is not copied.
    void Tag(const char (&tag)[5]) {
        for (int i = 0; i < 4; ++i) Bytes[Size++] = static_cast<unsigned char>(tag[i]);
    }
    void U16(uint16_t v) { Put(v, 2); }
    void U32(uint32_t v) { Put(v, 4); }
    // Moving the end is enough because Bytes starts out zeroed.
    void Zeros(size_t n) { Size += n; }
    const unsigned char* Data() const { return Bytes.data(); }
    size_t Length() const { return Size; }

private:
    void Put(uint32_t v, int n) {
        // Lowest byte first on any host: 0x0104 is stored as 04 01.
        for (int i = 0; i < n; ++i) Bytes[Size++] = static_cast<unsigned char>(v >> (8 * i));
    }
    std::array<unsigned char, HeaderBytes(true, MaxChannels)> Bytes{};
    size_t Size = 0;
};

THeader MakeHeader(bool asFloat, long rate, int channels, uint32_t dataBytes) {
    const uint32_t sampleBytes = asFloat ? 4 : 2;
    const uint32_t frameBytes = sampleBytes * static_cast<uint32_t>(channels);
    const size_t headerBytes = HeaderBytes(asFloat, channels);
    THeader h;
    h.Tag("RIFF");
    // The RIFF size leaves out the tag and the size field itself: 400 data bytes in a 16-bit file
    // give 44 - 8 + 400 = 436.
    h.U32(static_cast<uint32_t>(headerBytes - 8 + dataBytes));
    h.Tag("WAVE");
    h.Tag("fmt ");
    h.U32(16);
    h.U16(asFloat ? FormatFloat : FormatPcm);
    h.U16(static_cast<uint16_t>(channels));
    h.U32(static_cast<uint32_t>(rate));
    h.U32(static_cast<uint32_t>(rate) * frameBytes);
    h.U16(static_cast<uint16_t>(frameBytes));
    h.U16(static_cast<uint16_t>(sampleBytes * 8));
    if (asFloat) {
        h.Tag("fact");
        h.U32(4);
        // The fact chunk counts frames, not bytes: 800 bytes of stereo float are 800 / 8 = 100.
        h.U32(dataBytes / frameBytes);
        h.Tag("PAD ");
        h.U32(FloatPadBytes(channels));
        h.Zeros(FloatPadBytes(channels));
    }
    h.Tag("data");
    h.U32(dataBytes);
    return h;
}

}  // namespace

TWavWriter::~TWavWriter() {
    if (File) std::fclose(File);
}

bool TWavWriter::Fail(const std::string& error) {
    LastError = error;
    return false;
}

bool TWavWriter::Open(const std::string& path, long rate, int channels, bool asFloat) {
    // Checked before fopen, so refused settings leave an existing file untouched. The channel cap
    // also keeps the header within THeader's array.
    if (rate <= 0 || rate > 0x7FFFFFFF / 8 || channels <= 0 || channels > MaxChannels)
        return Fail("a WAV file cannot hold this rate or channel count");
    File = std::fopen(path.c_str(), "wb");
    if (!File) return Fail(std::strerror(errno));
    Float = asFloat;
    Channels = channels;
    DataBytes = 0;
    // The sizes are written again at the end; a file cut short before that
    // still reads as an empty sound.
    const THeader h = MakeHeader(asFloat, rate, channels, 0);
    Rate = rate;
    if (std::fwrite(h.Data(), 1, h.Length(), File) != h.Length()) return Fail(std::strerror(errno));
    return true;
}

bool TWavWriter::WriteData(const void* data, size_t count, size_t size) {
    if (!File) return Fail("the file is not open");
    const size_t headerBytes = HeaderBytes(Float, Channels);
    // Tested before writing, so a refused block adds nothing to the file. The limit also ensures
    // that Close can narrow DataBytes to 32 bits.
    if (DataBytes + count * size + headerBytes - 8 > RiffLimit) return Fail("the sound is too long for a WAV file (4 GB)");
    if (std::fwrite(data, size, count, File) != count) return Fail(std::strerror(errno));
    DataBytes += count * size;
    return true;
}

bool TWavWriter::Write(std::span<const short> samples) {
    if (Float) return Fail("16-bit samples given to a float file");
    // On a little-endian host the samples are already in file order and are written without a
    // copy; the loop below serves big-endian hosts.
    if constexpr (std::endian::native == std::endian::little) return WriteData(samples.data(), samples.size(), sizeof(short));
    std::vector<unsigned char> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The unsigned cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE
        // FF.
        const auto v = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<unsigned char>(v);
        bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    return WriteData(bytes.data(), samples.size(), 2);
}

bool TWavWriter::Write(std::span<const float> samples) {
    if (!Float) return Fail("float samples given to a 16-bit file");
    if constexpr (std::endian::native == std::endian::little) return WriteData(samples.data(), samples.size(), sizeof(float));
    std::vector<unsigned char> bytes(samples.size() * 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Takes the float's bits without converting its value: 1.0 is 0x3F800000, stored as 00 00
        // 80 3F.
        const auto v = std::bit_cast<uint32_t>(samples[i]);
        for (int b = 0; b < 4; ++b) bytes[4 * i + static_cast<size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
    }
    return WriteData(bytes.data(), samples.size(), 4);
}

bool TWavWriter::Close() {
    if (!File) return Fail("the file is not open");
    // Float and Channels are unchanged since Open, so this header has the same length and
    // overwrites only the first one.
    const THeader h = MakeHeader(Float, Rate, Channels, static_cast<uint32_t>(DataBytes));
    bool ok = std::fseek(File, 0, SEEK_SET) == 0 && std::fwrite(h.Data(), 1, h.Length(), File) == h.Length();
    if (!ok) LastError = std::strerror(errno);
    // fclose runs even if the rewrite failed, and it may be the first to report a full disk when
    // it flushes. An earlier error text is kept.
    if (std::fclose(File) != 0 && ok) {
        ok = false;
        LastError = std::strerror(errno);
    }
    // fclose ends the stream even when it fails, so the pointer is dropped in both cases and the
    // destructor does not close it twice.
    File = nullptr;
    return ok;
}

}  // namespace zq::tool
