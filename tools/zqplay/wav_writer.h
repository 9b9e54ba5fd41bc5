// A minimal PCM WAV file writer: the 44-byte RIFF header, then the data, with
// the sizes filled in on Close.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zq::tool {

class TWavWriter {
public:
    TWavWriter() = default;
    TWavWriter(const TWavWriter&) = delete;
    TWavWriter& operator=(const TWavWriter&) = delete;
    ~TWavWriter();

    bool Open(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bitsPerSample);
    bool Write(const uint8_t* bytes, uint32_t count);
    bool Close();

private:
    bool WriteHeader();
    std::FILE* File = nullptr;
    uint32_t Rate = 0;
    uint16_t Channels = 0;
    uint16_t Bits = 0;
    uint64_t DataBytes = 0;
};

}  // namespace zq::tool
