// libFuzzer target through the public library, as a program using it would
// go. The input is a module, optionally preceded by a script of calls:
//
//   "ZQS1", one byte N, N script bytes, then the module's bytes.
//
// Without the "ZQS1" prefix the whole input is the module and a short
// script is made from its last byte, so that plain module files work as
// seeds. Each script step is an opcode byte and one or two argument bytes
// (missing bytes read as 0): settings before or after the load (valid and
// invalid values alike), loads again from memory and through callbacks,
// renders of both kinds in odd sizes, seeks (also NaN and negative),
// sub-songs, game controls, pattern cells and every query. A few steps
// check the header's promises against fresh handles of the same settings
// and abort when one breaks: a seek then a render equals rendering through
// (exact mode), any block sizes give the same samples, and a float sample
// stays within ±1.0 wherever the 16-bit one does not clip.
#include <zqplayer/zqplayer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

// How far one input plays: a few short renders and at most two property
// checks, so that thousands of inputs run a minute.
constexpr long MaxStepFrames = 4096;
constexpr long MaxInputFrames = 40000;
constexpr int MaxChecks = 2;
constexpr long CheckFrames = 3000;
constexpr size_t MaxScript = 255;

std::array<short, 2 * MaxStepFrames> S16Buffer;
std::array<float, 2 * MaxStepFrames> F32Buffer;

void Broken(const char* promise) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

class TScript {
public:
    TScript(const uint8_t* data, size_t size) : Data(data), Size(size) {}
    bool More() const { return At < Size; }
    uint8_t Byte() { return At < Size ? Data[At++] : 0; }

private:
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
};

// A read-only stream over the module's bytes for zqp_load_callbacks, which
// may fail after a given number of bytes as a damaged pack file would.
struct TMemoryStream {
    const uint8_t* Data;
    long Size;
    long At = 0;
    long FailAfter = -1;  // -1: never
};

long StreamRead(void* user, void* buffer, long bytes) {
    auto& s = *static_cast<TMemoryStream*>(user);
    if (s.FailAfter >= 0 && s.At >= s.FailAfter) return -1;
    const long n = std::clamp<long>(s.Size - s.At, 0, bytes);
    if (n > 0) std::memcpy(buffer, s.Data + s.At, static_cast<size_t>(n));
    s.At += n;
    return n;
}

int StreamSeek(void* user, long offset, int whence) {
    auto& s = *static_cast<TMemoryStream*>(user);
    const long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.At : s.Size;
    if (offset > s.Size || offset < -s.Size || base + offset < 0) return -1;
    s.At = base + offset;
    return 0;
}

long StreamTell(void* user) { return static_cast<TMemoryStream*>(user)->At; }

// Values for the settings: the limits, common ones and some just outside.
constexpr std::array<long, 10> Rates = {8000, 11025, 22050, 44100, 48000, 65535, 7999, 65536, 0, -44100};
constexpr std::array<int, 5> OutputChannels = {2, 1, 0, 3, -1};
constexpr std::array<int, 9> Separations = {ZQP_SEPARATION_DESIGN, 0, 50, 100, 200, 150, -2, 201, 1000};
constexpr std::array<long, 6> Repeats = {0, 1, 2, ZQP_REPEAT_FOREVER, -2, 1000000};
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr std::array<double, 10> SeekSeconds = {0.0, 0.05, 0.137, 0.4, 1.0, 1e9, -0.01, NaN, Inf, -Inf};
constexpr std::array<double, 8> Gains = {0.0, -6.0, 6.0, 12.0, -Inf, 12.5, NaN, -100.0};
constexpr std::array<double, 8> Factors = {1.0, 0.25, 4.0, 0.5, 1.7, 0.2, 4.5, NaN};

template <typename T, size_t N>
T Pick(const std::array<T, N>& values, uint8_t b) {
    return values[b % N];
}

