// The composer of the intro's tune: synthesizes every sample, builds the
// instruments and writes the patterns of "Zolquenttro" as an XM file.
//
// Usage: zq_compose OUTPUT.xm
//
// Everything is deterministic (the noise comes from a fixed-seed generator of
// this file), so a rebuild writes the committed track/zolquenttro.xm byte for
// byte. The file keeps to the plain FastTracker 2 0x0104 layout: a 276-byte
// header block, 9-byte pattern headers, instrument headers of 29 + 214 bytes
// and 40-byte sample headers, 8-bit delta-coded sample data.
//
// The music: A minor at 128 BPM, speed 6, four bars of sixteenth-note rows per
// pattern. Two chord progressions (Am-F-C-G and F-G-Am-E), an intro that
// builds up, A and B sections with a call-and-answer lead and its echo, a
// breakdown and a build, and a last pattern whose final bar matches the
// intro's so that the jump back to the first A section continues the groove.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The file's size: the intro carries the tune as a block of this many bytes,
// so the snare's tail absorbs whatever the patterns leave over.
constexpr size_t TargetFileSize = 26106;

constexpr int ChannelCount = 12;
constexpr int RowsPerPattern = 64;
constexpr int RowsPerBar = 16;
constexpr uint8_t InitialSpeed = 6;
constexpr uint8_t InitialTempo = 128;
constexpr uint8_t LoopOrder = 2;  // the first A section: where the song comes back to

// XM note bytes and commands (the file's own numbering).
constexpr uint8_t KeyOff = 97;
constexpr uint8_t FxArpeggio = 0x0;
constexpr uint8_t FxPortaUp = 0x1;
constexpr uint8_t FxTonePorta = 0x3;
constexpr uint8_t FxVibrato = 0x4;
constexpr uint8_t FxSetPanning = 0x8;
constexpr uint8_t FxVolumeSlide = 0xA;
constexpr uint8_t FxPositionJump = 0xB;
constexpr uint8_t FxExtended = 0xE;
constexpr uint8_t FxPanningSlide = 0x19;  // P
constexpr uint8_t ExtNoteCut = 0xC0;
constexpr uint8_t ExtNoteDelay = 0xD0;
constexpr uint8_t VolSet = 0x10;      // + volume 0..64
constexpr uint8_t VolSlideUp = 0x70;  // + amount per later tick

// Channels.
enum Channel : int {
    chKick, chSnare, chHat, chOpenHat, chBass, chPad1, chPad2, chPad3, chLead, chEcho, chArp, chExtra
};

// Instruments (1-based, as the pattern cells name them).
enum Instrument : uint8_t {
    inKick = 1, inSnare, inHat, inOpenHat, inBass, inPad, inLead, inPluck, InstrumentCount = inPluck
};

// ---------------------------------------------------------------------------
// A small fixed-seed generator for the noise of the drums.
class TNoise {
public:
    double Next() {  // uniform in -1 .. 1
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return static_cast<double>(State) / 2147483648.0 - 1.0;
    }

private:
    uint32_t State = 0x5EED1995u;
};

// ---------------------------------------------------------------------------
// Samples. Each is synthesized as floating point, normalized and stored as
// signed 8-bit. A sample tuned with relative note R and played at C-4 runs at
// 8363 × 2^(R/12) frames per second; the melodic ones hold whole cycles of
// 32 or 64 frames so that C-4 sounds as a C.

constexpr double BaseRate = 8363.0;
constexpr double Pi = std::numbers::pi;

double RateFor(int relativeNote) { return BaseRate * std::pow(2.0, relativeNote / 12.0); }

struct TSampleDef {
    std::string Name;
    std::vector<int8_t> Data;
    uint32_t LoopStart = 0;
    uint32_t LoopLength = 0;  // 0 = no loop
    uint8_t Volume = 64;
    int8_t RelativeNote = 0;
};

std::vector<int8_t> Quantize(const std::vector<double>& wave, double peak = 120.0) {
    double top = 1e-9;
    for (double v : wave) top = std::max(top, std::fabs(v));
    std::vector<int8_t> out;
    out.reserve(wave.size());
    for (double v : wave) out.push_back(static_cast<int8_t>(std::lround(v / top * peak)));
    return out;
}

// Kick: a sine falling from about 180 Hz to 50 Hz with a short click, driven
// a little into saturation for punch.
TSampleDef MakeKick() {
    const double rate = RateFor(0);
    std::vector<double> w(1800);
    double phase = 0.0;
    TNoise noise;
    for (size_t i = 0; i < w.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double f = 48.0 + 135.0 * std::exp(-t / 0.028);
        phase += 2.0 * Pi * f / rate;
        const double body = std::sin(phase) * std::exp(-t / 0.11);
        const double click = noise.Next() * std::exp(-t / 0.0025) * 0.5;
        w[i] = std::tanh(2.2 * (body + click));
    }
    // Fade the last few milliseconds so the end is silent.
    for (size_t i = 0; i < 120; ++i) w[w.size() - 1 - i] *= static_cast<double>(i) / 120.0;
    return {"Kick", Quantize(w), 0, 0, 64, 0};
}

