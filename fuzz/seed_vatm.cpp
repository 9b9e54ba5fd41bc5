// Seed modules in the VATM format.
#include "fuzz/seed_modules.h"
#include "tests/support/vatm_writer.h"

namespace zq::seeds {

using namespace zq::test;

std::vector<uint8_t> Vatm() {
    VatmModule m;
    m.Title = "seed vatm";
    m.ChannelCount = 2;
    m.OrderCount = 1;
    m.Orders[0] = 0;
    m.SampleCount = 2;
    m.InstrumentCount = 1;
    VatmSampleHeader h;
    h.Name = "loop";
    h.Length = 32;
    h.LoopStart = 4;
    // The loop reaches the end of the sample, so Length, LoopEnd and the 32 data bytes stored
    // below must change together.
    h.LoopEnd = 32;
    h.LoopType = 1;
    m.Samples[1] = h;
    m.SampleData[1] = Bytes8(32);
    VatmInstrument ins;
    ins.Name = "inst";
    ins.NoteMap.fill(255);
    // Each entry names sample 1, the slot filled above, so whichever note a cell plays finds data.
    ins.SampleMap.fill(1);
    m.Instruments[1] = ins;
    VatmCell cell;
    cell.Flags = 0xFF;
    cell.Instrument = 1;
    cell.Note = 49;
    cell.RawNote = 49;
    cell.Volume = 0x30;
    cell.Effect = 4;
    cell.Param = 0x0F;
    // The same cell serves both entries.
    m.Patterns[0] = PackVatmPattern(4, {{0, {cell}}, {1, {cell}}});
    return WriteVatm(m);
}

}  // namespace zq::seeds
