// Handles and loading: the module's bytes are copied once into the handle,
// checked, and every player the handle needs (the one that mixes, the ones
// that measure the song, a fresh one after a backward seek) is built from
// that copy.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "api/guard.h"
#include "api/handle.h"
#include "player/audio_output.h"
#include "player/interpolation.h"
#include "player/load_driver.h"
#include "player/stream.h"

namespace zq::api {

namespace {

// What the library accepts as a module: a known signature, a 31-sample MOD
// tag, or a plausible 15-sample MOD. The player itself hands anything else
// to the MOD loader, which takes any bytes; a library must tell junk apart.
bool LooksLikeModule(TDatenStream& stream) {
    const bool ok = DetectFormat(stream) != mtMod || ModTagChannels(stream) != 0 || PlausibleMod15(stream);
    stream.Seek(0);
    return ok;
}

// The stream reads the handle's own copy in place (the bytes outlive it).
void FillStream(const std::vector<uint8_t>& bytes, TDatenStream& stream) {
    stream.Borrow(bytes.data(), static_cast<int32_t>(bytes.size()));
}

struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// How a stream's bytes arrive where it states no size (a pipe), and how the
// bytes grow where it holds more than it stated.
constexpr size_t ReadChunk = 65536;

// Reads a stream to its end straight into `bytes`, which starts at `stated`
// bytes (what the stream says it holds and one more, to see its end) and
// grows only for a stream that holds more. Reading stops one byte past the
// limit, so that a stream of unstated size is refused as surely as a large
// file. `read(to, room)` gives the bytes it put at `to` (at most `room`), 0
// at the end, or a negative number on an error.
template <typename TRead>
int ReadWhole(TRead read, size_t stated, std::vector<uint8_t>& bytes) {
    constexpr size_t Limit = static_cast<size_t>(ZQP_MAX_MODULE_BYTES);
    bytes.resize(std::min(stated, Limit + 1));
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) bytes.resize(std::min(have + ReadChunk, Limit + 1));
        const size_t room = bytes.size() - have;
        const long got = read(bytes.data() + have, room);
        if (got < 0 || static_cast<size_t>(got) > room) return ZQP_ERROR_CANNOT_READ;
        if (got == 0) break;
        have += static_cast<size_t>(got);
        if (have > Limit) return ZQP_ERROR_TOO_LARGE;
    }
    bytes.resize(have);
    return ZQP_OK;
}

}  // namespace

std::unique_ptr<TPlayerInstance> NewInstance(const zqp_player& h) {
    auto inst = std::make_unique<TPlayerInstance>();
    Player& p = inst->P;
    p.MixRate = h.Rate;
    // Settings the player cannot take (no memory for the quality mixer) fail
    // the load rather than play another sound than the one asked for.
    if (!SetPlaybackSettings(p, h.Settings)) throw std::bad_alloc();
    p.MutedChannels = h.Muted;
    TDatenStream stream;
    FillStream(h.Bytes, stream);
    OpenSong(p, h.Rate, h.Stereo, true, stream);
    if (!p.PlayState.SequencerOn) return nullptr;
    return inst;
}

int StartLive(zqp_player& h) {
    // Everything new is made before anything old is given up: when memory
    // runs out on the way, the handle keeps the song it had.
    auto live = NewInstance(h);
    if (!live) {
        h.Live.reset();
        h.Map = TSongMap{};
        return ZQP_ERROR_DAMAGED;
    }
    TTickLog ticks;
    ticks.Prepare(FramesPerBlock(h), h.Rate, live->P.PlayState.ChannelCount);
    // All the work that grows with the song's length happens here, once.
    TSongMap map;
    if (h.SongMapWanted)
        BuildSongMap(live->P, MaxPassFrames(h), map);
    else
        StartSongMap(live->P, map);

    h.Live = std::move(live);
    h.Map = std::move(map);
    h.Ticks = std::move(ticks);
    Player& p = h.Live->P;
    p.OnTick = &TTickLog::Record;
    p.OnTickContext = &h.Ticks;
    if (h.SubSong >= h.Map.SubSongs.size()) h.SubSong = 0;
    RewindHandle(h);
    if (!DesignMixing(h.Settings)) WarmKernelTables(h.Settings.Interpolation);
    return ZQP_OK;
}

int LoadBytes(zqp_player& h, std::vector<uint8_t>&& bytes) {
    h.HasSong = false;
    h.Live.reset();
    h.Map = TSongMap{};
    h.SubSong = 0;
    h.Bytes = std::move(bytes);
    if (h.Bytes.empty()) return ZQP_ERROR_NOT_A_MODULE;
    TDatenStream stream;
    FillStream(h.Bytes, stream);
    if (!LooksLikeModule(stream)) return ZQP_ERROR_NOT_A_MODULE;
    h.Format = DetectFormat(stream);
    if (const int status = StartLive(h); status != ZQP_OK) return status;
    h.HasSong = true;
    CollectNames(h);
    return ZQP_OK;
}

}  // namespace zq::api

