// `zqplay info`: loads each file through the library and describes the song
// it holds.
#include "tools/zqplay/info.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "tools/zqplay/arguments.h"
#include "tools/zqplay/commands.h"
#include "tools/zqplay/input_file.h"
#include "tools/zqplay/json_writer.h"
#include "tools/zqplay/terminal_text.h"

namespace zq::tool {

namespace {

// Loads module files one after another and writes what each holds to stdout, as aligned text or as
// JSON. RunInfo reads all arguments first, then hands each path to Describe, which loads it into a
// fresh player and renders it with InfoText or InfoJson into a string, so a file that fails to
// load puts nothing on stdout. Both renderings take their samples from SamplesWithData and so show
// the same ones under the same numbers. Between files only RunInfo's flags survive, which choose
// the separators and the exit status.
constexpr std::array<std::string_view, 3> LoopKindNames = {"none", "forward", "pingpong"};

// The sign is tested before the cast, since a negative int would become a huge size_t. 2 gives
// "pingpong", while 3 or -1 gives "unknown".
std::string_view LoopKindName(int loopType) {
    return loopType >= 0 && static_cast<size_t>(loopType) < LoopKindNames.size() ? LoopKindNames[static_cast<size_t>(loopType)] : std::string_view("unknown");
}

// Changes only a..z, by arithmetic, so the result does not depend on the locale and other bytes
// pass through: "xm" becomes "XM".
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The order list's markers as the trackers show them.
constexpr int OrderSkipMarker = 254;
constexpr int OrderEndMarker = 255;
// Both renderings probe each index 0..255 and take zero rows as "no such pattern", so gaps in the
// numbering are fine.
constexpr int PatternSlots = 256;

std::string OrderEntryText(int entry) {
    if (entry == OrderEndMarker) return "--";
    if (entry == OrderSkipMarker) return "++";
    return std::to_string(entry);
}

// Trackers number samples and instruments from 1. Instruments always sit
// in the slot of their number (0 is "no instrument" in a pattern), and so do
// samples in most formats; but XM fills its samples from slot 0, and a VATM
// file may put one there, and then every sample number is one above its slot.
int SampleNumberBase(const zqplayer::Player& p) {
    zqplayer::Player::SampleInfo first;
    // A slot that cannot be read counts as unused; Length is looked at only after ZQP_OK.
    const bool slotZeroUsed = p.Sample(0, first) == ZQP_OK && first.Length > 0;
    // The || binds tighter than the ?:, so an XM file gets base 1 even when its slot 0 is empty.
    return p.Format() == "xm" || slotZeroUsed ? 1 : 0;
}

// Name is a view, not a copy: the text behind it must outlive the line. SamplesWithData fills the
// fields by position, so their order matters.
struct TSampleLine {
    int Index;
    int Number;
    zqplayer::Player::SampleInfo Info;
    std::string_view Name;
};

// Empty slots are skipped but still use up their number: with base 1 and data in slots 0 and 2,
// the lines are numbered 1 and 3.
std::vector<TSampleLine> SamplesWithData(const zqplayer::Player& p) {
    std::vector<TSampleLine> out;
    const int base = SampleNumberBase(p);
    for (int i = 0; i < p.SampleSlots(); ++i) {
        TSampleLine line{i, i + base, {}, ModuleName(p.SampleName(i))};
        if (p.Sample(i, line.Info) == ZQP_OK && line.Info.Length > 0) out.push_back(line);
    }
    return out;
}

// Never cuts: a text longer than the width is kept whole and pushes the later columns to the
// right.
std::string Padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Drops the padding that the last cell of a row leaves behind, then ends the line.
std::string TrimmedLine(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text + '\n';
}

std::string RightAligned(const std::string& text, size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// "3:25.120 (205.120 s)", or "unknown" when the library cannot tell.
std::string DurationText(double seconds) {
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as
    // "unknown".
    if (!(seconds >= 0.0)) return "unknown";
    const auto whole = static_cast<long>(seconds);
    char text[64];
    // For 205.12, whole is 205: 205 / 60 gives 3 minutes, and 205 - 205 % 60 = 180 is where that
    // minute starts, leaving 25.120. The width of 6 with zero fill keeps two digits before the
    // point, so 65.5 shows as 1:05.500.
    std::snprintf(text, sizeof text, "%ld:%06.3f (%.3f s)", whole / 60, seconds - static_cast<double>(whole - whole % 60), seconds);
    return text;
}

}  // namespace

std::string InfoText(const zqplayer::Player& p, const std::string& path) {
    std::string out;
    // The longest labels, such as "Global volume:", take 14 characters, so 15 columns still leave
    // a space before the value.
    auto line = [&](std::string_view label, const std::string& value) {
        out += Padded(std::string(label) + ":", 15);
        out += value;
        out += '\n';
    };

    // The file name as the bytes it is (it came from this system, not from a
    // tracker), with nothing in it that a terminal would obey.
    line("File", FileNameText(path));
    line("Format", Upper(p.Format()));
    line("Title", ModuleText(ModuleName(p.Title()), true));
    if (!p.Message().empty()) line("Message", ModuleText(p.Message(), true));
    line("Duration", DurationText(p.Duration()));
    // Songs that start at other orders (games play them one by one):
    // numbered from 1 as samples are.
    const int subsongs = std::max(zqp_subsong_count(p.Handle()), 1);
    // A count of 0 from the library is shown as 1 here; InfoJson loops over the raw count instead.
    line("Sub-songs", std::to_string(subsongs));
    if (subsongs > 1)
        for (int s = 0; s < subsongs; ++s) {
            // Preset so that a value the call leaves alone reads as order 0 and, through
            // DurationText, as "unknown".
            int firstOrder = 0;
            double duration = -1.0;
            zqp_subsong_info(p.Handle(), s, &firstOrder, &duration, nullptr, nullptr);
            out += "  " + RightAligned(std::to_string(s + 1), 3) + "  from order " + std::to_string(firstOrder) + ", " +
                   DurationText(duration) + '\n';
        }
    line("Channels", std::to_string(p.Channels()));
    line("Speed", std::to_string(zqp_initial_speed(p.Handle())));
    line("Tempo", std::to_string(zqp_initial_tempo(p.Handle())));
    line("Global volume", std::to_string(zqp_initial_global_volume(p.Handle())));
    line("Mixing volume", std::to_string(zqp_mixing_volume(p.Handle())));
    line("Slides", zqp_linear_slides(p.Handle()) ? "linear" : "Amiga periods");

    const int orders = p.Orders();
    line("Orders", std::to_string(orders));
    // Sixteen orders to a row, each row led by the index of its first order. With 20 orders the
    // second row starts at 16 and std::min stops it after 19.
    for (int i = 0; i < orders; i += 16) {
        // Appended piece by piece (see ProgressLine in play_screen.cpp).
        std::string row = "  ";
        row.append(RightAligned(std::to_string(i), 3)).append(":");
        for (int j = i; j < std::min(orders, i + 16); ++j) row.append(" ").append(RightAligned(OrderEntryText(p.OrderPattern(j)), 3));
        out += row + '\n';
    }

    line("Patterns", std::to_string(p.Patterns()) + " present");
    int column = 0;
    std::string row;
    for (int pat = 0; pat < PatternSlots; ++pat) {
        const int rows = p.PatternRows(pat);
        if (rows == 0) continue;
        row += "  " + RightAligned(std::to_string(pat), 3) + ": " + Padded(std::to_string(rows) + " rows", 9);
        // The sixth cell completes a line. 14 patterns make lines of 6, 6 and 2, the last one
        // written after the loop.
        if (++column == 6) {
            out += TrimmedLine(row);
            row.clear();
            column = 0;
        }
    }
    // After a multiple of six, or with no patterns, the row is empty and must not add a blank
    // line.
    if (!row.empty()) out += TrimmedLine(row);

    const std::vector<TSampleLine> samples = SamplesWithData(p);
    line("Samples", std::to_string(samples.size()) + " with data");
    // The column widths here match the padding in the loop below (3, 7, 10, 8, 8 and so on);
    // change both together.
    if (!samples.empty()) out += "    #   length  loop start  loop end  loop      bits  stored  name\n";
    for (const TSampleLine& s : samples) {
        out += "  " + RightAligned(std::to_string(s.Number), 3) + "  " + RightAligned(std::to_string(s.Info.Length), 7) +
               "  " + RightAligned(std::to_string(s.Info.LoopStart), 10) + "  " +
               RightAligned(std::to_string(s.Info.LoopEnd), 8) + "  " + Padded(std::string(LoopKindName(s.Info.LoopKind)), 8) +
               "  " + (s.Info.Bits == 16 ? "16  " : " 8  ") + "  " + (s.Info.Compressed ? "packed" : "plain ") + "  " +
               ModuleText(s.Name, true) + '\n';
    }

    line("Instruments", std::to_string(p.Instruments()) + " present");
    int unnamed = 0;
    for (int i = 0; i < p.InstrumentSlots(); ++i) {
        if (!p.InstrumentPresent(i)) continue;
        // Unnamed instruments are only tallied, though the count above includes them: five present
        // with two named give two lines and "(3 without a name)".
        if (ModuleName(p.InstrumentName(i)).empty()) {
            ++unnamed;  // formats without instruments get one per sample, all unnamed
            continue;
        }
        out += "  " + RightAligned(std::to_string(i), 3) + "  " + ModuleText(ModuleName(p.InstrumentName(i)), true) + '\n';
    }
    if (unnamed > 0) out += "  (" + std::to_string(unnamed) + " without a name)\n";
    return out;
}

// The order of calls is the order in the output. After each Key must come exactly one value or
// container, because the writer leaves out the comma before whatever follows a key.
std::string InfoJson(const zqplayer::Player& p, const std::string& path) {
    json::TWriter w;
    w.BeginObject();
    w.Key("file");
    // SystemText keeps a UTF-8 path as it is; String would take its bytes as Latin-1 and turn the
    // two bytes of an "é" into two characters.
    w.SystemText(path);
    w.Key("format");
    w.String(p.Format());
    w.Key("title");
    w.String(ModuleName(p.Title()));
    w.Key("message");
    w.String(p.Message());
    w.Key("duration_seconds");
    // The test has to come first: Double writes a value that is not finite as 0.000, which would
    // pass for a real duration.
    if (p.Duration() >= 0)
        w.Double(p.Duration());
    else
        w.Null();
    w.Key("channels");
    w.Int(p.Channels());
    w.Key("subsongs");
    w.BeginArray();
    for (int s = 0; s < zqp_subsong_count(p.Handle()); ++s) {
        int firstOrder = 0;
        double duration = -1.0;
        zqp_subsong_info(p.Handle(), s, &firstOrder, &duration, nullptr, nullptr);
        w.BeginObject();
        w.Key("index");
        w.Int(s);
        w.Key("number");
        w.Int(s + 1);
        w.Key("first_order");
        w.Int(firstOrder);
        w.Key("duration_seconds");
        if (duration >= 0)
            w.Double(duration);
        else
            w.Null();
        w.EndObject();
    }
    w.EndArray();

    const int orders = p.Orders();
    w.Key("orders");
    w.Int(orders);
    w.Key("order_list");
    w.BeginArray();
    // Raw values: the markers 254 and 255 appear as numbers, not as the "++" and "--" of the text
    // form.
    for (int i = 0; i < orders; ++i) w.Int(p.OrderPattern(i));
    w.EndArray();

    w.Key("patterns");
    w.Int(p.Patterns());
    w.Key("pattern_rows");
    w.BeginArray();
    for (int pat = 0; pat < PatternSlots; ++pat) {
        const int rows = p.PatternRows(pat);
        if (rows == 0) continue;
        w.BeginObject();
        // Absent patterns are left out, so the position in this array is not the pattern number
        // and the index must be given.
        w.Key("index");
        w.Int(pat);
        w.Key("rows");
        w.Int(rows);
        w.EndObject();
    }
    w.EndArray();

    w.Key("samples");
    w.BeginArray();
    for (const TSampleLine& s : SamplesWithData(p)) {
        w.BeginObject();
        w.Key("index");
        w.Int(s.Index);
        w.Key("number");
        w.Int(s.Number);
        w.Key("name");
        w.String(s.Name);
        w.Key("length");
        w.Int(s.Info.Length);
        w.Key("loop_start");
        w.Int(s.Info.LoopStart);
        w.Key("loop_end");
        w.Int(s.Info.LoopEnd);
        w.Key("loop_type");
        w.String(LoopKindName(s.Info.LoopKind));
        w.Key("is16bit");
        w.Bool(s.Info.Bits == 16);
        w.Key("compressed");
        w.Bool(s.Info.Compressed);
        w.EndObject();
    }
    w.EndArray();

    w.Key("instruments");
    w.Int(p.Instruments());
    w.Key("instrument_list");
    w.BeginArray();
    // Unlike the text form, this lists unnamed instruments too, with an empty name.
    for (int i = 0; i < p.InstrumentSlots(); ++i) {
        if (!p.InstrumentPresent(i)) continue;
        w.BeginObject();
        w.Key("index");
        w.Int(i);
        w.Key("number");
        w.Int(i);  // an instrument's slot is its number; the key is there as for samples
        w.Key("name");
        w.String(ModuleName(p.InstrumentName(i)));
        w.EndObject();
    }
    w.EndArray();

    w.Key("speed");
    w.Int(zqp_initial_speed(p.Handle()));
    w.Key("tempo");
    w.Int(zqp_initial_tempo(p.Handle()));
    w.Key("global_volume");
    w.Int(zqp_initial_global_volume(p.Handle()));
    w.Key("mixing_volume");
    w.Int(zqp_mixing_volume(p.Handle()));
    w.Key("linear_slides");
    w.Bool(zqp_linear_slides(p.Handle()) != 0);
    w.EndObject();
    // RunInfo removes exactly this one character when it builds an array, so the text must end in
    // a single line end.
    return w.Text() + '\n';
}

void PrintInfoUsage(std::FILE* out) {
    std::fputs(
        "usage: zqplay info [--json] FILE...\n"
        "\n"
        "Loads each FILE as the player does and shows what it holds: format, title,\n"
        "duration, sub-songs (songs that start at other orders, numbered from 1),\n"
        "channels, the speed and tempo the file starts with, the order list,\n"
        "patterns with their row counts, samples with length, loop and loop kind,\n"
        "and instruments. Samples and instruments are numbered from 1.\n"
        "\n"
        "  --json      print one JSON object per file (several files: an array)\n"
        "  -h, --help  show this help\n"
        "  --          what follows are files, even if they start with '-'\n"
        "\n"
        "A file that cannot be shown is reported and the others go on.\n"
        "Exit status: 0 all shown, 1 a file cannot be read or is not a loadable\n"
        "module, 2 wrong usage.\n",
        out);
}

namespace {

// One file's description, or the tool's message on stderr and false.
bool Describe(const std::string& path, bool asJson, std::string& text) {
    // The duration is the default sound's (the trackers' timing at the
    // library's 44,100 Hz), the one that play and render give unless --exact.
    zqplayer::Player player;
    TInputFile input;
    // OpenModule has already printed the reason, and `text` stays untouched. keepBytes is left at
    // false, so input.Bytes stays empty.
    if (OpenModule(path, input, player) != ExitOk) return false;
    text = asJson ? InfoJson(player, path) : InfoText(player, path);
    return true;
}

}  // namespace

int RunInfo(std::span<char* const> args) {
    bool asJson = false;
    std::vector<std::string> paths;
    TArguments a(args);
    while (a.Next()) {
        // Arguments act in the order given: "-h --bogus" prints the help, "--bogus -h" is a usage
        // error.
        if (a.IsOption() && (a.Name() == "-h" || a.Name() == "--help")) {
            PrintInfoUsage(stdout);
            return ExitOk;
        }
        // A --json with an inline value fails this test and is reported as an unknown option
        // below.
        if (a.IsOption() && a.Name() == "--json" && !a.HasInlineValue()) {
            asJson = true;
        } else if (a.IsOption()) {
            return UsageError("info: unknown option '" + std::string(a.Current()) + "'", PrintInfoUsage);
        } else {
            paths.emplace_back(a.Current());
        }
    }
    if (paths.empty()) return UsageError("info: missing FILE", PrintInfoUsage);

    // Several files as JSON make one array, written as the files are read so
    // that a long list shows progress; a file that fails is left out of it
    // (every object names its file).
    const bool array = asJson && paths.size() > 1;
    bool failed = false;
    bool first = true;
    if (array) std::fputs("[\n", stdout);
    for (const std::string& path : paths) {
        std::string text;
        if (!Describe(path, asJson, text)) {
            failed = true;
            // A failure does not end the run; it only turns the final status into ExitFailure.
            continue;
        }
        if (array) {
            text.pop_back();  // the object's line end: the separator comes first
            if (!first) std::fputs(",\n", stdout);
        } else if (!first) {
            std::fputs("\n", stdout);  // a blank line between descriptions
        }
        // Cleared only once a file has been shown, so if the first file fails, the second is
        // written without a leading comma or blank line.
        first = false;
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Flushed per file so that a finished description is out before the next file is loaded.
        std::fflush(stdout);
    }
    // If `first` is still set, no object was written and the result is an empty array; otherwise
    // the line end taken from the last object is put back before the bracket.
    if (array) std::fputs(first ? "]\n" : "\n]\n", stdout);
    // The stream's error flag stays set after a failed write, so this one check covers the whole
    // loop: a full disk gives ExitFailure even when every file loaded.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return ExitFailure;
    return failed ? ExitFailure : ExitOk;
}

}  // namespace zq::tool
