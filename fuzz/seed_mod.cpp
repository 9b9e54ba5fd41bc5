// Seed modules in the MOD (31-sample tagged and 15-sample untagged) format.
#include "fuzz/seed_modules.h"
#include "tests/support/mod_writer.h"

namespace zq::seeds {

using namespace zq::test;

// Only the title and tag depend on the argument; samples, orders and cells are the same in both
// variants.
std::vector<uint8_t> Mod(bool tagged) {
    ModWriter w;
    w.Title = tagged ? "seed mod" : "seed mod15";
    w.Tag = tagged ? "M.K." : "";
    w.SongLength = 2;
    w.Orders[0] = 0;
    w.Orders[1] = 1;
    ModSampleSpec looped;
    looped.Name = "loop";
    // Lengths and loop points count 16-bit words: 32 words cover the 64 data bytes, and the loop
    // runs from byte 8 to byte 40.
    looped.LengthWords = 32;
    looped.Volume = 48;
    looped.LoopStartWords = 4;
    looped.LoopLengthWords = 16;
    looped.Data = Bytes8(64);
    ModSampleSpec plain;
    plain.Name = "plain";
    plain.LengthWords = 16;
    plain.Finetune = 12;
    plain.Data = Bytes8(32);
    w.Samples = {looped, plain};
    w.SetCell(0, 1, 0, {1, 428, 0xC, 0x30});
    w.SetCell(0, 2, 1, {2, 856, 0x3, 0x08});
    w.SetCell(0, 3, 2, {1, 214, 0xE, 0x91});
    w.SetCell(1, 1, 3, {2, 320, 0xF, 0x7D});
    // Position jump to order 0, which makes the song loop from here.
    w.SetCell(1, 2, 0, {0, 0, 0xB, 0x00});
    return w.Build();
}

}  // namespace zq::seeds
