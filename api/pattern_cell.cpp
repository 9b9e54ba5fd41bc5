// Pattern data for pattern views: one cell as the song model holds it, and
// the same cell written the way the song's own tracker shows it. The loaders
// turned every format's commands into one numbering; the notation maps them
// back, by the rules the song plays by (a VATM song is shown in the notation
// of the tracker whose rules it follows).
#include <algorithm>
#include <array>
#include <cstring>

#include "api/handle.h"
#include "player/effects/effect_codes.h"
#include "player/formats/loaders.h"

namespace zq::api {

namespace {

constexpr int NotesPerOctave = 12;
constexpr std::array<const char*, NotesPerOctave> NoteNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                                "F#", "G-", "G#", "A-", "A#", "B-"};
// The model's note that each tracker calls C in its octave 0: ProTracker
// names period 856 C-1, so its octave 0 lies two below the model's note 61
// (C-2 there, C-4 in Scream Tracker and FastTracker, C-5 in Impulse Tracker).
constexpr int ModOctaveZero = 61 - 2 * NotesPerOctave;
constexpr int S3mXmOctaveZero = 61 - 4 * NotesPerOctave;
constexpr int ItOctaveZero = 61 - 5 * NotesPerOctave;

// The command character of each internal code in MOD and XM files (the
// inverse of the loaders' tables); '?' where those formats have none.
constexpr std::array<char, LastEffectCode + 1> XmCommandChars = {
    '.',                                               // fxNone
    'F', 'B', 'D', 'A', '2', '1', '3', '4', 'T', '0',  // A..J
    '6', '5', '?', '?', '9', 'P', '?', '7', '?', '?',  // K..T
    '?', 'G', 'H', '8', '?', 'Z',                      // U..Z
    'C', 'E', 'K', 'L', 'R', 'X',                      // set volume .. extra-fine portamento
};

// XM volume-column commands by high nibble (0x60 .. 0xF0).
constexpr std::array<char, 10> XmVolumeChars = {'-', '+', 'D', 'U', 'S', 'V', 'P', 'L', 'R', 'M'};
constexpr int XmVolumeSetFirst = 0x10;
constexpr int XmVolumeSetLast = 0x50;
constexpr int XmVolumeCommandFirst = 0x60;

// IT volume-column ranges, on the file's value (the model adds 16).
constexpr int VolumeColumnBias = 16;
struct TItVolumeRange {
    int First;
    int Last;
    char Command;
};
constexpr std::array<TItVolumeRange, 10> ItVolumeRanges = {{
    {0, 64, 'v'}, {65, 74, 'a'}, {75, 84, 'b'}, {85, 94, 'c'}, {95, 104, 'd'},
    {105, 114, 'e'}, {115, 124, 'f'}, {128, 192, 'p'}, {193, 202, 'g'}, {203, 212, 'h'},
}};
constexpr int S3mVolumeMax = 64;

constexpr std::array<char, 16> HexDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                            '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
constexpr unsigned Decimal = 10;
constexpr unsigned Hexadecimal = 16;

// Two digits of `value` in `base` at `out`, zero-terminated (three bytes).
void TwoDigits(char* out, unsigned value, unsigned base) {
    out[0] = HexDigits[value / base % base];
    out[1] = HexDigits[value % base];
    out[2] = '\0';
}

const TTrack* CellTrack(const zqp_player* h, int pattern, int row, int channel, int& error) {
    error = ZQP_ERROR_INVALID_ARGUMENT;
    if (h == nullptr) return nullptr;
    if (!h->HasSong || !h->Live) {
        error = ZQP_ERROR_NO_SONG;
        return nullptr;
    }
    const Player& p = h->Live->P;
    if (pattern < 0 || pattern >= MaxPatterns || !p.Song.PatternPresent(pattern)) return nullptr;
    if (row < 0 || row >= p.Song.PatternRows[static_cast<size_t>(pattern)]) return nullptr;
    // The channels the song's view has (an IT song's: those its cells use).
    if (channel < 0 || channel >= zqp_channel_count(h)) return nullptr;
    // A channel the file gave no track reads as empty rows, as it plays.
    const TTrack* track = p.Song.Track(pattern, channel);
    return track != nullptr ? track : &TTrack::None();
}

void Note(char* out, unsigned note, uint8_t rules) {
    if (note == NoteNone) {
        std::strcpy(out, rules == mtMod ? "---" : "...");
    } else if (note == NoteOff) {
        std::strcpy(out, "===");
    } else if (note == NoteCut) {
        std::strcpy(out, "^^^");
    } else if (note > NoteLast) {
        std::strcpy(out, "~~~");  // another tracker's special note (a fade)
    } else {
        const int zero = rules == mtMod ? ModOctaveZero : rules == mtIt ? ItOctaveZero : S3mXmOctaveZero;
        const int n = static_cast<int>(note) - zero;
        // Below a tracker's octave 0 (only a VATM file can hold such notes).
        if (n < 0) {
            std::strcpy(out, "???");
            return;
        }
        const char* name = NoteNames[static_cast<size_t>(n % NotesPerOctave)];
        out[0] = name[0];
        out[1] = name[1];
        out[2] = HexDigits[static_cast<size_t>(n / NotesPerOctave) % Decimal];
        out[3] = '\0';
    }
}

void Instrument(char* out, unsigned instrument, uint8_t rules) {
    if (instrument == 0) {
        std::strcpy(out, rules == mtMod ? "00" : "..");
        return;
    }
    // ProTracker and FastTracker count in hexadecimal, the others in decimal.
    const bool hex = rules == mtMod || rules == mtXm;
    const unsigned base = hex ? Hexadecimal : Decimal;
    TwoDigits(out, std::min(instrument, base * base - 1), base);
}

void Volume(char* out, unsigned v, uint8_t rules) {
    switch (rules) {
        case mtMod: out[0] = '\0'; return;
        case mtS3m:
            if (v < VolumeColumnBias) std::strcpy(out, "..");
            else TwoDigits(out, std::min(v - VolumeColumnBias, unsigned{S3mVolumeMax}), Decimal);
            return;
        case mtXm:
            if (v >= XmVolumeSetFirst && v <= XmVolumeSetLast) {
                TwoDigits(out, v - XmVolumeSetFirst, Hexadecimal);
            } else if (v >= XmVolumeCommandFirst) {
                out[0] = XmVolumeChars[(v - XmVolumeCommandFirst) >> 4];
                out[1] = HexDigits[v & 0x0F];
                out[2] = '\0';
            } else {
                std::strcpy(out, "..");
            }
            return;
        default: {
            std::strcpy(out, "...");
            if (v < VolumeColumnBias) return;
            const int value = static_cast<int>(v) - VolumeColumnBias;
            for (const TItVolumeRange& r : ItVolumeRanges) {
                if (value < r.First || value > r.Last) continue;
                out[0] = r.Command;
                TwoDigits(out + 1, static_cast<unsigned>(value - r.First), Decimal);
            }
            return;
        }
    }
}

void Effect(char* out, unsigned effect, unsigned param, uint8_t rules) {
    if (effect == fxNone || effect > LastEffectCode) {
        std::strcpy(out, rules == mtMod ? "000" : "...");
        return;
    }
    char command = '?';
    if (rules == mtMod || rules == mtXm) command = XmCommandChars[effect];
    else if (effect <= LastLetterEffect) command = static_cast<char>('A' + effect - 1);
    out[0] = command;
    TwoDigits(out + 1, param & 0xFFu, Hexadecimal);
}

}  // namespace

}  // namespace zq::api