// Snare: a short tone at 185 Hz and a band of noise with a longer tail. The
// tail's length is what lands the file on its size.
TSampleDef MakeSnare(size_t length) {
    const int rel = 7;
    const double rate = RateFor(rel);
    std::vector<double> w(length);
    TNoise noise;
    double low = 0.0, phase = 0.0;
    for (size_t i = 0; i < w.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * Pi * (185.0 + 60.0 * std::exp(-t / 0.01)) / rate;
        const double tone = std::sin(phase) * std::exp(-t / 0.035);
        const double n = noise.Next();
        low += 0.25 * (n - low);            // take the hiss off the top a little
        const double band = n - 0.6 * low;  // and the rumble off the bottom
        w[i] = 0.8 * tone + band * (0.9 * std::exp(-t / 0.05) + 0.12 * std::exp(-t / 0.2));
    }
    const size_t fade = std::min<size_t>(200, w.size());
    for (size_t i = 0; i < fade; ++i) w[w.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
    return {"Snare", Quantize(w), 0, 0, 64, static_cast<int8_t>(rel)};
}

// Hi-hats: a looped block of high-passed noise; the instrument's envelope
// decides how long it rings.
TSampleDef MakeHat(const char* name, size_t length, uint32_t skip) {
    const int rel = 19;
    TNoise noise;
    for (uint32_t i = 0; i < skip; ++i) noise.Next();
    std::vector<double> w(length);
    double low1 = 0.0, low2 = 0.0;
    for (double& v : w) {
        const double n = noise.Next();
        low1 += 0.35 * (n - low1);
        low2 += 0.35 * (low1 - low2);
        v = n - low2;
    }
    return {name, Quantize(w, 110.0), 0, static_cast<uint32_t>(length), 64, static_cast<int8_t>(rel)};
}

// Additive helper: a band-limited wave of `period` frames from its harmonics.
double Harmonics(double cyclePos, int count, const auto& amplitude) {
    double v = 0.0;
    for (int k = 1; k <= count; ++k) v += amplitude(k) * std::sin(2.0 * Pi * k * cyclePos);
    return v;
}

// Bass: one cycle of 64 frames, a saw with a square's hollow body, rounded off.
TSampleDef MakeBass() {
    constexpr int period = 64;
    std::vector<double> w(period);
    for (int i = 0; i < period; ++i) {
        const double x = static_cast<double>(i) / period;
        w[static_cast<size_t>(i)] = Harmonics(x, 24, [](int k) {
            const double saw = 1.0 / k;
            const double square = (k % 2 == 1) ? 0.7 / k : 0.0;
            return (saw + square) / (1.0 + std::pow(k / 7.0, 2.0));
        });
    }
    return {"Bass", Quantize(w), 0, period, 64, 12};
}

// Pad: three soft saws over a 2048-frame loop holding 64, 65 and 63 cycles of
// 32 frames, so the chorus beats and the loop closes without a seam.
TSampleDef MakePad() {
    constexpr int length = 2048;
    std::vector<double> w(length);
    const auto soft = [](int k) { return 1.0 / k / (1.0 + std::pow(k / 4.0, 2.0)); };
    for (int i = 0; i < length; ++i) {
        const double x = static_cast<double>(i) / length;
        w[static_cast<size_t>(i)] = Harmonics(x * 64.0, 15, soft) + 0.8 * Harmonics(x * 65.0 + 0.3, 15, soft) +
                                    0.6 * Harmonics(x * 63.0 + 0.7, 15, soft);
    }
    return {"Pad", Quantize(w), 0, length, 64, 0};
}

// Lead: a pulse of 64 frames whose width swings slowly across a 16-cycle loop.
TSampleDef MakeLead() {
    constexpr int period = 64;
    constexpr int length = period * 16;
    std::vector<double> w(length);
    for (int i = 0; i < length; ++i) {
        const double t = static_cast<double>(i);
        const double duty = 0.33 + 0.12 * std::cos(2.0 * Pi * t / length);
        const double x = t / period;
        double v = 0.0;
        for (int k = 1; k <= 24; ++k) {
            const double a = 2.0 / (k * Pi) * std::sin(k * Pi * duty) / (1.0 + std::pow(k / 10.0, 2.0));
            v += a * std::cos(2.0 * Pi * k * (x - duty / 2.0));
        }
        w[static_cast<size_t>(i)] = v + 0.25 * Harmonics(x, 12, [](int k) { return 1.0 / k; });
    }
    return {"Lead", Quantize(w), 0, length, 64, 12};
}

// Pluck: one cycle of 64 frames, square-ish with a little second harmonic.
TSampleDef MakePluck() {
    constexpr int period = 64;
    std::vector<double> w(period);
    for (int i = 0; i < period; ++i) {
        const double x = static_cast<double>(i) / period;
        w[static_cast<size_t>(i)] = Harmonics(x, 20, [](int k) {
            const double a = (k % 2 == 1) ? 1.0 / k : (k == 2 ? 0.3 : 0.0);
            return a / (1.0 + std::pow(k / 9.0, 2.0));
        });
    }
    return {"Pluck", Quantize(w), 0, period, 64, 12};
}

// ---------------------------------------------------------------------------
// Instruments: one sample each, with a volume envelope and a fade-out.

struct TEnvPoint {
    uint16_t Tick;
    uint16_t Value;
};

struct TInstrumentDef {
    std::string Name;
    TSampleDef Sample;
    std::vector<TEnvPoint> Envelope;
    int SustainPoint = -1;  // -1 = none
    uint16_t FadeOut = 0;
};

std::vector<TInstrumentDef> MakeInstruments(size_t snareLength) {
    std::vector<TInstrumentDef> list;
    list.push_back({"Kick", MakeKick(), {{0, 64}, {6, 58}, {16, 34}, {34, 10}, {60, 0}}, -1, 2048});
    list.back().Sample.Volume = 60;
    list.push_back({"Snare", MakeSnare(snareLength), {{0, 64}, {5, 46}, {16, 20}, {40, 6}, {64, 0}}, -1, 2048});
    list.back().Sample.Volume = 56;
    list.push_back({"Closed hat", MakeHat("Closed hat", 1024, 0), {{0, 64}, {2, 36}, {5, 12}, {10, 0}}, -1, 4096});
    list.back().Sample.Volume = 34;
    list.push_back({"Open hat", MakeHat("Open hat", 768, 9001), {{0, 64}, {4, 44}, {14, 20}, {34, 6}, {60, 0}}, -1, 1024});
    list.back().Sample.Volume = 32;
    list.push_back({"Bass", MakeBass(), {{0, 64}, {3, 56}, {14, 40}, {30, 0}}, 2, 2048});
    list.back().Sample.Volume = 56;
    list.push_back({"Pad", MakePad(), {{0, 34}, {8, 56}, {26, 48}, {100, 0}}, 2, 320});
    list.back().Sample.Volume = 44;
    list.push_back({"Lead", MakeLead(), {{0, 58}, {3, 64}, {12, 50}, {44, 0}}, 2, 1024});
    list.back().Sample.Volume = 46;
    list.push_back({"Pluck", MakePluck(), {{0, 64}, {4, 34}, {14, 14}, {32, 0}}, -1, 1536});
    list.back().Sample.Volume = 38;
    return list;
}

// ---------------------------------------------------------------------------
// Patterns.

struct TCell {
    uint8_t Note = 0;
    uint8_t Instrument = 0;
    uint8_t Volume = 0;
    uint8_t Effect = 0;
    uint8_t Param = 0;
};

struct TPattern {
    std::array<std::array<TCell, ChannelCount>, RowsPerPattern> Rows{};
    TCell& At(int row, int channel) {
        return Rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(channel));
    }
};

