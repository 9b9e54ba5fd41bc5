// The player's one state record: the song globals, the sequencer's clock and
// position, the output mode and every per-channel memory of row processing and
// the effects. It is plain data so that the snapshot taken after a load
// (StartState = PlayState) is a single block copy.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "player/formats/song.h"

namespace zq {

template <typename T>
using PerChannel = std::array<T, 256>;

struct TPlayState : TSongGlobals {
    // Sequencer.
    bool JumpPending = false;
    bool SequencerOn = false;
    uint8_t TickCounter = 0;
    uint8_t CurrentPattern = 0;
    uint8_t CurrentOrder = 0;
    uint8_t JumpOrder = 0;
    uint8_t JumpPattern = 0;
    uint32_t FramesSinceTick = 0;  // 32 bits: at tempos below 27 a tick is longer than 65,535 frames
    uint16_t CurrentRow = 0;
    uint16_t JumpRow = 0;
    uint32_t TickBoundary = 0;
    uint32_t TickConsumed = 0;
    uint32_t SamplesPerTick = 0;
    uint8_t PatternDelay = 0;
    uint8_t PatternLoopJump = 0;
    uint8_t PositionJumped = 0;

    // Output.
    uint8_t OutputMode = 0;  // 1 8-bit mono, 2 8-bit stereo, 3 16-bit mono, 4 16-bit stereo

    // Row processing and effect memories, one entry per channel.
    PerChannel<uint16_t> LastInstrument{};
    PerChannel<uint16_t> PortaSpeed{};
    PerChannel<uint16_t> PortaTarget{};
    PerChannel<uint16_t> VibratoParam{};
    PerChannel<uint16_t> VibratoDepth{};
    PerChannel<uint16_t> VibratoSpeed{};
    PerChannel<uint16_t> TremoloParam{};
    PerChannel<uint16_t> TremoloDepth{};
    PerChannel<uint16_t> TremoloSpeed{};
    PerChannel<uint16_t> PrevEffect{};
    PerChannel<uint16_t> BasePeriod{};
    PerChannel<uint16_t> BaseVolume{};
    PerChannel<uint16_t> GlidePeriod{};
    PerChannel<uint16_t> PanSlideMemory{};
    PerChannel<uint8_t> VibratoPos{};
    PerChannel<uint8_t> VibratoHalf{};
    PerChannel<uint8_t> TremoloPos{};
    PerChannel<uint8_t> TremoloHalf{};
    PerChannel<uint8_t> VolSlideMemory{};
    PerChannel<uint8_t> ChanVolSlideMemory{};
    PerChannel<uint8_t> PortaMemory{};
    PerChannel<uint8_t> RetrigMemory{};
    PerChannel<uint8_t> VolColPanRightMemory{};
    PerChannel<uint8_t> VolColPanLeftMemory{};
    PerChannel<uint8_t> GlobalVolSlideMemory{};
    PerChannel<uint8_t> PatternLoopCount{};
    PerChannel<uint8_t> PatternLoopRow{};
    PerChannel<uint8_t> PrevVolumeCmd{};
    PerChannel<uint8_t> VibratoWave{};
    PerChannel<uint8_t> TremoloWave{};
    PerChannel<uint8_t> Glissando{};
    PerChannel<uint8_t> NoteDelayActive{};
    PerChannel<uint8_t> TempoSlideMemory{};  // IT: the last T0x/T1x, which T00 and T10 repeat
};

static_assert(std::is_trivially_copyable_v<TPlayState>, "the snapshot is a block copy");

}  // namespace zq