// Everything a program may ask, with arguments in and out of range.
void AskEverything(zqp_player* p, uint8_t b) {
    zqp_has_song(p);
    zqp_output_rate(p);
    zqp_output_channels(p);
    zqp_interpolation(p);
    zqp_ramping(p);
    zqp_separation(p);
    zqp_exact(p);
    zqp_repeat(p);
    zqp_duration(p);
    zqp_time(p);
    zqp_order(p);
    zqp_row(p);
    zqp_pattern(p);
    zqp_speed(p);
    zqp_tempo(p);
    zqp_format(p);
    size_t length = 0;
    zqp_title(p, &length);
    zqp_message(p, &length);
    zqp_title(p, nullptr);
    zqp_pattern_count(p);
    zqp_initial_speed(p);
    zqp_initial_tempo(p);
    zqp_initial_global_volume(p);
    zqp_mixing_volume(p);
    zqp_linear_slides(p);
    zqp_sample_count(p);
    zqp_instrument_count(p);
    zqp_subsong(p);
    zqp_gain(p);
    zqp_tempo_factor(p);
    zqp_pitch_factor(p);
    zqp_queued_order(p);
    const int channels = zqp_channel_count(p);
    for (int c = -1; c <= std::min(channels, 70); ++c) {
        int sounding = 0, note = 0, instrument = 0;
        float volume = 0;
        zqp_channel_state(p, c, &sounding, &note, &instrument, &volume);
        zqp_channel_state(p, c, nullptr, nullptr, nullptr, nullptr);
        zqp_muted(p, c);
    }
    const int orders = zqp_order_count(p);
    for (int i = -1; i <= std::min(orders, 300); ++i) zqp_pattern_rows(p, zqp_order_pattern(p, i));
    for (int i = -1; i <= std::min(zqp_sample_slots(p), 300); ++i) {
        long len = 0, start = 0, end = 0;
        int kind = 0, bits = 0, packed = 0;
        zqp_sample_info(p, i, &len, &start, &end, &kind, &bits, &packed);
        zqp_sample_name(p, i, &length);
    }
    for (int i = -1; i <= std::min(zqp_instrument_slots(p), 300); ++i) {
        zqp_instrument_name(p, i, &length);
        zqp_instrument_present(p, i);
    }
    for (int i = -1; i <= std::min(zqp_subsong_count(p), 300); ++i) {
        int first = 0, speed = 0, tempo = 0;
        double duration = 0;
        zqp_subsong_info(p, i, &first, &duration, &speed, &tempo);
    }
    // One pattern's cells, some outside it.
    const int pattern = orders > 0 ? zqp_order_pattern(p, b % orders) : b;
    const int rows = zqp_pattern_rows(p, pattern);
    std::array<char, ZQP_CELL_TEXT_SIZE> text{};
    for (int row = -1; row <= std::min(rows, 257); row += 1 + b % 5)
        for (int c = -1; c <= std::min(channels, 65); c += 1 + b % 3) {
            int note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
            zqp_pattern_cell(p, pattern, row, c, &note, &instrument, &volume, &effect, &parameter);
            const int n = zqp_format_cell(p, pattern, row, c, text.data(), b % 4 == 0 ? 3 : text.size());
            if (n >= static_cast<int>(ZQP_CELL_TEXT_SIZE)) Broken("a formatted cell fits ZQP_CELL_TEXT_SIZE");
            zqp_format_cell(p, pattern, row, c, nullptr, 0);
        }
}

// A fresh handle with the settings, controls, sub-song and mutes of `from`,
// loaded with `module`; null when the same bytes do not load again.
zqp_player* Mirror(zqp_player* from, const uint8_t* module, size_t size) {
    zqp_player* p = zqp_create();
    if (p == nullptr) return nullptr;
    if (zqp_exact(from) == 1) {
        zqp_set_exact(p);
    } else {
        zqp_set_output(p, zqp_output_rate(from), zqp_output_channels(from));
        zqp_set_interpolation(p, zqp_interpolation(from));
        zqp_set_ramping(p, zqp_ramping(from));
        zqp_set_separation(p, zqp_separation(from));
    }
    zqp_set_repeat(p, zqp_repeat(from));
    zqp_set_gain(p, zqp_gain(from));
    zqp_set_tempo_factor(p, zqp_tempo_factor(from));
    zqp_set_pitch_factor(p, zqp_pitch_factor(from));
    if (zqp_load_memory(p, module, size) != ZQP_OK || zqp_select_subsong(p, zqp_subsong(from)) != ZQP_OK) {
        zqp_destroy(p);
        return nullptr;
    }
    for (int c = 0; c < zqp_channel_count(from); ++c) zqp_mute(p, c, zqp_muted(from, c));
    return p;
}