// "A-4", "G#3" or the short forms "A4", "G#3" → XM note byte (C-0 = 1).
uint8_t Note(std::string_view name) {
    static constexpr std::array<int, 7> Semis = {9, 11, 0, 2, 4, 5, 7};  // A..G
    if (name.empty() || name[0] < 'A' || name[0] > 'G') {
        std::fprintf(stderr, "bad note name '%.*s'\n", static_cast<int>(name.size()), name.data());
        std::exit(2);
    }
    int semi = Semis[static_cast<size_t>(name[0] - 'A')];
    size_t i = 1;
    if (i < name.size() && name[i] == '#') {
        ++semi;
        ++i;
    } else if (i < name.size() && name[i] == '-') {
        ++i;
    }
    const int octave = (i < name.size()) ? name[i] - '0' : 4;
    return static_cast<uint8_t>(octave * 12 + semi + 1);
}

uint8_t Transpose(uint8_t note, int semitones) { return static_cast<uint8_t>(note + semitones); }

void Put(TPattern& p, int row, int ch, uint8_t note, uint8_t inst, int volume = -1) {
    if (row < 0 || row >= RowsPerPattern) return;
    TCell& c = p.At(row, ch);
    c.Note = note;
    c.Instrument = inst;
    if (volume >= 0) c.Volume = static_cast<uint8_t>(VolSet + std::min(volume, 64));
}

void Fx(TPattern& p, int row, int ch, uint8_t effect, uint8_t param) {
    if (row < 0 || row >= RowsPerPattern) return;
    TCell& c = p.At(row, ch);
    c.Effect = effect;
    c.Param = param;
}

struct TChord {
    const char* Bass;
    std::array<const char*, 3> Pad;
    const char* ArpRoot;
    uint8_t ArpParam;  // semitones above the root: minor 0x37, major 0x47
};

const TChord Am{"A-2", {"A-3", "C-4", "E-4"}, "A-4", 0x37};
const TChord F{"F-2", {"A-3", "C-4", "F-4"}, "F-4", 0x47};
const TChord C{"C-3", {"G-3", "C-4", "E-4"}, "C-5", 0x47};
const TChord G{"G-2", {"G-3", "B-3", "D-4"}, "G-4", 0x47};
const TChord E{"E-2", {"G#3", "B-3", "E-4"}, "E-4", 0x47};

using TProgression = std::array<const TChord*, 4>;
const TProgression ProgA{&Am, &F, &C, &G};
const TProgression ProgB{&F, &G, &Am, &E};

