// The play screen's texts and its redrawing in place.
#include "tools/zqplay/play_screen.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zq::tool {

namespace {

constexpr int MaxBarWidth = 40;
constexpr int MinBarWidth = 10;
// Level meters, quietest first; a channel that does not sound shows a blank.
constexpr std::array<std::string_view, 8> Utf8Meter = {"\u2581", "\u2582", "\u2583", "\u2584",
                                                       "\u2585", "\u2586", "\u2587", "\u2588"};
constexpr std::array<std::string_view, 8> AsciiMeter = {".", ":", "-", "=", "+", "*", "#", "@"};
constexpr std::string_view MetersLabel = "levels ";
constexpr std::string_view KeysHelp =
    "space pause  left/right -/+10 s  up/down order  +/- volume  n/p file  v pattern  r repeat  q quit";
// The pattern view's rows when the terminal's height is not known.
constexpr int DefaultPatternRows = 9;
// Fewer rows than this, and the view takes the keys' help line as well.
constexpr int PatternRowsBeforeHelp = 3;
constexpr int MinRowDigits = 2;
constexpr char CellSeparator = '|';
constexpr char CurrentRowMark = '>';
// With several sub-songs their keys come before the rest, which a narrow
// terminal cuts.
constexpr std::string_view SubsongKeysHelp = "</> sub-song  ";

// Columns a UTF-8 text takes: one per character (no wide characters here).
int Columns(std::string_view text) {
    int n = 0;
    for (const char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
    return n;
}

// The text cut to `columns` columns, never inside a UTF-8 character.
std::string Fit(std::string_view text, int columns) {
    int n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && n++ == columns) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

std::string RepeatText(long repeat) {
    if (repeat < 0) return "repeat for ever";
    if (repeat == 0) return "play once";
    return "repeat " + std::to_string(repeat) + (repeat == 1 ? " time" : " times");
}

std::string Title(const TScreenInfo& info, bool utf8) {
    return info.Title.empty() ? FileNameText(info.Path) : ModuleText(info.Title, utf8);
}

// ", sub-song 2/3", or nothing for a module of one song.
std::string SubsongText(const TScreenInfo& info) {
    if (info.Subsongs <= 1) return {};
    return ", sub-song " + std::to_string(info.Subsong) + "/" + std::to_string(info.Subsongs);
}

std::string TimeText(const TScreenInfo& info) {
    return Clock(info.Elapsed) + " / " + (info.Duration < 0 ? std::string("?") : Clock(info.Duration));
}

std::string ProgressLine(const TScreenInfo& info, int width) {
    std::string tail = "  " + TimeText(info);
    if (info.Paused) tail += "  paused";
    const int room = width - 1 - Columns(tail) - 2;
    if (room < MinBarWidth) return tail.substr(2);
    const int bar = std::min(room, MaxBarWidth);
    int filled = 0;
    if (info.Duration > 0) {
        const double part = std::clamp(info.Elapsed / info.Duration, 0.0, 1.0);
        filled = static_cast<int>(std::lround(part * bar));
    }
    const char rest = info.Duration < 0 ? '?' : '.';
    // Appended piece by piece: a literal joined in front of a string made GCC 12
    // warn of overlapping copies that cannot happen.
    std::string line = "[";
    line.append(static_cast<size_t>(filled), '#').append(static_cast<size_t>(bar - filled), rest).append("]").append(tail);
    return line;
}

// One meter per channel, spaced when there is room, side by side when not.
std::string MetersLine(const TScreenInfo& info, bool utf8, bool spaced) {
    const auto& ramp = utf8 ? Utf8Meter : AsciiMeter;
    std::string line(MetersLabel);
    for (const float level : info.Levels) {
        if (!(level > 0.0f)) {
            line += ' ';
        } else {
            const auto step = static_cast<size_t>(std::ceil(std::min(level, 1.0f) * static_cast<float>(ramp.size())));
            line += ramp[std::clamp<size_t>(step, 1, ramp.size()) - 1];
        }
        if (spaced) line += ' ';
    }
    return line;
}

// The library writes cells in plain ASCII; anything else would still never
// reach the terminal as a control.
std::string SafeCell(const std::string& cell) {
    std::string text = cell;
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) c = '.';
    }
    return text;
}

std::string PadOrCut(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

}  // namespace

