// WAV files written by zqplay itself, 16-bit or float, so that the most
// common render needs no sound-file library. The headers are the plain ones
// other tools compare against: 44 bytes for 16-bit; for float, a fact chunk
// and a padding chunk before the data, as float WAVs have long been written
// here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace zq::tool {

class TWavWriter {
public:
    TWavWriter() = default;
    TWavWriter(const TWavWriter&) = delete;
    TWavWriter& operator=(const TWavWriter&) = delete;
    ~TWavWriter();

    // Starts the file at `path` (created or emptied).
    bool Open(const std::string& path, long rate, int channels, bool asFloat);
    // Interleaved frames, in the type Open was told.
    bool Write(std::span<const short> samples);
    bool Write(std::span<const float> samples);
    // Puts the sizes in the header and closes the file.
    bool Close();
    std::string Error() const { return LastError; }

private:
    bool WriteData(const void* data, size_t count, size_t size);
    bool Fail(const std::string& error);
    std::FILE* File = nullptr;
    bool Float = false;
    long Rate = 0;
    int Channels = 0;
    uint64_t DataBytes = 0;
    std::string LastError;
};

}  // namespace zq::tool