// --- Drums -----------------------------------------------------------------

enum class Groove { None, HatsOnly, FourFloor, Main, Broken, Build, Breakdown };

void ClosedHat(TPattern& p, int row, int volume) { Put(p, row, chHat, Note("C-4"), inHat, volume); }
void OpenHat(TPattern& p, int row, int volume) { Put(p, row, chOpenHat, Note("C-4"), inOpenHat, volume); }
void Crash(TPattern& p, int row) { Put(p, row, chOpenHat, Note("F-3"), inOpenHat, 64); }
void Kick(TPattern& p, int row, int volume = -1) { Put(p, row, chKick, Note("C-4"), inKick, volume); }
void Snare(TPattern& p, int row, int volume = -1) { Put(p, row, chSnare, Note("C-4"), inSnare, volume); }

// The fill that ends the intro and the song: a snare run that swells into
// the downbeat of the first A section.
void SnareRun(TPattern& p, int fromRow) {
    for (int r = fromRow; r < RowsPerPattern; ++r) Snare(p, r, 22 + (r - fromRow) * 42 / (RowsPerPattern - 1 - fromRow));
}

void Drums(TPattern& p, Groove groove, int fillFromRow = RowsPerPattern) {
    for (int bar = 0; bar < 4; ++bar) {
        const int b = bar * RowsPerBar;
        for (int s = 0; s < RowsPerBar; ++s) {
            const int r = b + s;
            if (r >= fillFromRow) break;
            switch (groove) {
            case Groove::None:
                break;
            case Groove::HatsOnly:
                if (bar >= 2 && s % 2 == 0) ClosedHat(p, r, (s % 4 == 2) ? 40 : 24);
                break;
            case Groove::FourFloor:
                if (s % 4 == 0) Kick(p, r);
                if (s % 4 == 2) OpenHat(p, r, 36);
                if (s % 4 == 0) ClosedHat(p, r, 26);
                break;
            case Groove::Main:
                if (s % 4 == 0) Kick(p, r);
                if (s == 14 && bar % 2 == 1) Kick(p, r, 40);
                if (s == 4 || s == 12) Snare(p, r);
                if (s == 4 + 3 && bar % 2 == 1) Snare(p, r, 18);  // ghost note
                if (s % 4 == 2) {
                    if (s == 14 && bar % 2 == 1) OpenHat(p, r, 50);
                    else ClosedHat(p, r, 48);
                } else {
                    ClosedHat(p, r, s % 2 == 0 ? 30 : 16);
                }
                break;
            case Groove::Broken:
                if (s == 0 || s == 6 || s == 10) Kick(p, r);
                if (s == 4 || s == 12) Snare(p, r);
                if (s % 2 == 0) ClosedHat(p, r, s % 4 == 2 ? 44 : 28);
                if (s == 14) OpenHat(p, r, 44);
                break;
            case Groove::Build:
                if (s % 4 == 0) Kick(p, r);
                if (bar < 2 && (s == 4 || s == 12)) Snare(p, r);
                if (bar == 2 && s % 2 == 0) Snare(p, r, 26 + s * 2);
                if (bar == 3) Snare(p, r, 30 + s * 2);
                if (s % 2 == 0) ClosedHat(p, r, 20 + bar * 6);
                break;
            case Groove::Breakdown:
                if (s % 4 == 2) ClosedHat(p, r, 20);
                if (s == 12) Snare(p, r, 14);
                break;
            }
        }
    }
}

// --- Bass ------------------------------------------------------------------

enum class BassStyle { None, Quarters, Drive, Slide, Long };

void Bass(TPattern& p, const TProgression& prog, BassStyle style) {
    for (int bar = 0; bar < 4; ++bar) {
        const int b = bar * RowsPerBar;
        const uint8_t root = Note(prog[static_cast<size_t>(bar)]->Bass);
        const uint8_t octave = Transpose(root, 12);
        const uint8_t fifth = Transpose(root, 7);
        switch (style) {
        case BassStyle::None:
            break;
        case BassStyle::Quarters:
            for (int s = 0; s < RowsPerBar; s += 4) Put(p, b + s, chBass, root, inBass);
            break;
        case BassStyle::Drive: {
            // R . R O . . R . R . R O . . 5 .
            const std::array<std::pair<int, uint8_t>, 8> hits{
                {{0, root}, {2, root}, {3, octave}, {6, root}, {8, root}, {10, root}, {11, octave}, {14, fifth}}};
            for (const auto& [s, n] : hits) Put(p, b + s, chBass, n, inBass);
            break;
        }
        case BassStyle::Slide: {
            // The same drive, with the octave jumps glided into.
            const std::array<std::pair<int, uint8_t>, 6> hits{
                {{0, root}, {2, root}, {6, root}, {8, root}, {10, root}, {14, fifth}}};
            for (const auto& [s, n] : hits) Put(p, b + s, chBass, n, inBass);
            Put(p, b + 3, chBass, octave, 0);
            Fx(p, b + 3, chBass, FxTonePorta, 0x30);
            Put(p, b + 11, chBass, octave, 0);
            Fx(p, b + 11, chBass, FxTonePorta, 0x30);
            Fx(p, b + 12, chBass, FxTonePorta, 0x00);
            break;
        }
        case BassStyle::Long:
            Put(p, b, chBass, root, inBass);
            Put(p, b + 8, chBass, octave, inBass, 36);
            Put(p, b + 14, chBass, KeyOff, 0);
            break;
        }
    }
}