std::vector<std::string> PatternLines(const TPatternView& view, int width, int rows) {
    const auto columns = static_cast<size_t>(std::max(width - 1, 1));
    const size_t patternRows = view.Cells.size();
    size_t cellWidth = 1;
    for (const auto& row : view.Cells)
        for (const std::string& cell : row) cellWidth = std::max(cellWidth, cell.size());
    size_t digits = std::to_string(patternRows > 0 ? patternRows - 1 : 0).size();
    digits = std::max(digits, static_cast<size_t>(MinRowDigits));
    const size_t prefix = 1 + digits;
    // A pattern the song lacks has no cells to show, only blank rows.
    size_t available = patternRows > 0 ? view.Cells[0].size() : 0;
    for (const auto& row : view.Cells) available = std::min(available, row.size());
    const size_t shown = columns > prefix ? std::min(available, (columns - prefix) / (cellWidth + 1)) : 0;

    std::vector<std::string> lines;
    std::string heading(prefix, ' ');
    for (size_t c = 0; c < shown; ++c) {
        const bool muted = c < view.Muted.size() && view.Muted[c];
        heading += CellSeparator;
        heading += PadOrCut(std::to_string(c + 1) + (muted ? " muted" : ""), cellWidth);
    }
    // Channels left out are counted at the heading's end, where there is room.
    const size_t total = std::max(available, view.Muted.size());
    if (shown < total) {
        const std::string more = std::string(1, CellSeparator) + "+" + std::to_string(total - shown);
        if (heading.size() + more.size() <= columns) heading += more;
    }
    lines.push_back(std::move(heading));
    // The row being heard stays in the middle; rows before the pattern's
    // first or after its last are left blank, as a tracker scrolls.
    const long first = static_cast<long>(view.Row) - rows / 2;
    for (long r = first; r < first + rows; ++r) {
        if (r < 0 || r >= static_cast<long>(patternRows)) {
            lines.emplace_back();
            continue;
        }
        std::string number = std::to_string(r);
        std::string line(1, r == view.Row ? CurrentRowMark : ' ');
        line += std::string(digits - std::min(digits, number.size()), ' ') + number;
        const auto& cells = view.Cells[static_cast<size_t>(r)];
        for (size_t c = 0; c < shown; ++c) {
            line += CellSeparator;
            line += PadOrCut(SafeCell(cells[c]), cellWidth);
        }
        lines.push_back(std::move(line));
    }
    for (std::string& line : lines)
        if (line.size() > columns) line.resize(columns);
    return lines;
}

std::string Clock(double seconds) {
    if (!(seconds >= 0.0)) return "?";
    const long s = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::vector<std::string> ScreenLines(const TScreenInfo& info, int width, bool utf8, int height) {
    const int columns = std::max(width - 1, 1);
    std::vector<std::string> lines;
    lines.push_back("file " + std::to_string(info.FileNumber) + " of " + std::to_string(info.FileCount) + ": " +
                    FileNameText(info.Path));
    lines.push_back(Title(info, utf8) + "  [" + info.Format + ", " + std::to_string(info.Channels) + " channels" +
                    SubsongText(info) + "]");
    lines.push_back(ProgressLine(info, width));
    lines.push_back("order " + std::to_string(info.Order) + "/" + std::to_string(info.Orders) + "  pattern " +
                    std::to_string(info.Pattern) + "  row " + std::to_string(info.Row) + "/" + std::to_string(info.Rows) +
                    "  speed " + std::to_string(info.Speed) + "  tempo " + std::to_string(info.Tempo));
    lines.push_back(info.Settings + ", volume " + std::to_string(info.VolumePercent) + " %, " + RepeatText(info.Repeat));
    if (!info.Levels.empty()) {
        const std::string spaced = MetersLine(info, utf8, true);
        const std::string packed = MetersLine(info, utf8, false);
        if (Columns(spaced) <= columns)
            lines.push_back(spaced);
        else if (Columns(packed) <= columns)
            lines.push_back(packed);
    }
    bool help = height <= 0 || static_cast<int>(lines.size()) < height;
    if (info.ShowPattern) {
        // The view's heading and rows come before the keys' help, which
        // gives way when only a few rows would be left.
        int rows = DefaultPatternRows;
        if (height > 0) {
            const int room = height - static_cast<int>(lines.size()) - 1;
            rows = room - 1;
            if (rows < PatternRowsBeforeHelp && room >= 1) {
                rows = room;
                help = false;
            }
        }
        if (rows >= 1) {
            const std::vector<std::string> view = PatternLines(info.View, width, rows);
            lines.insert(lines.end(), view.begin(), view.end());
        }
    }
    if (help)
        lines.push_back((info.Subsongs > 1 ? std::string(SubsongKeysHelp) : std::string()) + std::string(KeysHelp));
    if (height > 0 && static_cast<int>(lines.size()) > height) lines.resize(static_cast<size_t>(height));
    for (std::string& line : lines) line = Fit(line, columns);
    return lines;
}

std::string PlainLine(const TScreenInfo& info) {
    std::string line = "file " + std::to_string(info.FileNumber) + " of " + std::to_string(info.FileCount) + ": " +
                       FileNameText(info.Path) + ": " + Title(info, true) + " [" + info.Format + ", " +
                       std::to_string(info.Channels) + " channels" + SubsongText(info) + "] " +
                       (info.Duration < 0 ? std::string("?") : Clock(info.Duration));
    return line;
}

void TScreen::Draw(const std::vector<std::string>& lines, int width) {
    std::string out;
    if (width != LastWidth && LinesDrawn > 0) {
        // Lines drawn for another width may have wrapped: start afresh.
        out += "\x1b[2J\x1b[H";
    } else if (LinesDrawn > 1) {
        out += "\r\x1b[" + std::to_string(LinesDrawn - 1) + "A";
    } else {
        out += "\r";
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        out += "\x1b[K";
        if (i + 1 < lines.size()) out += "\r\n";
    }
    out += "\x1b[J";
    std::fputs(out.c_str(), Out);
    std::fflush(Out);
    LinesDrawn = static_cast<int>(lines.size());
    LastWidth = width;
}

void TScreen::Erase() {
    if (LinesDrawn == 0) return;
    std::string out = "\r";
    if (LinesDrawn > 1) out += "\x1b[" + std::to_string(LinesDrawn - 1) + "A";
    out += "\x1b[J";
    std::fputs(out.c_str(), Out);
    std::fflush(Out);
    LinesDrawn = 0;
}

void TScreen::Leave() {
    if (LinesDrawn == 0) return;
    std::fputs("\r\n", Out);
    std::fflush(Out);
    LinesDrawn = 0;
}

}  // namespace zq::tool
