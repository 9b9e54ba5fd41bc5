// A wave-out double for tests: it opens (or fails to) as told, records every
// queued buffer, and reports a buffer as played only when the test says so.
#pragma once

#include <cstdint>
#include <vector>

#include "player/wave_out.h"

namespace zq::test {

class TFakeWaveOut final : public IWaveOut {
public:
    struct TQueued {
        int Index = 0;
        const uint8_t* Data = nullptr;  // the live buffer, as the device would read it
        std::vector<uint8_t> Bytes;     // its content when it was queued
    };

    explicit TFakeWaveOut(bool openSucceeds = true) : OpenSucceeds(openSucceeds) {}

    bool Open(const TWaveFormat& format) override {
        ++OpenCalls;
        Format = format;
        return OpenSucceeds;
    }

    void Queue(int bufferIndex, const uint8_t* data, uint32_t bytes) override {
        Queued.push_back(TQueued{bufferIndex, data, std::vector<uint8_t>(data, data + bytes)});
        if (bufferIndex >= 0 && bufferIndex < MaxBuffers) Done[bufferIndex] = AutoFinish;
    }

    bool IsDone(int bufferIndex) override {
        ++IsDoneCalls;
        return bufferIndex >= 0 && bufferIndex < MaxBuffers && Done[bufferIndex];
    }

    // The device has played this buffer (or every buffer queued so far).
    void Finish(int bufferIndex) { Done[bufferIndex] = true; }
    void FinishAll() {
        for (bool& d : Done) d = true;
    }

    static constexpr int MaxBuffers = 16;
    bool OpenSucceeds = true;
    bool AutoFinish = false;  // a device that plays everything at once
    int OpenCalls = 0;
    int IsDoneCalls = 0;
    TWaveFormat Format{};
    std::vector<TQueued> Queued;
    bool Done[MaxBuffers] = {};
};

}  // namespace zq::test