// --- Pads ------------------------------------------------------------------

enum class PadStyle { Swell, Hold, Gated };

void Pads(TPattern& p, const TProgression& prog, PadStyle style, int volume = 40) {
    for (int bar = 0; bar < 4; ++bar) {
        const int b = bar * RowsPerBar;
        const TChord& chord = *prog[static_cast<size_t>(bar)];
        for (int v = 0; v < 3; ++v) {
            const int ch = chPad1 + v;
            const uint8_t n = Note(chord.Pad[static_cast<size_t>(v)]);
            switch (style) {
            case PadStyle::Swell:
                // Start soft and rise over the first half of the bar.
                Put(p, b, ch, n, inPad, 12);
                for (int s = 0; s < 7; ++s) Fx(p, b + s, ch, FxVolumeSlide, 0x10);
                break;
            case PadStyle::Hold:
                Put(p, b, ch, n, inPad, volume);
                break;
            case PadStyle::Gated:
                // Rhythmic stabs: each one cut after two ticks.
                for (int s : {0, 3, 6, 8, 11, 14}) {
                    Put(p, b + s, ch, n, inPad, volume);
                    Fx(p, b + s, ch, FxExtended, ExtNoteCut | 3);
                }
                break;
            }
        }
    }
}

// --- Arpeggio --------------------------------------------------------------

void Arp(TPattern& p, const TProgression& prog, const std::array<int, 4>& barVolumes) {
    for (int bar = 0; bar < 4; ++bar) {
        const int b = bar * RowsPerBar;
        const TChord& chord = *prog[static_cast<size_t>(bar)];
        if (barVolumes[static_cast<size_t>(bar)] <= 0) continue;
        for (int s = 0; s < RowsPerBar; ++s) {
            // The 3-3-2 rhythm of the pluck; the arpeggio runs on every row
            // so that the decaying tail keeps spelling the chord.
            if (s == 0 || s == 3 || s == 6 || s == 8 || s == 11 || s == 14)
                Put(p, b + s, chArp, Note(chord.ArpRoot), inPluck, barVolumes[static_cast<size_t>(bar)]);
            Fx(p, b + s, chArp, FxArpeggio, chord.ArpParam);
        }
    }
}

// A pluck on the off-beats an octave above the pad, walking through the chord.
void Counter(TPattern& p, const TProgression& prog, int volume) {
    for (int bar = 0; bar < 4; ++bar) {
        const TChord& chord = *prog[static_cast<size_t>(bar)];
        for (int k = 0; k < 4; ++k) {
            const int r = bar * RowsPerBar + 2 + 4 * k;
            const std::array<int, 4> order{2, 1, 2, 0};
            Put(p, r, chExtra, Transpose(Note(chord.Pad[static_cast<size_t>(order[static_cast<size_t>(k)])]), 24),
                inPluck, volume - (k % 2) * 8);
            // A slow drift across the stereo field for players that separate it.
            Fx(p, r, chExtra, FxPanningSlide, k % 2 == 0 ? 0x20 : 0x02);
        }
    }
}

// --- Lead ------------------------------------------------------------------

constexpr uint8_t VibratoParam = 0x53;  // speed 5, depth 3: a gentle 4 Hz
constexpr uint8_t GlideSpeed = 0x06;

// Writes a melody written as tokens "NOTE:rows": ".:rows" is a rest (a key-off
// at its first row), a leading '^' glides into the note from the previous one,
// a trailing '~' adds vibrato from the third row of the note on.
void Lead(TPattern& p, int startRow, std::string_view melody, int volume = -1) {
    int row = startRow;
    size_t pos = 0;
    while (pos < melody.size()) {
        while (pos < melody.size() && melody[pos] == ' ') ++pos;
        if (pos >= melody.size()) break;
        size_t end = melody.find(' ', pos);
        if (end == std::string_view::npos) end = melody.size();
        std::string_view token = melody.substr(pos, end - pos);
        pos = end;

        const size_t colon = token.find(':');
        std::string_view name = token.substr(0, colon);
        std::string_view rest = token.substr(colon + 1);
        const bool vibrato = !rest.empty() && rest.back() == '~';
        if (vibrato) rest.remove_suffix(1);
        const int length = std::atoi(std::string(rest).c_str());

        if (name == ".") {
            Put(p, row, chLead, KeyOff, 0);
        } else {
            const bool glide = name.front() == '^';
            if (glide) name.remove_prefix(1);
            if (glide) {
                Put(p, row, chLead, Note(name), 0);
                Fx(p, row, chLead, FxTonePorta, GlideSpeed);
                Fx(p, row + 1, chLead, FxTonePorta, 0);
            } else {
                Put(p, row, chLead, Note(name), inLead, volume);
            }
            if (vibrato) {
                Fx(p, row + 2, chLead, FxVibrato, VibratoParam);
                for (int r = row + 3; r < row + length; ++r) Fx(p, r, chLead, FxVibrato, 0);
            }
        }
        row += length;
    }
}

