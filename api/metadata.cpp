// What the loaded song holds: texts, counts, the order list, patterns,
// samples and instruments, read from the mixing player's song model (which
// playing never changes).
#include <array>
#include <string_view>

#include "api/handle.h"
#include "player/formats/loaders.h"
#include "player/sequencer.h"

namespace zq::api {

namespace {

// The gate for every read of the live player: a null handle, no loaded song and a missing player
// all give null, so callers test one pointer. The result points into the handle's current instance
// and must not be kept, since StartLive and each load replace it.
const Player* Song(const zqp_player* h) { return h != nullptr && h->HasSong && h->Live ? &h->Live->P : nullptr; }

// What the handle took from the song at load holds while the song is loaded,
// whichever player mixes it meanwhile.
bool Loaded(const zqp_player* h) { return h != nullptr && h->HasSong; }

// The zeros and blanks at the end of a stored name are the padding of its
// fixed-size field, not part of the name a person typed.
std::string Unpadded(const std::string& stored) {
    // Trims through a view and copies once at the end. The cast to unsigned char matters where
    // char is signed: an accented letter above 127 would otherwise be negative, count as below 33
    // and be cut off. Blanks inside a name stay.
    std::string_view name(stored);
    while (!name.empty() && static_cast<unsigned char>(name.back()) < 33) name.remove_suffix(1);
    return std::string(name);
}

// The pointer belongs to the handle's string and holds until CollectNames fills it again. The
// length is the string's own size, so a text with zeros inside is longer than strlen says.
const char* Text(const std::string& text, size_t* length) {
    if (length != nullptr) *length = text.size();
    return text.c_str();
}

const char* Empty(size_t* length) {
    if (length != nullptr) *length = 0;
    return "";
}

// Gives one past the last slot that passes, so it serves as an exclusive bound for indices. With
// only slots 0 and 4 filled the result is 5, and the gaps between count too; an empty table gives
// 0.
template <typename TTable, typename TPredicate>
int HighestSlot(const TTable& table, TPredicate has) {
    int slots = 0;
    for (size_t i = 0; i < table.size(); ++i)
        if (has(table[i])) slots = static_cast<int>(i) + 1;
    return slots;
}

bool HasData(const TSample& s) { return s.Length > 0; }

bool IsPresent(const TInstrument& i) { return i.Present != 0; }

}  // namespace

// Needs h.Live, so LoadBytes calls it only after StartLive has succeeded.
void CollectNames(zqp_player& h) {
    const Player& p = h.Live->P;
    h.Title = p.Song.SongTitle;
    h.Message = p.Song.SongMessage;
    // A song that states no used channels falls back to the player's own count. This number is
    // also the channel limit in zqp_channel_state and CellTrack.
    h.Channels = p.Song.UsedChannels != 0 ? p.Song.UsedChannels : p.PlayState.ChannelCount;
    h.SampleNames.clear();
    h.InstrumentNames.clear();
    // Empty slots get an entry as well, which keeps a name's index equal to its slot number.
    for (const TSample& s : p.Song.SampleTable) h.SampleNames.push_back(Unpadded(s.SampleName));
    for (const TInstrument& i : p.Song.InstrumentTable) h.InstrumentNames.push_back(Unpadded(i.InstrumentName));
}

}  // namespace zq::api

using namespace zq;
using namespace zq::api;

