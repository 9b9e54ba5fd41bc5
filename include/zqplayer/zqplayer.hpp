// zqplayer.hpp: a thin, header-only C++20 wrapper over zqplayer.h. It adds
// ownership (the handle is freed with the object) and views (std::span,
// std::string_view); errors stay return values, so no exceptions are needed.
#ifndef ZQPLAYER_HPP
#define ZQPLAYER_HPP

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zqplayer.h"

namespace zqplayer {

// The English text of a result value.
inline std::string_view ErrorMessage(int error) { return zqp_error_message(error); }

// Forwards its calls to the C interface through one handle, which is the object's only data
// member, so settings, position and song data live behind H and move with it. It can be moved but
// not copied, since two owners would destroy the same handle twice. Check Valid() after
// construction, because the other methods pass H on without testing it. No locking is added here.
class Player {
public:
    // Owns a new handle; Valid() is false only when memory ran out.
    Player() : H(zqp_create()) {}
    ~Player() { zqp_destroy(H); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    // The source is left with a null handle, so only the new object destroys the player. The
    // moved-from object then reports Valid() as false.
    Player(Player&& other) noexcept : H(other.H) { other.H = nullptr; }
    Player& operator=(Player&& other) noexcept {
        // Without this test a self-move would destroy the handle and then set it to null, losing
        // the player.
        if (this != &other) {
            // The old handle must go before H is overwritten, since nothing else here refers to
            // it.
            zqp_destroy(H);
            H = other.H;
            other.H = nullptr;
        }
        return *this;
    }

    bool Valid() const { return H != nullptr; }
    zqp_player* Handle() const { return H; }

    // Loading: ZQP_OK or a negative error value.
    int Load(std::span<const std::byte> bytes) { return zqp_load_memory(H, bytes.data(), bytes.size()); }
    // Both overloads can pass size() as a byte count because their element types are one byte
    // wide.
    int Load(std::span<const unsigned char> bytes) { return zqp_load_memory(H, bytes.data(), bytes.size()); }
    int LoadFile(const std::string& path) { return zqp_load_file(H, path.c_str()); }
    bool HasSong() const { return zqp_has_song(H) != 0; }

    // Settings.
    int SetOutput(long rate, int channels) { return zqp_set_output(H, rate, channels); }
    int SetInterpolation(int mode) { return zqp_set_interpolation(H, mode); }
    int SetRamping(bool on) { return zqp_set_ramping(H, on ? 1 : 0); }
    int SetSeparation(int percent) { return zqp_set_separation(H, percent); }
    int SetExact() { return zqp_set_exact(H); }
    int SetRepeat(long count) { return zqp_set_repeat(H, count); }
    int SetSongMap(bool on) { return zqp_set_song_map(H, on ? 1 : 0); }

    int SetGain(double decibels) { return zqp_set_gain(H, decibels); }
    int SetTempoFactor(double factor) { return zqp_set_tempo_factor(H, factor); }
    int SetPitchFactor(double factor) { return zqp_set_pitch_factor(H, factor); }
    int QueueOrder(int order) { return zqp_queue_order(H, order); }

    // The settings as they stand.
    long OutputRate() const { return zqp_output_rate(H); }
    int OutputChannels() const { return zqp_output_channels(H); }
    int Interpolation() const { return zqp_interpolation(H); }
    // Only an exact 1 counts as on. A negative error value would also be non-zero, so comparing
    // with 1 makes it read as false.
    bool Ramping() const { return zqp_ramping(H) == 1; }
    int Separation() const { return zqp_separation(H); }
    bool Exact() const { return zqp_exact(H) == 1; }
    long Repeat() const { return zqp_repeat(H); }
    bool SongMap() const { return zqp_song_map(H) == 1; }
    double Gain() const { return zqp_gain(H); }
    double TempoFactor() const { return zqp_tempo_factor(H); }
    double PitchFactor() const { return zqp_pitch_factor(H); }
    int QueuedOrder() const { return zqp_queued_order(H); }

    // Renders as many whole frames as `out` holds in the handle's output
    // channels (interleaved); returns frames written or a negative error.
    long Render(std::span<short> out) { return zqp_render_s16(H, out.data(), FramesIn(out.size())); }
    // The span's size counts single values, neither bytes nor frames; FramesIn turns it into the
    // frame count the C call takes.
    long Render(std::span<float> out) { return zqp_render_float(H, out.data(), FramesIn(out.size())); }

    // Sub-songs.
    struct SubSongInfo {
        int FirstOrder = 0;
        double Duration = -1.0;
        int Speed = 0;
        int Tempo = 0;
    };
    int SubSongCount() const { return zqp_subsong_count(H); }
    int SubSong() const { return zqp_subsong(H); }
    int SelectSubSong(int subsong) { return zqp_select_subsong(H, subsong); }
    // The sub-song's facts, or nothing when there is no such sub-song.
    std::optional<SubSongInfo> SubSongAt(int subsong) const {
        SubSongInfo i;
        // The call fills the fields of i in place. Any status but ZQP_OK drops them, so a caller
        // sees either a complete answer or none, and not which error occurred.
        if (zqp_subsong_info(H, subsong, &i.FirstOrder, &i.Duration, &i.Speed, &i.Tempo) != ZQP_OK) return std::nullopt;
        return i;
    }

    // Time and position. Order .. Tempo and Channel describe the last frame
    // rendered (after a load or a seek, the next one), as zqp_order explains.
    double Duration() const { return zqp_duration(H); }
    double Time() const { return zqp_time(H); }
    int Order() const { return zqp_order(H); }
    int Pattern() const { return zqp_pattern(H); }
    int Row() const { return zqp_row(H); }
    int Speed() const { return zqp_speed(H); }
    int Tempo() const { return zqp_tempo(H); }
    int Seek(double seconds) { return zqp_seek(H, seconds); }
    int SeekOrder(int order, int row = 0) { return zqp_seek_order(H, order, row); }

    // Metadata.
    std::string_view Format() const { return zqp_format(H); }
    // The view does not own its characters; copy it into a std::string if the text must outlive
    // the library's buffer.
    std::string_view Title() const { return Text(zqp_title, H); }
    std::string_view Message() const { return Text(zqp_message, H); }
    int Channels() const { return zqp_channel_count(H); }
    int Orders() const { return zqp_order_count(H); }
    int Patterns() const { return zqp_pattern_count(H); }
    int OrderPattern(int order) const { return zqp_order_pattern(H, order); }
    int PatternRows(int pattern) const { return zqp_pattern_rows(H, pattern); }
    int SampleSlots() const { return zqp_sample_slots(H); }
    int Samples() const { return zqp_sample_count(H); }
    std::string_view SampleName(int sample) const { return SlotText(zqp_sample_name, sample); }
    int InstrumentSlots() const { return zqp_instrument_slots(H); }
    int Instruments() const { return zqp_instrument_count(H); }
    bool InstrumentPresent(int instrument) const { return zqp_instrument_present(H, instrument) != 0; }
    std::string_view InstrumentName(int instrument) const { return SlotText(zqp_instrument_name, instrument); }

    struct SampleInfo {
        long Length = 0, LoopStart = 0, LoopEnd = 0;
        int LoopKind = ZQP_LOOP_NONE, Bits = 8;
        bool Compressed = false;
    };
    // The sample's figures; ZQP_OK or an error.
    int Sample(int sample, SampleInfo& info) const {
        // The C call reports this flag through an int pointer, which cannot point at the bool in
        // SampleInfo. Starting at 0 makes Compressed false if the call returns without writing it.
        int compressed = 0;
        const int status = zqp_sample_info(H, sample, &info.Length, &info.LoopStart, &info.LoopEnd, &info.LoopKind,
                                           &info.Bits, &compressed);
        // This runs on failure too, so info.Compressed is overwritten whatever the status; check
        // the returned value before using info.
        info.Compressed = compressed != 0;
        return status;
    }

    // Live state and channel control.
    struct ChannelState {
        bool Sounding = false;
        int Note = 0, Instrument = 0;
        float Volume = 0.0f;
    };
    int Channel(int channel, ChannelState& state) const {
        int sounding = 0;
        const int status = zqp_channel_state(H, channel, &sounding, &state.Note, &state.Instrument, &state.Volume);
        // As in Sample, the flag is stored even when the call failed, and status tells whether the
        // state means anything.
        state.Sounding = sounding != 0;
        return status;
    }
    int Mute(int channel, bool muted) { return zqp_mute(H, channel, muted ? 1 : 0); }
    bool Muted(int channel) const { return zqp_muted(H, channel) == 1; }

private:
    // Whole frames that fit in a span of `values` entries. The division rounds down: 1001 values
    // at 2 channels give 500 frames, and the last value is not asked for. The channel count is
    // read anew on each call, so a change made through SetOutput is followed.
    long FramesIn(std::size_t values) const {
        const int channels = zqp_output_channels(H);
        // The test comes before the cast because zero would divide by zero and a negative count
        // would become a huge unsigned number. Both give 0 frames instead.
        return channels > 0 ? static_cast<long>(values / static_cast<std::size_t>(channels)) : 0;
    }
    // Shared by the getters that take only a handle. The length comes from the getter rather than
    // from a search for a terminator, so a zero byte inside the text does not cut it short.
    static std::string_view Text(const char* (*get)(const zqp_player*, std::size_t*), const zqp_player* h) {
        std::size_t length = 0;
        const char* text = get(h, &length);
        return text ? std::string_view(text, length) : std::string_view();
    }
    // The counterpart of Text for getters that also take a slot number. A null result becomes an
    // empty view, so callers cannot tell it from an empty name.
    std::string_view SlotText(const char* (*get)(const zqp_player*, int, std::size_t*), int slot) const {
        std::size_t length = 0;
        const char* text = get(H, slot, &length);
        return text ? std::string_view(text, length) : std::string_view();
    }

    // Owned by this object; null after a failed creation or after being moved from.
    zqp_player* H;
};

}  // namespace zqplayer

#endif  // ZQPLAYER_HPP