// The echo: the lead three rows (a dotted eighth) later and quieter, tossed
// left and right.
void Echo(TPattern& p, int volume) {
    bool left = true;
    for (int r = RowsPerPattern - 1; r >= 0; --r) {
        const TCell& src = p.At(r, chLead);
        const int target = r + 3;
        if (target >= RowsPerPattern) continue;
        TCell& dst = p.At(target, chEcho);
        dst = src;
        if (src.Note != 0 && src.Note != KeyOff) dst.Volume = static_cast<uint8_t>(VolSet + volume);
    }
    for (int r = 0; r < RowsPerPattern; ++r) {
        TCell& c = p.At(r, chEcho);
        if (c.Note != 0 && c.Note != KeyOff && c.Effect == 0 && c.Param == 0) {
            c.Effect = FxSetPanning;
            c.Param = left ? 0x50 : 0xB0;
            left = !left;
        }
    }
}

// The noise riser of the build: the open hat swept up and swelling.
void Riser(TPattern& p, int fromRow) {
    Put(p, fromRow, chExtra, Note("C-3"), inOpenHat, 8);
    for (int r = fromRow; r < RowsPerPattern; ++r) {
        Fx(p, r, chExtra, FxPortaUp, 0x05);
        if (r > fromRow) p.At(r, chExtra).Volume = VolSlideUp + 1;
    }
}

// A tom run down the last bar, played on the kick with higher notes.
void Toms(TPattern& p, int fromRow) {
    const std::array<const char*, 4> notes{"D-5", "A-4", "F-4", "D-4"};
    for (int k = 0; k < 8; ++k) Put(p, fromRow + k, chExtra, Note(notes[static_cast<size_t>(k / 2)]), inKick, 52 - k * 2);
}

// ---------------------------------------------------------------------------
// The song.

const char* const LeadA1 =
    "E5:6 D5:2 C5:4 D5:2 E5:2 "
    "^F5:6 E5:2 C5:6~ .:2 "
    "G5:4 E5:2 C5:2 D5:4 E5:4 "
    "D5:8~ B4:4 .:2 D5:2";
const char* const LeadA2 =
    "E5:6 D5:2 C5:4 D5:2 E5:2 "
    "^F5:4 A5:4 G5:2 F5:2 E5:4 "
    "G5:6 E5:2 ^G5:4 C6:4 "
    "B5:6~ A5:2 G5:4 .:4";
const char* const LeadA3 =
    "A5:6 G5:2 E5:4 G5:2 A5:2 "
    "^C6:6 A5:2 F5:6~ .:2 "
    "G5:4 E5:2 G5:2 A5:4 G5:4 "
    "D5:8~ E5:2 D5:2 B4:4";
const char* const LeadFinal =
    "E5:6 D5:2 C5:4 D5:2 E5:2 "
    "^F5:6 E5:2 C5:6~ .:2 "
    "G5:4 E5:2 C5:2 D5:4 E5:4 "
    "D5:8~ .:8";
const char* const LeadB1 =
    "A5:6 G5:2 F5:4 E5:4 "
    "D5:6 E5:2 F5:2 ^G5:6~ "
    "E5:4 A5:4 G5:2 E5:2 C5:4 "
    "B4:8~ G#4:4 B4:2 D5:2";
const char* const LeadB2 =
    "C6:6 A5:2 F5:4 A5:4 "
    "B5:6 A5:2 G5:2 ^D5:6~ "
    "C5:4 E5:4 A5:2 G5:2 E5:4 "
    "G#5:8~ .:8";
const char* const LeadBreak =
    "A4:12~ .:4 "
    "C5:12~ .:4 "
    "E5:12~ .:4 "
    "D5:8~ B4:4 .:4";

constexpr int EchoVolume = 18;

