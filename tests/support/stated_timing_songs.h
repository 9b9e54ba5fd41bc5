// One small song per format whose header states speed 5 and tempo 150 while
// its first row sets speed 2 (channel 1) and tempo 80 (channel 2): what a
// file states and what plays differ from the first row on. Each comes back
// unbuilt, so that a test can add samples, instruments and names first. A
// MOD states neither (6 and 125 hold until the first row).
#pragma once

#include <cstdint>

#include "tests/support/it_writer.h"
#include "tests/support/mod_writer.h"
#include "tests/support/s3m_writer.h"
#include "tests/support/vatm_writer.h"
#include "tests/support/xm_writer.h"

namespace zq::test {

inline constexpr uint8_t StatedSpeed = 5, StatedTempo = 150, RowSpeed = 2, RowTempo = 80;

inline ModWriter StatedTimingMod() {
    constexpr uint8_t SpeedOrTempo = 0xF;  // below 32 speed, from 32 tempo
    ModWriter w;
    w.SetCell(0, 1, 0, {0, 0, SpeedOrTempo, RowSpeed});
    w.SetCell(0, 1, 1, {0, 0, SpeedOrTempo, RowTempo});
    return w;
}

inline S3mWriter StatedTimingS3m() {
    S3mWriter w;
    w.Speed = StatedSpeed;
    w.Tempo = StatedTempo;
    constexpr uint8_t SetSpeed = 1, SetTempo = 20;  // A, T
    S3mEntry speed, tempo;
    speed.EffectParam = {SetSpeed, RowSpeed};
    tempo.Channel = 1;
    tempo.EffectParam = {SetTempo, RowTempo};
    w.Patterns = {PackS3mPattern({speed, tempo})};
    return w;
}

inline XmModuleDef StatedTimingXm() {
    XmModuleDef m;
    m.Speed = StatedSpeed;
    m.Bpm = StatedTempo;
    constexpr uint8_t SpeedOrTempo = 0xF;
    XmPattern p;
    p.Full({.Effect = SpeedOrTempo, .Param = RowSpeed}).Full({.Effect = SpeedOrTempo, .Param = RowTempo}).Empty(2 + 63 * 4);
    m.Patterns = {p};
    return m;
}

inline ItModule StatedTimingIt() {
    ItModule m;
    m.Speed = StatedSpeed;
    m.Tempo = StatedTempo;
    constexpr uint8_t CommandOnly = 0x08, SetSpeed = 1, SetTempo = 20;  // A, T
    ItPattern p;
    p.Packed = ItPacker()
                   .Mask(0, CommandOnly)
                   .Bytes({SetSpeed, RowSpeed})
                   .Mask(1, CommandOnly)
                   .Bytes({SetTempo, RowTempo})
                   .EndRow(64)
                   .Done();
    m.Patterns = {p};
    return m;
}

inline VatmModule StatedTimingVatm() {
    VatmModule m;
    m.Speed = StatedSpeed;
    m.Tempo = StatedTempo;
    m.ChannelCount = 2;
    m.Orders[0] = 0;
    constexpr uint8_t EffectAndParam = 0x30, LastCell = 0xFF, SpeedOrTempo = 1;  // A under the XM rules
    m.Patterns[0] =
        PackVatmPattern(64, {{0, {{.Flags = EffectAndParam, .Effect = SpeedOrTempo, .Param = RowSpeed}, {.Flags = LastCell}}},
                             {1, {{.Flags = EffectAndParam, .Effect = SpeedOrTempo, .Param = RowTempo}, {.Flags = LastCell}}}});
    return m;
}

}  // namespace zq::test
