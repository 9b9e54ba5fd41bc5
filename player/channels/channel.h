// The voice record. 256 of them: pattern channels first (0 .. ChannelCount - 1),
// then the virtual channels that carry background voices.
//
// Positions are biased 20.12 fixed point: frame n of a sample is (n + 256) << 12,
// so the start of a sample is 0x100000 and the mixer reads frame
// (SamplePos >> 12) - 256 relative to SampleData.
#pragma once

#include <array>
#include <cstdint>

namespace zq {

inline constexpr uint32_t PositionBias = 256;
inline constexpr uint32_t SampleStartPos = PositionBias << 12;  // 0x100000
inline constexpr uint16_t NoParentChannel = 0xFFFF;
inline constexpr int32_t FullFade = 65536;
inline constexpr int32_t NoFilterCutoff = 255;

// LoopMode as the mixer sees it.
inline constexpr uint8_t LoopModeNone = 0;
inline constexpr uint8_t LoopModeForward = 1;
inline constexpr uint8_t LoopModePingPongForward = 2;
inline constexpr uint8_t LoopModePingPongBackward = 3;

// Biased 20.12 position of a sample boundary from the song model.
constexpr uint32_t FramePos(uint32_t frame) { return (frame + PositionBias) << 12; }

struct TChannel {
    uint16_t ParentChannel = 0;
    uint16_t Note = 0;
    uint8_t Instrument = 0;
    uint8_t Sample = 0;
    uint8_t LoopMode = 0;
    uint8_t VolumeCmd = 0;
    uint8_t Effect = 0;
    uint8_t EffectParam = 0;
    uint8_t Volume = 0;
    uint8_t ActiveLoopType = 0;
    uint8_t VolEnvPoint = 0;
    uint8_t VolEnvNext = 0;
    uint8_t VolEnvLevel = 0;
    uint8_t PanEnvPoint = 0;
    uint8_t PanEnvNext = 0;
    uint32_t SamplePos = 0;
    uint32_t Increment = 0;
    uint32_t LoopEndPos = 0;
    uint32_t LoopStartPos = 0;
    uint32_t LoopLengthPos = 0;
    int64_t FadeVolume = 0;
    int64_t FadeStep = 0;
    int32_t Period = 0;
    int32_t Panning = 0;
    int32_t DefaultPanning = 0;
    const uint16_t* SampleData = nullptr;
    int32_t LeftVolume = 0;
    int32_t RightVolume = 0;
    int32_t ChannelVolume = 0;
    int32_t DefaultChannelVolume = 0;
    uint8_t VolEnvActive = 0;
    uint8_t PanEnvActive = 0;
    uint8_t VolEnvHeld = 0;
    uint8_t VolEnvSustain = 0;
    uint8_t PanEnvHeld = 0;
    uint8_t PanEnvSustain = 0;
    uint8_t Active = 0;
    uint8_t SustainLoopOn = 0;
    uint8_t SustainLoopApplied = 0;
    uint16_t VolEnvPos = 0;
    uint16_t PanEnvPos = 0;
    int8_t PanEnvLevel = 0;
    int8_t VolEnvStep = 0;
    int8_t PanEnvStep = 0;
    int32_t Resonance = 0;
    int32_t Cutoff = 0;
    int32_t FilterA0 = 0;
    int32_t FilterB1 = 0;
    int32_t FilterB2 = 0;
    int32_t FilterY1 = 0;
    int32_t FilterY2 = 0;
    uint8_t FilterOn = 0;
    uint8_t NewNoteAction = 0;
    uint8_t DuplicateCheckType = 0;
    uint8_t DuplicateCheckAction = 0;
};

using TChannelTable = std::array<TChannel, 256>;

// Cutoff 255 (none), resonance 0, filter history cleared, filter off.
void ResetChannelFilter(TChannel& channel);

// The voice stops where it is: inactive, silent, its position back at the
// sample's first frame. Used when a voice runs off its sample's end and when
// an effect moves it past the end.
void EndVoice(TChannel& channel);

}  // namespace zq