struct TPair {
    zqp_player* A = nullptr;
    zqp_player* B = nullptr;
    TPair(zqp_player* from, const uint8_t* module, size_t size)
        : A(Mirror(from, module, size)), B(A ? Mirror(from, module, size) : nullptr) {}
    TPair(const TPair&) = delete;
    TPair& operator=(const TPair&) = delete;
    ~TPair() {
        zqp_destroy(A);
        zqp_destroy(B);
    }
    bool Ready() const { return A != nullptr && B != nullptr; }
};

template <typename TSample>
long RenderInto(zqp_player* p, std::vector<TSample>& out, long frames, long block, int channels) {
    out.assign(static_cast<size_t>(frames * channels), TSample{});
    long done = 0;
    while (done < frames) {
        const long ask = std::min(block, frames - done);
        long n = 0;
        if constexpr (std::is_same_v<TSample, short>)
            n = zqp_render_s16(p, out.data() + done * channels, ask);
        else
            n = zqp_render_float(p, out.data() + done * channels, ask);
        if (n < 0) Broken("a render on a loaded song does not fail");
        if (n == 0) break;
        done += n;
        if (n < ask) break;
    }
    out.resize(static_cast<size_t>(done * channels));
    return done;
}

// Any block sizes give the samples of one long render, 16-bit and float.
void CheckBlocks(zqp_player* from, const uint8_t* module, size_t size, uint8_t b) {
    TPair pair(from, module, size);
    if (!pair.Ready()) return;
    const int channels = zqp_output_channels(pair.A);
    std::vector<short> one, many;
    RenderInto(pair.A, one, CheckFrames, CheckFrames, channels);
    RenderInto(pair.B, many, CheckFrames, 1 + b % 613, channels);
    if (one != many) Broken("block sizes never change a 16-bit sample");
    std::vector<float> fOne, fMany;
    RenderInto(pair.A, fOne, CheckFrames, CheckFrames, channels);
    RenderInto(pair.B, fMany, CheckFrames, 1 + b % 97, channels);
    if (fOne != fMany) Broken("block sizes never change a float sample");
}

// A seek then a render equals rendering through, in the exact mode with
// the song's own tempo (a tempo factor moves the frames a time names).
void CheckSeek(zqp_player* from, const uint8_t* module, size_t size, uint8_t b) {
    if (zqp_exact(from) != 1 || zqp_tempo_factor(from) != 1.0) return;
    TPair pair(from, module, size);
    if (!pair.Ready()) return;
    const long target = 1 + static_cast<long>(b) * 211;
    constexpr long Stretch = 1000;
    std::vector<short> through, seeked;
    const long got = RenderInto(pair.A, through, target + Stretch, MaxStepFrames, 2);
    if (got <= target) return;
    if (zqp_seek(pair.B, static_cast<double>(target) / 44100.0) != ZQP_OK) Broken("a seek inside the song succeeds");
    RenderInto(pair.B, seeked, got - target, MaxStepFrames, 2);
    if (!std::equal(seeked.begin(), seeked.end(), through.begin() + 2 * target, through.end()) ||
        seeked.size() != through.size() - static_cast<size_t>(2 * target))
        Broken("a seek then a render equals rendering through");
}