using namespace zq;
using namespace zq::api;

extern "C" {

zqp_player* zqp_create(void) {
    // Default-initialised: the mixing blocks are left as they are (see handle.h).
    return Guarded<zqp_player*>(nullptr, [] { return new zqp_player; });
}

void zqp_destroy(zqp_player* player) { delete player; }

int zqp_load_memory(zqp_player* player, const void* data, size_t size) {
    if (player == nullptr || (data == nullptr && size > 0)) return ZQP_ERROR_INVALID_ARGUMENT;
    return Guarded(ZQP_ERROR_OUT_OF_MEMORY, [&] {
        player->HasSong = false;
        player->Live.reset();
        if (size > static_cast<size_t>(ZQP_MAX_MODULE_BYTES)) return ZQP_ERROR_TOO_LARGE;
        const auto* bytes = static_cast<const uint8_t*>(data);
        return LoadBytes(*player, size > 0 ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>());
    });
}

int zqp_load_file(zqp_player* player, const char* path) {
    if (player == nullptr || path == nullptr) return ZQP_ERROR_INVALID_ARGUMENT;
    return Guarded(ZQP_ERROR_OUT_OF_MEMORY, [&] {
        player->HasSong = false;
        player->Live.reset();
        std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path, "rb"));
        if (!file) return ZQP_ERROR_CANNOT_READ;
        // A directory opens on some systems; it is no module file.
        struct stat info {};
        if (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) return ZQP_ERROR_CANNOT_READ;
        if (S_ISREG(info.st_mode) && info.st_size > ZQP_MAX_MODULE_BYTES) return ZQP_ERROR_TOO_LARGE;
        std::FILE* f = file.get();
        std::vector<uint8_t> bytes;
        const int status = ReadWhole(
            [f](uint8_t* to, size_t room) -> long {
                const size_t got = std::fread(to, 1, room, f);
                return got == 0 && std::ferror(f) ? -1 : static_cast<long>(got);
            },
            S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) + 1 : ReadChunk, bytes);
        if (status != ZQP_OK) return status;
        return LoadBytes(*player, std::move(bytes));
    });
}

int zqp_probe(const void* data, size_t size) {
    if (data == nullptr && size > 0) return ZQP_ERROR_INVALID_ARGUMENT;
    return Guarded(ZQP_ERROR_OUT_OF_MEMORY, [&] {
        // Every signature and the old MOD's plausibility lie in the first
        // kilobytes: no more is read, whatever the caller hands over.
        constexpr size_t ProbeBytes = 4096;
        TDatenStream stream;
        stream.Borrow(static_cast<const uint8_t*>(data), static_cast<int32_t>(std::min(size, ProbeBytes)));
        if (size == 0 || !LooksLikeModule(stream)) return ZQP_ERROR_NOT_A_MODULE;
        switch (DetectFormat(stream)) {
            case mtS3m: return ZQP_FORMAT_S3M;
            case mtXm: return ZQP_FORMAT_XM;
            case mtIt: return ZQP_FORMAT_IT;
            case mtVatm: return ZQP_FORMAT_VATM;
            default: return ZQP_FORMAT_MOD;
        }
    });
}

int zqp_load_callbacks(zqp_player* player, zqp_read_fn read, zqp_seek_fn seek, zqp_tell_fn tell, void* user) {
    if (player == nullptr || read == nullptr || ((seek == nullptr) != (tell == nullptr)))
        return ZQP_ERROR_INVALID_ARGUMENT;
    return Guarded(ZQP_ERROR_OUT_OF_MEMORY, [&] {
        player->HasSong = false;
        player->Live.reset();
        // With seek and tell the size is known first, so that a module too
        // large is refused without reading it; the stream is put back.
        size_t stated = ReadChunk;
        if (seek != nullptr) {
            const long start = tell(user);
            if (start < 0 || seek(user, 0, SEEK_END) != 0) return ZQP_ERROR_CANNOT_READ;
            const long end = tell(user);
            if (end < 0 || seek(user, start, SEEK_SET) != 0) return ZQP_ERROR_CANNOT_READ;
            if (end - start > ZQP_MAX_MODULE_BYTES) return ZQP_ERROR_TOO_LARGE;
            stated = static_cast<size_t>(std::max(end - start, 0L)) + 1;
        }
        std::vector<uint8_t> bytes;
        const int status = ReadWhole(
            [read, user](uint8_t* to, size_t room) { return read(user, to, static_cast<long>(room)); }, stated, bytes);
        if (status != ZQP_OK) return status;
        return LoadBytes(*player, std::move(bytes));
    });
}

int zqp_has_song(const zqp_player* player) { return player != nullptr && player->HasSong ? 1 : 0; }

}  // extern "C"