extern "C" {

const char* zqp_format(const zqp_player* player) {
    if (!Song(player)) return "";
    switch (player->Format) {
        case mtS3m: return "s3m";
        case mtXm: return "xm";
        case mtIt: return "it";
        case mtVatm: return "vatm";
        default: return "mod";
    }
}

const char* zqp_title(const zqp_player* player, size_t* length) {
    return Loaded(player) ? Text(player->Title, length) : Empty(length);
}

const char* zqp_message(const zqp_player* player, size_t* length) {
    return Loaded(player) ? Text(player->Message, length) : Empty(length);
}

int zqp_channel_count(const zqp_player* player) { return Loaded(player) ? player->Channels : 0; }

int zqp_order_count(const zqp_player* player) {
    const Player* p = Song(player);
    return p ? OrderPositions(*p) : 0;
}

int zqp_pattern_count(const zqp_player* player) {
    const Player* p = Song(player);
    if (!p) return 0;
    int n = 0;
    // Counts patterns that exist, not the highest number: with only 0 and 5 present the result is
    // 2, yet 5 is still a valid pattern to ask for.
    for (int pat = 0; pat < MaxPatterns; ++pat)
        if (p->Song.PatternPresent(pat)) ++n;
    return n;
}

int zqp_order_pattern(const zqp_player* player, int order) {
    const Player* p = Song(player);
    if (!p || order < 0 || order >= OrderPositions(*p)) return -1;
    // The entry is returned as stored, without a check that such a pattern exists;
    // zqp_pattern_rows gives 0 for one that does not.
    return p->Song.OrderList[static_cast<size_t>(order)];
}

int zqp_pattern_rows(const zqp_player* player, int pattern) {
    const Player* p = Song(player);
    if (!p || pattern < 0 || pattern >= MaxPatterns || !p->Song.PatternPresent(pattern)) return 0;
    return p->Song.PatternRows[static_cast<size_t>(pattern)];
}

int zqp_initial_speed(const zqp_player* player) {
    const Player* p = Song(player);
    return p ? p->Song.StatedSpeed : 0;
}

int zqp_initial_tempo(const zqp_player* player) {
    const Player* p = Song(player);
    return p ? p->Song.StatedTempo : 0;
}

int zqp_initial_global_volume(const zqp_player* player) {
    const Player* p = Song(player);
    return p ? p->StartState.GlobalVolume : 0;
}

int zqp_mixing_volume(const zqp_player* player) {
    const Player* p = Song(player);
    return p ? p->StartState.MixingVolume : 0;
}

int zqp_linear_slides(const zqp_player* player) {
    const Player* p = Song(player);
    return p && p->Song.LinearSlides != 0 ? 1 : 0;
}

int zqp_sample_slots(const zqp_player* player) {
    const Player* p = Song(player);
    return p ? HighestSlot(p->Song.SampleTable, HasData) : 0;
}

int zqp_sample_count(const zqp_player* player) {
    const Player* p = Song(player);
    if (!p) return 0;
    int n = 0;
    for (const TSample& s : p->Song.SampleTable)
        if (HasData(s)) ++n;
    return n;
}

const char* zqp_sample_name(const zqp_player* player, int sample, size_t* length) {
    const Player* p = Song(player);
    // A slot behind the last one with sample data gives null even if it has a name, and length is
    // then left untouched.
    if (!p || sample < 0 || sample >= zqp_sample_slots(player)) return nullptr;
    return Text(player->SampleNames[static_cast<size_t>(sample)], length);
}

int zqp_sample_info(const zqp_player* player, int sample, long* length, long* loop_start, long* loop_end,
                    int* loop_kind, int* bits, int* compressed) {
    const Player* p = Song(player);
    // A bad handle or negative index is reported before a missing song; the upper bound can only
    // be checked once there is one. No output is written unless the call succeeds.
    if (player == nullptr || sample < 0) return ZQP_ERROR_INVALID_ARGUMENT;
    if (!p) return ZQP_ERROR_NO_SONG;
    // An empty slot below the bound is accepted and reports a length that is not positive.
    if (sample >= zqp_sample_slots(player)) return ZQP_ERROR_INVALID_ARGUMENT;
    const TSample& s = p->Song.SampleTable[static_cast<size_t>(sample)];
    if (length) *length = static_cast<long>(s.Length);
    if (loop_start) *loop_start = static_cast<long>(s.LoopStart);
    if (loop_end) *loop_end = static_cast<long>(s.LoopEnd);
    if (loop_kind) *loop_kind = s.LoopType;
    if (bits) *bits = s.Is16Bit ? 16 : 8;
    if (compressed) *compressed = s.IsCompressed ? 1 : 0;
    return ZQP_OK;
}

int zqp_instrument_slots(const zqp_player* player) {
    const Player* p = Song(player);
    return p ? HighestSlot(p->Song.InstrumentTable, IsPresent) : 0;
}

int zqp_instrument_count(const zqp_player* player) {
    const Player* p = Song(player);
    if (!p) return 0;
    int n = 0;
    for (const TInstrument& ins : p->Song.InstrumentTable)
        if (IsPresent(ins)) ++n;
    return n;
}

int zqp_instrument_present(const zqp_player* player, int instrument) {
    const Player* p = Song(player);
    // Bounded by the table's size rather than the used slots, so any index, gaps included, can be
    // asked about and simply gives 0.
    if (!p || instrument < 0 || instrument >= MaxInstruments) return 0;
    return IsPresent(p->Song.InstrumentTable[static_cast<size_t>(instrument)]) ? 1 : 0;
}

const char* zqp_instrument_name(const zqp_player* player, int instrument, size_t* length) {
    const Player* p = Song(player);
    if (!p || instrument < 0 || instrument >= zqp_instrument_slots(player)) return nullptr;
    return Text(player->InstrumentNames[static_cast<size_t>(instrument)], length);
}

}  // extern "C"