std::vector<TPattern> MakePatterns() {
    std::vector<TPattern> list;
    const auto add = [&list]() -> TPattern& { return list.emplace_back(); };

    {  // 0: intro - pads swell in, the pluck wakes up, hats join
        TPattern& p = add();
        Pads(p, ProgA, PadStyle::Swell);
        Arp(p, ProgA, {12, 20, 28, 36});
        Drums(p, Groove::HatsOnly);
    }
    {  // 1: intro 2 - kick and bass arrive, a snare run into the A section
        TPattern& p = add();
        Pads(p, ProgA, PadStyle::Hold, 36);
        Arp(p, ProgA, {36, 36, 36, 36});
        Bass(p, ProgA, BassStyle::Quarters);
        Drums(p, Groove::FourFloor, 56);
        SnareRun(p, 56);
    }
    {  // 2: A1
        TPattern& p = add();
        Pads(p, ProgA, PadStyle::Hold);
        Arp(p, ProgA, {30, 30, 30, 30});
        Bass(p, ProgA, BassStyle::Drive);
        Drums(p, Groove::Main);
        Crash(p, 0);
        Lead(p, 0, LeadA1);
        Echo(p, EchoVolume);
    }
    {  // 3: A2 - the answer climbs, a short fill into B
        TPattern& p = add();
        Pads(p, ProgA, PadStyle::Hold);
        Arp(p, ProgA, {30, 30, 30, 30});
        Bass(p, ProgA, BassStyle::Drive);
        Drums(p, Groove::Main, 60);
        for (int r = 60; r < 64; ++r) Snare(p, r, 34 + (r - 60) * 8);
        Lead(p, 0, LeadA2);
        Echo(p, EchoVolume);
    }
    {  // 4: B1 - the other progression, broken beat, gliding bass
        TPattern& p = add();
        Pads(p, ProgB, PadStyle::Hold, 36);
        Arp(p, ProgB, {26, 26, 26, 26});
        Bass(p, ProgB, BassStyle::Slide);
        Drums(p, Groove::Broken);
        Crash(p, 0);
        Counter(p, ProgB, 24);
        Lead(p, 0, LeadB1);
        Echo(p, EchoVolume);
    }
    {  // 5: B2 - ends on a tom run
        TPattern& p = add();
        Pads(p, ProgB, PadStyle::Hold, 36);
        Arp(p, ProgB, {26, 26, 26, 26});
        Bass(p, ProgB, BassStyle::Slide);
        Drums(p, Groove::Broken, 56);
        Counter(p, ProgB, 24);
        for (int r = 56; r < 64; ++r) p.At(r, chExtra) = TCell{};
        Toms(p, 56);
        Kick(p, 56);
        Lead(p, 0, LeadB2);
        Echo(p, EchoVolume);
    }
    {  // 6: A3 - the call from above, with the counter line
        TPattern& p = add();
        Pads(p, ProgA, PadStyle::Hold);
        Arp(p, ProgA, {28, 28, 28, 28});
        Bass(p, ProgA, BassStyle::Drive);
        Drums(p, Groove::Main);
        Crash(p, 0);
        Counter(p, ProgA, 20);
        Lead(p, 0, LeadA3);
        Echo(p, EchoVolume);
    }
    {  // 7: breakdown - no kick, long notes
        TPattern& p = add();
        Pads(p, ProgA, PadStyle::Swell);
        Arp(p, ProgA, {20, 24, 28, 32});
        Bass(p, ProgA, BassStyle::Long);
        Drums(p, Groove::Breakdown);
        Lead(p, 0, LeadBreak, 34);
        Echo(p, EchoVolume);
    }
    {  // 8: build - gated pads, snare roll and a riser
        TPattern& p = add();
        Pads(p, ProgB, PadStyle::Gated, 38);
        Arp(p, ProgB, {24, 30, 36, 40});
        Bass(p, ProgB, BassStyle::Quarters);
        Drums(p, Groove::Build);
        Riser(p, 48);
    }
    {  // 9: the last A - its final bar is the intro's, then back to A1
        TPattern& p = add();
        Pads(p, ProgA, PadStyle::Hold);
        Arp(p, ProgA, {30, 30, 30, 36});
        Bass(p, ProgA, BassStyle::Drive);
        Drums(p, Groove::Main, 48);
        Crash(p, 0);
        Lead(p, 0, LeadFinal);
        Echo(p, EchoVolume);
        // Bar 4 as in the second intro pattern: four on the floor, quarter
        // bass, the snare run; the A section then starts as it did the first time.
        for (int r = 48; r < 64; ++r) p.At(r, chBass) = TCell{};
        TPattern intro;
        Bass(intro, ProgA, BassStyle::Quarters);
        Drums(intro, Groove::FourFloor, 56);
        SnareRun(intro, 56);
        for (int r = 48; r < 64; ++r)
            for (int ch : {chKick, chSnare, chHat, chOpenHat, chBass}) p.At(r, ch) = intro.At(r, ch);
        Fx(p, 63, chExtra, FxPositionJump, LoopOrder);
    }
    return list;
}

const std::vector<uint8_t> OrderTable{0, 1, 2, 3, 4, 5, 2, 6, 7, 8, 3, 9};

// ---------------------------------------------------------------------------
// The XM writer.

class TWriter {
public:
    void U8(uint8_t v) { Bytes.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v & 0xFF));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v & 0xFFFF));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void Text(std::string_view text, size_t width, char pad) {
        for (size_t i = 0; i < width; ++i) U8(static_cast<uint8_t>(i < text.size() ? text[i] : pad));
    }
    std::vector<uint8_t> Bytes;
};

std::vector<uint8_t> PackPattern(const TPattern& p) {
    std::vector<uint8_t> out;
    for (const auto& row : p.Rows) {
        for (const TCell& c : row) {
            uint8_t mask = 0x80;
            if (c.Note) mask |= 0x01;
            if (c.Instrument) mask |= 0x02;
            if (c.Volume) mask |= 0x04;
            if (c.Effect) mask |= 0x08;
            if (c.Param) mask |= 0x10;
            if (mask == 0x9F) {  // all five fields: the unpacked form is a byte shorter
                for (uint8_t v : {c.Note, c.Instrument, c.Volume, c.Effect, c.Param}) out.push_back(v);
                continue;
            }
            out.push_back(mask);
            if (c.Note) out.push_back(c.Note);
            if (c.Instrument) out.push_back(c.Instrument);
            if (c.Volume) out.push_back(c.Volume);
            if (c.Effect) out.push_back(c.Effect);
            if (c.Param) out.push_back(c.Param);
        }
    }
    return out;
}

