// The internal effect numbering every loader converts into: 1..26 are the
// S3M/IT letters A..Z, 27..32 the MOD/XM commands without a letter of their own.
#pragma once

#include <cstdint>

namespace zq {

using TEffectCode = uint8_t;

enum EffectCode : TEffectCode {
    fxNone = 0,
    fxSetSpeed = 1,            // A
    fxPositionJump = 2,        // B
    fxPatternBreak = 3,        // C
    fxVolumeSlide = 4,         // D
    fxPortaDown = 5,           // E
    fxPortaUp = 6,             // F
    fxTonePorta = 7,           // G
    fxVibrato = 8,             // H
    fxTremor = 9,              // I
    fxArpeggio = 10,           // J
    fxVibratoVolSlide = 11,    // K
    fxTonePortaVolSlide = 12,  // L
    fxSetChannelVolume = 13,   // M
    fxChannelVolSlide = 14,    // N
    fxSampleOffset = 15,       // O
    fxPanningSlide = 16,       // P
    fxRetrigger = 17,          // Q
    fxTremolo = 18,            // R
    fxSpecial = 19,            // S
    fxSetTempo = 20,           // T
    fxFineVibrato = 21,        // U
    fxSetGlobalVolume = 22,    // V
    fxGlobalVolSlide = 23,     // W
    fxSetPanning = 24,         // X
    fxUnusedY = 25,            // Y: nothing at all
    fxFilter = 26,             // Z
    fxSetVolume = 27,
    fxExtended = 28,
    fxKeyOff = 29,
    fxSetEnvelopePos = 30,
    fxRetrigVolume = 31,
    fxExtraFinePorta = 32,
};

inline constexpr TEffectCode LastLetterEffect = fxFilter;
inline constexpr TEffectCode LastEffectCode = fxExtraFinePorta;

}  // namespace zq