// Float stays within ±1.0 where the 16-bit output does not clip, and is
// always a number.
void CheckFloatRange(zqp_player* from, const uint8_t* module, size_t size) {
    TPair pair(from, module, size);
    if (!pair.Ready()) return;
    const int channels = zqp_output_channels(pair.A);
    std::vector<short> ints;
    std::vector<float> floats;
    RenderInto(pair.A, ints, CheckFrames, 1024, channels);
    RenderInto(pair.B, floats, CheckFrames, 1024, channels);
    if (ints.size() != floats.size()) Broken("float and 16-bit renders give the same frames");
    for (size_t i = 0; i < ints.size(); ++i) {
        if (!std::isfinite(floats[i])) Broken("float samples are numbers");
        // Mono's 16-bit value is the mean of two clipped sides: one may clip
        // while the mean does not, so mono is held to the headroom only.
        const bool clips = ints[i] <= -32767 || ints[i] >= 32767 || channels == 1;
        if (!clips && std::fabs(floats[i]) > 1.0f) Broken("float stays in range where 16-bit does not clip");
        if (!clips && std::fabs(static_cast<double>(floats[i]) * 32768.0 - ints[i]) > 1.01)
            Broken("float is the 16-bit value before truncation");
    }
}

void Load(zqp_player* p, const uint8_t* module, size_t size, uint8_t how) {
    switch (how % 5) {
        case 0: zqp_load_memory(p, module, size); break;
        case 1: zqp_load_memory(p, module, size / 2); break;  // cut short
        case 2:
        case 3: {
            TMemoryStream s{module, static_cast<long>(size)};
            if (how % 5 == 3) s.FailAfter = static_cast<long>(size) * (how / 5) / 52;
            const bool seekable = (how & 0x80) != 0;
            zqp_load_callbacks(p, StreamRead, seekable ? StreamSeek : nullptr, seekable ? StreamTell : nullptr, &s);
            break;
        }
        default:
            zqp_load_memory(p, nullptr, size);
            zqp_load_memory(nullptr, module, size);
            zqp_load_callbacks(p, nullptr, nullptr, nullptr, nullptr);
            zqp_load_callbacks(p, StreamRead, StreamSeek, nullptr, nullptr);
            break;
    }
}

// A default script for plain module inputs: settings from the last byte,
// a load, renders in odd sizes, seeks both ways and every query.
std::vector<uint8_t> DefaultScript(const uint8_t* module, size_t size) {
    const uint8_t pick = size > 0 ? module[size - 1] : 0;
    std::vector<uint8_t> script = {0,  static_cast<uint8_t>(pick & 1 ? 2 : 3), static_cast<uint8_t>(pick & 2 ? 1 : 0),  // output
            1,  static_cast<uint8_t>((pick >> 2) & 3),                                   // interpolation
            3,  static_cast<uint8_t>(pick & 0x20 ? 4 : 0),                               // separation
            6,  0,                                                                       // load
            7,  static_cast<uint8_t>(size % 251), 8,  static_cast<uint8_t>(pick),        // render
            9,  static_cast<uint8_t>(pick % 6),                                          // seek
            8,  static_cast<uint8_t>(size % 7),                                          // render float
            10, 1,  static_cast<uint8_t>(1 + pick % 4),                                  // seek order
            16, pick};                                                                   // ask
    // Small songs are also checked float against 16-bit; for large ones the
    // two extra loads would cost more than the rest of the input.
    constexpr size_t MaxCheckedBytes = 16384;
    if (size <= MaxCheckedBytes) script.insert(script.end(), {21, 0});
    return script;
}