constexpr uint32_t HeaderBlockSize = 276;
constexpr uint32_t InstrumentHeaderSize = 29 + 214;
constexpr uint32_t SampleHeaderSize = 40;

std::vector<uint8_t> WriteXm(const std::vector<TPattern>& patterns, const std::vector<TInstrumentDef>& instruments) {
    TWriter w;
    w.Text("Extended Module: ", 17, 0);
    w.Text("Zolquenttro", 20, 0);
    w.U8(0x1A);
    w.Text("zq compose", 20, ' ');
    w.U16(0x0104);
    w.U32(HeaderBlockSize);
    w.U16(static_cast<uint16_t>(OrderTable.size()));
    w.U16(LoopOrder);
    w.U16(ChannelCount);
    w.U16(static_cast<uint16_t>(patterns.size()));
    w.U16(static_cast<uint16_t>(instruments.size()));
    w.U16(1);  // linear frequency table
    w.U16(InitialSpeed);
    w.U16(InitialTempo);
    for (size_t i = 0; i < 256; ++i) w.U8(i < OrderTable.size() ? OrderTable[i] : 0);

    for (const TPattern& p : patterns) {
        const std::vector<uint8_t> packed = PackPattern(p);
        w.U32(9);
        w.U8(0);
        w.U16(RowsPerPattern);
        w.U16(static_cast<uint16_t>(packed.size()));
        w.Bytes.insert(w.Bytes.end(), packed.begin(), packed.end());
    }

    for (const TInstrumentDef& ins : instruments) {
        w.U32(InstrumentHeaderSize);
        w.Text(ins.Name, 22, 0);
        w.U8(0);
        w.U16(1);
        w.U32(SampleHeaderSize);
        for (int i = 0; i < 96; ++i) w.U8(0);
        for (size_t i = 0; i < 12; ++i) {
            const TEnvPoint pt = i < ins.Envelope.size() ? ins.Envelope[i] : TEnvPoint{0, 0};
            w.U16(pt.Tick);
            w.U16(pt.Value);
        }
        for (size_t i = 0; i < 12; ++i) {  // panning envelope: unused, flat at the centre
            w.U16(0);
            w.U16(32);
        }
        w.U8(static_cast<uint8_t>(ins.Envelope.size()));
        w.U8(0);
        w.U8(static_cast<uint8_t>(ins.SustainPoint < 0 ? 0 : ins.SustainPoint));
        w.U8(0);  // volume loop start, end
        w.U8(0);
        w.U8(0);  // panning sustain, loop start, loop end
        w.U8(0);
        w.U8(0);
        w.U8(static_cast<uint8_t>(0x01 | (ins.SustainPoint >= 0 ? 0x02 : 0x00)));
        w.U8(0);
        for (int i = 0; i < 4; ++i) w.U8(0);  // no auto-vibrato
        w.U16(ins.FadeOut);
        w.U16(0);

        const TSampleDef& s = ins.Sample;
        w.U32(static_cast<uint32_t>(s.Data.size()));
        w.U32(s.LoopStart);
        w.U32(s.LoopLength);
        w.U8(s.Volume);
        w.U8(0);                                          // finetune
        w.U8(s.LoopLength > 0 ? 0x01 : 0x00);             // forward loop, 8-bit
        w.U8(0x80);                                       // centre
        w.U8(static_cast<uint8_t>(s.RelativeNote));
        w.U8(0);
        w.Text(s.Name, 22, 0);

        int8_t previous = 0;
        for (int8_t v : s.Data) {
            w.U8(static_cast<uint8_t>(static_cast<uint8_t>(v) - static_cast<uint8_t>(previous)));
            previous = v;
        }
    }
    return w.Bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.xm\n", argc > 0 ? argv[0] : "zq_compose");
        return 2;
    }
    const std::vector<TPattern> patterns = MakePatterns();

    // Compose once with a nominal snare, then give the snare exactly the bytes
    // that bring the file to its size.
    constexpr size_t NominalSnare = 2600;
    constexpr size_t ShortestSnare = 1600;
    constexpr size_t LongestSnare = 4000;
    const size_t nominalSize = WriteXm(patterns, MakeInstruments(NominalSnare)).size();
    const long long snare = static_cast<long long>(NominalSnare) + static_cast<long long>(TargetFileSize) -
                            static_cast<long long>(nominalSize);
    if (snare < static_cast<long long>(ShortestSnare) || snare > static_cast<long long>(LongestSnare)) {
        std::fprintf(stderr, "the patterns leave %lld bytes for the snare (allowed %zu..%zu)\n", snare,
                     ShortestSnare, LongestSnare);
        return 1;
    }
    const std::vector<uint8_t> file = WriteXm(patterns, MakeInstruments(static_cast<size_t>(snare)));

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
