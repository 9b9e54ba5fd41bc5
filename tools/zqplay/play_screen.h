// What `zqplay play` shows: the compact screen that is redrawn in place on a
// terminal, and the one plain line per file for anything else. The texts are
// built from a plain description of the moment (no player, no terminal in
// them), so that they can be checked on their own.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/zqplay/terminal_text.h"

namespace zq::tool {

// The pattern being played, as the view shows it: its cells as the library
// formats them, for the first channels only (those that may fit), and which
// of all the song's channels are muted.
struct TPatternView {
    int Row = 0;  // the row being heard, from 0
    std::vector<std::vector<std::string>> Cells;  // [row][channel], the whole pattern
    std::vector<bool> Muted;                      // one per pattern channel of the song
};

struct TScreenInfo {
    int FileNumber = 1;  // from 1
    int FileCount = 1;
    std::string Path;
    std::string Title;   // bytes from the module (Latin-1)
    std::string Format;  // "xm", ...
    int Channels = 0;
    int Subsong = 1, Subsongs = 1;  // numbered from 1, as the tool numbers them
    double Elapsed = 0.0;    // seconds heard
    double Duration = -1.0;  // seconds of one pass; below 0 when unknown
    int Order = 0, Orders = 0, Pattern = 0, Row = 0, Rows = 0, Speed = 0, Tempo = 0;
    std::string Settings;  // the playback settings in force, as one text
    int VolumePercent = 100;
    long Repeat = 0;  // as zqp_set_repeat: 0 once, N more passes, -1 for ever
    bool Paused = false;
    std::vector<float> Levels;  // one 0..1 level per pattern channel
    bool ShowPattern = false;   // the pattern view is on
    TPatternView View;
};

// "m:ss" (minutes as many as needed); "?" for a negative time.
std::string Clock(double seconds);


// The screen's lines, none wider than `width` - 1 columns (so that no line
// wraps). The meters line is left out when it does not fit. With a `height`
// (rows; 0 for no limit) there are no more lines than that, so that a
// redraw never scrolls: the keys' help goes first, then lines from the end.
// With the pattern view on, it follows the other lines and takes the rows
// the height leaves (a few when there is no limit), before the keys' help
// when room is short.
std::vector<std::string> ScreenLines(const TScreenInfo& info, int width, bool utf8, int height = 0);

// The pattern view's lines: a heading of channel numbers (muted ones
// marked; "+N" for N channels left out, when there is room), then `rows` rows with the one being heard in the middle and
// marked by '>', as many channels as fit in `width` - 1 columns.
std::vector<std::string> PatternLines(const TPatternView& view, int width, int rows);

// The line for a file when standard output is no terminal: no escape codes.
std::string PlainLine(const TScreenInfo& info);

// Draws the screen's lines over the previous drawing.
class TScreen {
public:
    explicit TScreen(std::FILE* out) : Out(out) {}
    void Draw(const std::vector<std::string>& lines, int width);
    // Removes the drawing (before a message is printed in its place).
    void Erase();
    // Moves below the drawing, which stays on the terminal.
    void Leave();

private:
    std::FILE* Out;
    int LinesDrawn = 0;
    int LastWidth = 0;
};

}  // namespace zq::tool
