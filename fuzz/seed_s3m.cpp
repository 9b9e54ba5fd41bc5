// Seed modules in the S3M format.
#include "fuzz/seed_modules.h"
#include "tests/support/s3m_writer.h"

namespace zq::seeds {

using namespace zq::test;

std::vector<uint8_t> S3m() {
    S3mWriter w;
    w.Title = "seed s3m";
    S3mSampleSpec s;
    s.Name = "loop";
    s.FileName = "LOOP.SMP";
    s.Flags = 1;
    s.LoopStart = 8;
    s.LoopEnd = 64;
    // Flipping the top bit recentres signed data on 0x80: 0 becomes 0x80 and -100 becomes 0x1C.
    for (const uint8_t b : Bytes8(64)) s.Data.push_back(static_cast<uint8_t>(b ^ 0x80));  // unsigned data
    w.Samples = {s};
    S3mEntry a;
    a.Row = 1;
    a.Channel = 0;
    // The note byte holds octave and semitone in its nibbles: 0x40 is a C, 0x52 below a D one
    // octave higher.
    a.NoteInstrument = {{0x40, 1}};
    a.Volume = 48;
    a.EffectParam = {{4, 0x0F}};
    S3mEntry b;
    b.Row = 3;
    b.Channel = 1;
    b.NoteInstrument = {{0x52, 1}};
    b.EffectParam = {{7, 0x20}};
    w.Patterns = {PackS3mPattern({a, b})};
    return w.Build();
}

}  // namespace zq::seeds
