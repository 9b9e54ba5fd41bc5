// Seed modules in the IT (new and old instrument formats, and compressed samples) format.
#include "fuzz/seed_modules.h"
#include "tests/support/it_writer.h"

namespace zq::seeds {

using namespace zq::test;

std::vector<uint8_t> It(uint16_t version) {
    ItModule m;
    m.Version = version;
    m.Flags = 0x0D;  // stereo, instruments, linear slides
    ItSample s;
    s.Name = "plain";
    s.Flags = 0x01 | 0x10;  // data present, looped
    std::vector<int32_t> frames;
    for (const int8_t v : Wave8(64)) frames.push_back(v);
    s.Length = 64;
    s.LoopBegin = 8;
    s.LoopEnd = 64;
    s.Data = PlainData(frames, false);
    m.Samples = {s};
    ItInstrument ins = ItInstrument::OnSample(1);
    ins.Name = "inst";
    ins.FadeOut = 64;
    ins.Volume.Flags = 0x01;
    ins.Volume.NodeCount = 3;
    ins.Volume.Nodes = {{64, 0}, {32, 10}, {0, 40}};
    ins.OldNodes = {{0, 64}, {10, 32}, {40, 0}};
    m.Instruments = {ins};
    ItPattern p;
    p.Rows = 8;
    p.Packed = ItPacker().Mask(0, 0x0F).Bytes({60, 1, 48, 4, 0x0F}).Mask(1, 0x03).Bytes({72, 1}).EndRow(8).Done();
    m.Patterns = {p};
    return BuildIt(m);
}

std::vector<uint8_t> ItCompressed() { return zq::test::MakeCompressedItFixture(300, 200).File; }

}  // namespace zq::seeds
