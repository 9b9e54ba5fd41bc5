// Seed modules in the XM format.
#include "fuzz/seed_modules.h"
#include "tests/support/xm_writer.h"

namespace zq::seeds {

using namespace zq::test;

std::vector<uint8_t> Xm() {
    XmModuleDef m;
    m.Title = "seed xm";
    m.SongLength = 2;
    m.Orders[0] = 0;
    m.Orders[1] = 0;
    XmPattern p;
    p.Rows = 8;
    // Four channels of 8 rows make 32 cells: three are written out and Empty fills the other 29,
    // so added cells must lower that count. Mask 0x03 stores only note and instrument, 0x18 only
    // effect and parameter.
    p.Full({49, 1, 0x40, 0x0A, 0x0F}).Packed(0x03, {61, 1, 0, 0, 0}).Packed(0x18, {0, 0, 0, 0x04, 0x44}).Empty(4 * 8 - 3);
    m.Patterns = {p};
    XmInstrumentDef ins;
    ins.Name = "lead";
    for (size_t i = 48; i < ins.SampleNumbers.size(); ++i) ins.SampleNumbers[i] = 1;
    ins.VolEnv[0] = {0, 64};
    ins.VolEnv[1] = {10, 32};
    ins.VolEnv[2] = {30, 0};
    // Counts the nodes set above; the sustain index 1 is the node {10, 32}.
    ins.VolPoints = 3;
    ins.VolSustain = 1;
    ins.VolType = 0x03;
    ins.PanEnv[0] = {0, 32};
    ins.PanEnv[1] = {20, 60};
    ins.PanPoints = 2;
    ins.PanType = 0x01;
    ins.FadeOut = 512;
    XmSampleDef s8;
    s8.Name = "eight";
    s8.Data = Delta8(Wave8(64));
    s8.Type = 0x01;
    s8.LoopStart = 16;
    s8.LoopLength = 32;
    XmSampleDef s16;
    s16.Name = "sixteen";
    s16.Data = Delta16(Wave16(48));
    s16.Type = 0x12;
    s16.LoopStart = 16;
    // Loop points are in bytes even for 16-bit data: this loop ends at byte 80 of the 96 that 48
    // frames take.
    s16.LoopLength = 64;
    s16.RelativeNote = -12;
    ins.Samples = {s8, s16};
    m.Instruments = {ins};
    return BuildXm(m);
}

}  // namespace zq::seeds
