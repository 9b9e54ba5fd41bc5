// Rendering. The player mixes whole 16,384-byte blocks; the handle keeps the
// frames of the last block that have not been handed out yet, so that the
// caller's block sizes never change a sample: every call only copies frames
// out of the same sequence of mixed blocks. The block's tick log says which
// tick produced the frames handed out.
#include <algorithm>
#include <bit>
#include <cstring>

#include "api/guard.h"
#include "api/handle.h"
#include "player/mixer.h"
#include "player/sequencer.h"

namespace zq::api {

namespace {

constexpr float FloatScale = 1.0f / 32768.0f;

int16_t SampleAt(const uint8_t* bytes) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

// Hands out up to `frames` frames through `take(bytes, first, frames)`, where
// `first` is the block frame `bytes` starts at; returns the
// frames handed out (fewer only at the end of the song). The player mixes up
// to its next tick at a time (or to the end of a pass cut at the cap), so a
// change the host makes between calls, a mute or a control, is heard from
// the next tick on, and the pass count is brought up to date at every tick.
template <typename TTake>
uint64_t Advance(zqp_player& h, uint64_t frames, TTake take) {
    uint64_t done = 0;
    const uint32_t perBlock = FramesPerBlock(h);
    Player& p = h.Live->P;
    while (done < frames) {
        if (h.BlockUsed == h.BlockFrames) {
            if (h.Ended) break;
            const uint64_t untilCap = h.PassStart + MaxPassFrames(h) - h.Frames;
            const auto count = static_cast<uint32_t>(
                std::min<uint64_t>({FramesUntilTick(p.PlayState), perBlock, std::max<uint64_t>(untilCap, 1)}));
            h.Ticks.BeginBlock(h.Frames, p);
            MixFrames(p, h.Block.data(), count, h.FloatWanted ? h.FloatBlock.data() : nullptr);
            h.BlockHasFloats = h.FloatWanted;
            h.BlockFrames = count;
            h.BlockUsed = 0;
            NoteTick(h, h.Frames + count);
        }
        const uint64_t count = std::min<uint64_t>(frames - done, h.BlockFrames - h.BlockUsed);
        take(h.Block.data() + static_cast<size_t>(h.BlockUsed) * BytesPerFrame(h), h.BlockUsed, count);
        h.BlockUsed += static_cast<uint32_t>(count);
        h.Frames += count;
        done += count;
    }
    return done;
}

// The first float render: the block under way was mixed without floats, so
// its remaining frames (at most one tick) are mixed again by an exact seek to
// where they start. A seek would also forget what playing has built up (the
// passes counted, a queued order, the tempo and pitch factors' timing), so
// then, as at the song's end, those frames come from their 16-bit values.
void StartFloats(zqp_player& h) {
    h.FloatWanted = true;
    if (h.BlockUsed == h.BlockFrames || h.BlockHasFloats) return;
    const bool seekable = !h.Ended && h.PassesDone == 0 && h.Live->P.QueuedOrder < 0 && h.TempoFactor == 1.0 &&
                          h.PitchFactor == 1.0;
    if (seekable) SeekFrame(h, h.Frames);
}

long Render(zqp_player* h, short* buffer, long frames) {
    if (h == nullptr || frames < 0 || (frames > 0 && buffer == nullptr)) return ZQP_ERROR_INVALID_ARGUMENT;
    if (frames == 0 || !h->HasSong || !h->Live) return 0;
    return Guarded<long>(ZQP_ERROR_OUT_OF_MEMORY, [&] {
        const uint32_t channels = h->Stereo ? 2 : 1;
        short* out = buffer;
        const uint64_t done = Advance(*h, static_cast<uint64_t>(frames), [&](const uint8_t* bytes, uint32_t, uint64_t count) {
            const uint64_t values = count * channels;
            // The mixer writes little-endian 16-bit values: on such a host
            // they are the caller's samples as they stand.
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out, bytes, values * sizeof(short));
            } else {
                for (uint64_t i = 0; i < values; ++i) out[i] = SampleAt(bytes + i * BytesPerOutputFrame16);
            }
            out += values;
        });
        if (done > 0) SetStateFrame(*h, h->Frames - 1);
        return static_cast<long>(done);
    });
}

long Render(zqp_player* h, float* buffer, long frames) {
    if (h == nullptr || frames < 0 || (frames > 0 && buffer == nullptr)) return ZQP_ERROR_INVALID_ARGUMENT;
    if (frames == 0 || !h->HasSong || !h->Live) return 0;
    return Guarded<long>(ZQP_ERROR_OUT_OF_MEMORY, [&] {
        if (!h->FloatWanted) StartFloats(*h);
        const uint32_t channels = h->Stereo ? 2 : 1;
        float* out = buffer;
        const uint64_t done = Advance(*h, static_cast<uint64_t>(frames), [&](const uint8_t* bytes, uint32_t first, uint64_t count) {
            const uint64_t values = count * channels;
            if (h->BlockHasFloats) {
                std::copy_n(h->FloatBlock.data() + static_cast<size_t>(first) * channels, values, out);
            } else {
                for (uint64_t i = 0; i < values; ++i)
                    out[i] = static_cast<float>(SampleAt(bytes + i * BytesPerOutputFrame16)) * FloatScale;
            }
            out += values;
        });
        if (done > 0) SetStateFrame(*h, h->Frames - 1);
        return static_cast<long>(done);
    });
}

}  // namespace

uint32_t BytesPerFrame(const zqp_player& h) { return h.Stereo ? 2 * BytesPerOutputFrame16 : BytesPerOutputFrame16; }

uint32_t FramesPerBlock(const zqp_player& h) { return MixBufferBytes / BytesPerFrame(h); }

void Skip(zqp_player& h, uint64_t frames) {
    if (!h.Live) return;
    Advance(h, frames, [](const uint8_t*, uint32_t, uint64_t) {});
}

}  // namespace zq::api

using namespace zq;
using namespace zq::api;

extern "C" {

long zqp_render_s16(zqp_player* player, short* buffer, long frames) { return Render(player, buffer, frames); }

long zqp_render_float(zqp_player* player, float* buffer, long frames) { return Render(player, buffer, frames); }

}  // extern "C"
