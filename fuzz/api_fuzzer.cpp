// libFuzzer target through the public library, as a program using it would
// go: load the bytes, take settings from the input, render a little in odd
// block sizes, seek forward and back, render again, and ask for everything
// the API tells. Any crash, hang, sanitizer report or runaway allocation is
// a bug.
#include <zqplayer/zqplayer.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// How far the fuzzer plays: enough for several ticks, rows and a seek in
// both directions, short enough for thousands of inputs a minute.
constexpr long RenderFrames = 6000;
constexpr double MaxSeekSeconds = 0.5;

long RenderSome(zqp_player* p, long frames, long block) {
    static std::array<short, 2 * 2048> s16;
    static std::array<float, 2 * 2048> f32;
    long done = 0;
    for (bool useFloat = false; done < frames; useFloat = !useFloat) {
        const long n = useFloat ? zqp_render_float(p, f32.data(), block) : zqp_render_s16(p, s16.data(), block);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zqp_player* p = zqp_create();
    if (p == nullptr) return 0;
    // The last byte picks the settings, so every loaded song is also played
    // at other rates, mono, and with other sound settings.
    const uint8_t pick = size > 0 ? data[size - 1] : 0;
    zqp_set_output(p, (pick & 1) ? 22050 : 44100, (pick & 2) ? 1 : 2);
    zqp_set_interpolation(p, (pick >> 2) & 3);
    zqp_set_ramping(p, (pick >> 4) & 1);
    zqp_set_separation(p, (pick & 0x20) ? 200 : ZQP_SEPARATION_DESIGN);
    // A finite repeat makes the library measure passes, which can take long
    // for songs that never loop; only some inputs take that road.
    zqp_set_repeat(p, (pick & 0xC0) == 0xC0 ? 0 : ZQP_REPEAT_FOREVER);
    if (zqp_load_memory(p, data, size) == ZQP_OK) {
        const long block = 1 + static_cast<long>(size % 2048);
        zqp_mute(p, static_cast<int>(size % 8), 1);
        RenderSome(p, RenderFrames, block);
        zqp_seek(p, MaxSeekSeconds * static_cast<double>(pick) / 255.0);
        RenderSome(p, RenderFrames / 2, block);
        zqp_seek(p, MaxSeekSeconds * 0.25);
        RenderSome(p, RenderFrames / 2, 1 + block / 3);
        zqp_seek_order(p, 0, pick % 4);
        zqp_order(p);
        zqp_row(p);
        zqp_pattern(p);
        zqp_speed(p);
        zqp_tempo(p);
        zqp_time(p);
        for (int c = 0; c < zqp_channel_count(p); ++c) {
            int sounding = 0, note = 0, instrument = 0;
            float volume = 0;
            zqp_channel_state(p, c, &sounding, &note, &instrument, &volume);
        }
        size_t length = 0;
        zqp_title(p, &length);
        zqp_message(p, &length);
        zqp_format(p);
        for (int i = 0; i < zqp_order_count(p); ++i) zqp_pattern_rows(p, zqp_order_pattern(p, i));
        for (int i = 0; i < zqp_sample_slots(p); ++i) {
            long len = 0, start = 0, end = 0;
            int kind = 0, bits = 0, packed = 0;
            zqp_sample_info(p, i, &len, &start, &end, &kind, &bits, &packed);
            zqp_sample_name(p, i, &length);
        }
        for (int i = 0; i < zqp_instrument_slots(p); ++i) zqp_instrument_name(p, i, &length);
    }
    zqp_destroy(p);
    return 0;
}
