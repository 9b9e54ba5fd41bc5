// Entry points of the five format loaders and what they write into.
#pragma once

#include <cstdint>

#include "player/channels/channel.h"
#include "player/formats/song.h"
#include "player/stream.h"

namespace zq {

// ModuleType: the format a song was read from (VATM songs name the rules they play by).
enum ModuleKind : uint8_t { mtMod = 0, mtS3m = 1, mtXm = 2, mtIt = 3, mtVatm = 4 };

// Everything a loader may write: the song model, the song globals of the play
// state, the channels' DefaultPanning / DefaultChannelVolume, and (VATM only)
// the module type and stereo separation.
struct TLoadTarget {
    TSong& Song;
    TSongGlobals& Globals;
    TChannelTable& Channels;
    uint8_t& ModuleType;
    int32_t& Separation;
};

bool LoadXm(TDatenStream& stream, TLoadTarget& target);
bool LoadMod(TDatenStream& stream, TLoadTarget& target);
bool LoadS3m(TDatenStream& stream, TLoadTarget& target);
bool LoadIt(TDatenStream& stream, TLoadTarget& target);
bool LoadVatm(TDatenStream& stream, TLoadTarget& target);

// For hosts that refuse data no loader recognises (the MOD loader takes any
// bytes): the channel count of a 31-sample MOD's tag at offset 1080 (0 when
// there is none), and whether the untagged 15-sample layout holds together
// (song length 1..128, every order entry below 128, every sample volume at
// most 64, the file long enough for the patterns its order list names).
uint8_t ModTagChannels(TDatenStream& stream);
bool PlausibleMod15(TDatenStream& stream);

}  // namespace zq