void RenderStep(zqp_player* p, bool asFloat, uint8_t b, long& budget) {
    const long frames = std::min<long>({1 + static_cast<long>(b) * 17, MaxStepFrames, budget});
    if (frames <= 0) return;
    const long n = asFloat ? zqp_render_float(p, F32Buffer.data(), frames)
                           : zqp_render_s16(p, S16Buffer.data(), frames);
    if (n > frames) Broken("a render writes at most the frames asked for");
    if (zqp_has_song(p) == 1 && n < 0) Broken("a render on a loaded song does not fail");
    budget -= std::max(n, frames / 4 + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* module = data;
    size_t moduleSize = size;
    std::vector<uint8_t> script;
    if (size >= 5 && std::memcmp(data, "ZQS1", 4) == 0) {
        const size_t n = std::min<size_t>(data[4], size - 5);
        script.assign(data + 5, data + 5 + n);
        module = data + 5 + n;
        moduleSize = size - 5 - n;
    } else {
        script = DefaultScript(data, size);
    }
    script.resize(std::min(script.size(), MaxScript));

    zqp_probe(module, moduleSize);
    zqp_probe(module, std::min<size_t>(moduleSize, 3));
    zqp_player* p = zqp_create();
    if (p == nullptr) return 0;
    long budget = MaxInputFrames;
    int checks = 0;
    bool loaded = false;
    TScript s(script.data(), script.size());
    while (s.More()) {
        const uint8_t op = s.Byte();
        const uint8_t b = s.Byte();
        switch (op % 24) {
            case 0: zqp_set_output(p, Pick(Rates, b), Pick(OutputChannels, s.Byte())); break;
            case 1: zqp_set_interpolation(p, static_cast<int>(b % 6) - 1); break;
            case 2: zqp_set_ramping(p, static_cast<int>(b % 4) - 1); break;
            case 3: zqp_set_separation(p, Pick(Separations, b)); break;
            case 4: zqp_set_exact(p); break;
            case 5: zqp_set_repeat(p, Pick(Repeats, b)); break;
            case 6:
                Load(p, module, moduleSize, b);
                loaded = true;
                break;
            case 7: RenderStep(p, false, b, budget); break;
            case 8: RenderStep(p, true, b, budget); break;
            case 9: zqp_seek(p, Pick(SeekSeconds, b)); break;
            case 10: zqp_seek_order(p, static_cast<int>(b) - 1, static_cast<int>(s.Byte()) - 1); break;
            case 11: zqp_select_subsong(p, static_cast<int>(b % 8) - 1); break;
            case 12: zqp_set_gain(p, Pick(Gains, b)); break;
            case 13: zqp_set_tempo_factor(p, Pick(Factors, b)); break;
            case 14: zqp_set_pitch_factor(p, Pick(Factors, b)); break;
            case 15: zqp_queue_order(p, static_cast<int>(b) - 2); break;
            case 16: AskEverything(p, b); break;
            case 17: zqp_mute(p, static_cast<int>(b % 72) - 2, s.Byte() % 3); break;
            case 18:
                // Invalid arguments: each must be refused or do nothing.
                if (zqp_render_s16(p, nullptr, 0) != 0 || zqp_render_float(p, nullptr, 0) != 0)
                    Broken("zero frames with a null buffer render nothing");
                if (zqp_render_s16(p, S16Buffer.data(), -1) >= 0 || zqp_render_s16(p, nullptr, 1) >= 0 ||
                    zqp_render_float(p, nullptr, 1) >= 0)
                    Broken("a negative count or a null buffer is refused");
                if (zqp_seek(p, NaN) == ZQP_OK || zqp_seek(p, -1.0) == ZQP_OK)
                    Broken("a NaN or negative seek is refused");
                zqp_set_output(p, 44100, 3);
                zqp_set_output(p, 100000, 2);
                zqp_mute(p, -1, 1);
                zqp_mute(p, 1000, 1);
                zqp_channel_state(p, 1000, nullptr, nullptr, nullptr, nullptr);
                zqp_error_message(static_cast<int>(b) - 128);
                break;
            case 19:
                if (checks < MaxChecks && loaded) {
                    ++checks;
                    CheckBlocks(p, module, moduleSize, b);
                }
                break;
            case 20:
                if (checks < MaxChecks && loaded) {
                    ++checks;
                    CheckSeek(p, module, moduleSize, b);
                }
                break;
            case 21:
                if (checks < MaxChecks && loaded) {
                    ++checks;
                    CheckFloatRange(p, module, moduleSize);
                }
                break;
            case 22: {
                // The duration of a song that comes back is a time it can seek to.
                const double d = zqp_duration(p);
                if (d >= 0.0 && zqp_seek(p, d) != ZQP_OK) Broken("a seek to the duration succeeds");
                zqp_time(p);
                break;
            }
            default: zqp_probe(module, std::min<size_t>(moduleSize, b * 32u)); break;
        }
    }
    zqp_destroy(p);
    return 0;
}
