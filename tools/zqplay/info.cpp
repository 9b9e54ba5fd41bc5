// `zqplay info`: loads one file as the player does and describes the song
// model it produced.
#include "tools/zqplay/info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "player/load_driver.h"
#include "player/sequencer.h"
#include "tools/zqplay/commands.h"
#include "tools/zqplay/json_writer.h"
#include "tools/zqplay/module_file.h"
#include "tools/zqplay/session.h"
#include "player/song_time.h"

namespace zq::tool {

namespace {

constexpr std::array<std::string_view, 3> LoopKindNames = {"none", "forward", "pingpong"};

std::string_view LoopKindName(uint8_t loopType) {
    return loopType < LoopKindNames.size() ? LoopKindNames[loopType] : std::string_view("unknown");
}

// Texts from a module for a terminal: control characters become dots, the
// other bytes are taken as Latin-1.
std::string Printable(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            out.push_back('.');
        else
            json::AppendLatin1(out, c);
    }
    return out;
}

// Names are stored with the padding of their fixed-size fields; the zeros and
// blanks at the end are not part of the name a person typed.
std::string_view Name(const std::string& stored) {
    std::string_view name(stored);
    while (!name.empty() && static_cast<unsigned char>(name.back()) < 33) name.remove_suffix(1);
    return name;
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string OrderEntryText(uint8_t entry) {
    if (entry == OrderEnd) return "--";
    if (entry == OrderSkip) return "++";
    return std::to_string(entry);
}

int PresentPatternCount(const Player& p) {
    int n = 0;
    for (int pat = 0; pat < MaxPatterns; ++pat)
        if (p.Song.PatternPresent(pat)) ++n;
    return n;
}

int PresentInstrumentCount(const Player& p) {
    int n = 0;
    for (const auto& ins : p.Song.InstrumentTable)
        if (ins.Present) ++n;
    return n;
}

std::string Padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string TrimmedLine(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text + '\n';
}

std::string RightAligned(const std::string& text, size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

std::string InfoText(const Player& p, uint8_t format, const std::string& path) {
    const TPlayState& start = p.StartState;
    std::string out;
    auto line = [&](std::string_view label, const std::string& value) {
        out += Padded(std::string(label) + ":", 15);
        out += value;
        out += '\n';
    };

    line("File", Printable(path));
    line("Format", Upper(std::string_view(FormatName(format))));
    line("Title", Printable(p.Song.SongTitle));
    if (!p.Song.SongMessage.empty()) line("Message", Printable(p.Song.SongMessage));
    line("Channels", std::to_string(p.PlayState.ChannelCount));
    line("Speed", std::to_string(start.Speed));
    line("Tempo", std::to_string(start.Tempo));
    line("Global volume", std::to_string(start.GlobalVolume));
    line("Mixing volume", std::to_string(start.MixingVolume));
    line("Slides", p.Song.LinearSlides ? "linear" : "Amiga periods");

    const int orders = OrderPositions(p);
    line("Orders", std::to_string(orders));
    for (int i = 0; i < orders; i += 16) {
        std::string row = "  " + RightAligned(std::to_string(i), 3) + ":";
        for (int j = i; j < std::min(orders, i + 16); ++j)
            row += " " + RightAligned(OrderEntryText(p.Song.OrderList[static_cast<size_t>(j)]), 3);
        out += row + '\n';
    }

    line("Patterns", std::to_string(PresentPatternCount(p)) + " present");
    int column = 0;
    std::string row;
    for (int pat = 0; pat < MaxPatterns; ++pat) {
        if (!p.Song.PatternPresent(pat)) continue;
        row += "  " + RightAligned(std::to_string(pat), 3) + ": " +
               Padded(std::to_string(p.Song.PatternRows[static_cast<size_t>(pat)]) + " rows", 9);
        if (++column == 6) {
            out += TrimmedLine(row);
            row.clear();
            column = 0;
        }
    }
    if (!row.empty()) out += TrimmedLine(row);

    int withData = 0;
    for (const auto& s : p.Song.SampleTable)
        if (s.Length > 0) ++withData;
    line("Samples", std::to_string(withData) + " with data");
    if (withData > 0)
        out += "  idx   length  loop start  loop end  loop      bits  stored  name\n";
    for (size_t i = 0; i < p.Song.SampleTable.size(); ++i) {
        const TSample& s = p.Song.SampleTable[i];
        if (s.Length == 0) continue;
        out += "  " + RightAligned(std::to_string(i), 3) + "  " + RightAligned(std::to_string(s.Length), 7) + "  " +
               RightAligned(std::to_string(s.LoopStart), 10) + "  " + RightAligned(std::to_string(s.LoopEnd), 8) +
               "  " + Padded(std::string(LoopKindName(s.LoopType)), 8) + "  " + (s.Is16Bit ? "16  " : " 8  ") +
               "  " + (s.IsCompressed ? "packed" : "plain ") + "  " + Printable(Name(s.SampleName)) + '\n';
    }

    line("Instruments", std::to_string(PresentInstrumentCount(p)) + " present");
    int unnamed = 0;
    for (size_t i = 0; i < p.Song.InstrumentTable.size(); ++i) {
        const TInstrument& ins = p.Song.InstrumentTable[i];
        if (!ins.Present) continue;
        if (Name(ins.InstrumentName).empty()) {
            ++unnamed;  // formats without instruments get one per sample, all unnamed
            continue;
        }
        out += "  " + RightAligned(std::to_string(i), 3) + "  " + Printable(Name(ins.InstrumentName)) + '\n';
    }
    if (unnamed > 0) out += "  (" + std::to_string(unnamed) + " without a name)\n";
    return out;
}

std::string InfoJson(const Player& p, uint8_t format, std::optional<double> durationSeconds) {
    const TPlayState& start = p.StartState;
    json::TWriter w;
    w.BeginObject();
    w.Key("format");
    w.String(FormatName(format));
    w.Key("title");
    w.String(p.Song.SongTitle);
    w.Key("message");
    w.String(p.Song.SongMessage);
    w.Key("duration_seconds");
    if (durationSeconds)
        w.Double(*durationSeconds);
    else
        w.Null();
    w.Key("channels");
    w.Int(p.PlayState.ChannelCount);

    const int orders = OrderPositions(p);
    w.Key("orders");
    w.Int(orders);
    w.Key("order_list");
    w.BeginArray();
    for (int i = 0; i < orders; ++i) w.Int(p.Song.OrderList[static_cast<size_t>(i)]);
    w.EndArray();

    w.Key("patterns");
    w.Int(PresentPatternCount(p));
    w.Key("pattern_rows");
    w.BeginArray();
    for (int pat = 0; pat < MaxPatterns; ++pat) {
        if (!p.Song.PatternPresent(pat)) continue;
        w.BeginObject();
        w.Key("index");
        w.Int(pat);
        w.Key("rows");
        w.Int(p.Song.PatternRows[static_cast<size_t>(pat)]);
        w.EndObject();
    }
    w.EndArray();

    w.Key("samples");
    w.BeginArray();
    for (size_t i = 0; i < p.Song.SampleTable.size(); ++i) {
        const TSample& s = p.Song.SampleTable[i];
        if (s.Length == 0) continue;
        w.BeginObject();
        w.Key("index");
        w.Int(static_cast<int64_t>(i));
        w.Key("name");
        w.String(Name(s.SampleName));
        w.Key("length");
        w.Int(s.Length);
        w.Key("loop_start");
        w.Int(s.LoopStart);
        w.Key("loop_end");
        w.Int(s.LoopEnd);
        w.Key("loop_type");
        w.String(LoopKindName(s.LoopType));
        w.Key("is16bit");
        w.Bool(s.Is16Bit != 0);
        w.Key("compressed");
        w.Bool(s.IsCompressed != 0);
        w.EndObject();
    }
    w.EndArray();

    w.Key("instruments");
    w.Int(PresentInstrumentCount(p));
    w.Key("instrument_list");
    w.BeginArray();
    for (size_t i = 0; i < p.Song.InstrumentTable.size(); ++i) {
        const TInstrument& ins = p.Song.InstrumentTable[i];
        if (!ins.Present) continue;
        w.BeginObject();
        w.Key("index");
        w.Int(static_cast<int64_t>(i));
        w.Key("name");
        w.String(Name(ins.InstrumentName));
        w.EndObject();
    }
    w.EndArray();

    w.Key("speed");
    w.Int(start.Speed);
    w.Key("tempo");
    w.Int(start.Tempo);
    w.Key("global_volume");
    w.Int(start.GlobalVolume);
    w.Key("mixing_volume");
    w.Int(start.MixingVolume);
    w.Key("linear_slides");
    w.Bool(p.Song.LinearSlides != 0);
    w.EndObject();
    return w.Text() + '\n';
}

void PrintInfoUsage(std::FILE* out) {
    std::fputs(
        "usage: zqplay info [--json] FILE\n"
        "\n"
        "Loads FILE as the player does and shows what it holds: format, title,\n"
        "channels, the order list, patterns with their row counts, samples with\n"
        "length, loop and loop kind, and instruments.\n"
        "\n"
        "  --json      print one JSON object instead of text\n"
        "  -h, --help  show this help\n"
        "\n"
        "Exit status: 0 loaded, 1 the file cannot be read or is not a loadable\n"
        "module, 2 wrong usage.\n",
        out);
}

int RunInfo(std::span<char* const> args) {
    bool asJson = false;
    const char* path = nullptr;
    bool optionsDone = false;
    for (const char* arg : args) {
        const std::string_view a(arg);
        if (!optionsDone && (a == "-h" || a == "--help")) {
            PrintInfoUsage(stdout);
            return ExitOk;
        }
        if (!optionsDone && a == "--json") {
            asJson = true;
        } else if (!optionsDone && a == "--") {
            optionsDone = true;
        } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
            return UsageError("info: unknown option '" + std::string(a) + "'", PrintInfoUsage);
        } else if (path == nullptr) {
            path = arg;
        } else {
            return UsageError("info: only one FILE, please", PrintInfoUsage);
        }
    }
    if (path == nullptr) return UsageError("info: missing FILE", PrintInfoUsage);

    TNoDevice device;
    TSession session;
    if (const int status = OpenSession(path, device, session); status != ExitOk) return status;
    const Player& player = *session.P;
    const uint8_t format = session.Format;
    std::optional<double> duration;
    if (asJson) {
        // A second copy of the song runs through the sequencer alone until
        // it comes back to an order it already played.
        TNoDevice probeDevice;
        TSession probe;
        if (OpenSession(path, probeDevice, probe) == ExitOk) {
            const auto cap = static_cast<uint64_t>(MaxSongSeconds * DefaultMixRate);
            const TSongTime t = RunUntilLoop(*probe.P, 1, cap);
            if (t.Looped) duration = static_cast<double>(t.Frames) / DefaultMixRate;
        }
    }
    const std::string text = asJson ? InfoJson(player, format, duration) : InfoText(player, format, path);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
}

}  // namespace zq::tool