using namespace zq;
using namespace zq::api;

extern "C" {

int zqp_pattern_cell(const zqp_player* player, int pattern, int row, int channel, int* note, int* instrument,
                     int* volume, int* effect, int* parameter) {
    int error = 0;
    const TTrack* t = CellTrack(player, pattern, row, channel, error);
    if (t == nullptr) return error;
    const auto r = static_cast<size_t>(row);
    if (note != nullptr) *note = t->NoteColumn[r];
    if (instrument != nullptr) *instrument = t->InstrumentColumn[r];
    if (volume != nullptr) *volume = t->VolumeColumn[r];
    if (effect != nullptr) *effect = t->EffectColumn[r];
    if (parameter != nullptr) *parameter = t->ParamColumn[r];
    return ZQP_OK;
}

int zqp_format_cell(const zqp_player* player, int pattern, int row, int channel, char* buffer, size_t size) {
    int error = 0;
    const TTrack* t = CellTrack(player, pattern, row, channel, error);
    if (t == nullptr) return error;
    if (buffer == nullptr && size > 0) return ZQP_ERROR_INVALID_ARGUMENT;
    const auto r = static_cast<size_t>(row);
    const uint8_t rules = player->Live->P.ModuleType;
    std::array<char, 4> note{}, instrument{}, volume{}, effect{};
    Note(note.data(), t->NoteColumn[r], rules);
    Instrument(instrument.data(), t->InstrumentColumn[r], rules);
    Volume(volume.data(), t->VolumeColumn[r], rules);
    Effect(effect.data(), t->EffectColumn[r], t->ParamColumn[r], rules);
    // Fields separated by blanks; MOD has no volume column.
    std::array<char, ZQP_CELL_TEXT_SIZE> text{};
    size_t length = 0;
    for (const auto* field : {&note, &instrument, &volume, &effect}) {
        if ((*field)[0] == '\0') continue;
        if (length > 0) text[length++] = ' ';
        for (size_t i = 0; i < field->size() && (*field)[i] != '\0'; ++i) text[length++] = (*field)[i];
    }
    if (size > 0) {
        const size_t n = std::min(length, size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(length);
}

}  // extern "C"
