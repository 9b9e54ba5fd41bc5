// zqplay play as a listener meets it: the screen's texts on their own, and
// the built binary driven through a pseudo-terminal with SDL's disk audio
// driver, whose file holds exactly what was sent to the "device" (silence
// included while paused) at about real-time speed.
#include "tools/zqplay/play_screen.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mod_writer.h"
#include "tests/support/zqplay_fixture.h"

extern char** environ;

namespace zq {
namespace {

namespace fs = std::filesystem;
using test::Slurp;
using tool::TScreenInfo;

// ---- The screen's texts ----

int Columns(const std::string& text) {
    int n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

TScreenInfo WideSong() {
    TScreenInfo info;
    info.FileNumber = 2;
    info.FileCount = 7;
    info.Path = "music/a very long folder name/and an even longer file name.xm";
    info.Title = "Caf\xE9 \xE0 la gare: a title that goes on and on";
    info.Format = "xm";
    info.Channels = 32;
    info.Elapsed = 83.4;
    info.Duration = 245.0;
    info.Order = 12;
    info.Orders = 40;
    info.Settings = "sinc, ramping on, separation 100 %, 44100 Hz";
    info.Levels.assign(32, 0.5f);
    return info;
}

// A line wider than the terminal wraps, and the next redraw then lands one
// line too low: no line may reach the last column, whatever the width.
TEST(PlayScreenText, NoLineReachesTheLastColumn) {
    const TScreenInfo info = WideSong();
    for (const bool utf8 : {true, false})
        for (int width = 1; width <= 200; ++width)
            for (const std::string& line : tool::ScreenLines(info, width, utf8))
                ASSERT_LT(Columns(line), std::max(width, 2)) << "width " << width << ": " << line;
}

TEST(PlayScreenText, MetersOnlyWhenTheyFitAndLevelsShowInThem) {
    TScreenInfo info = WideSong();
    auto meters = [&](int width) -> std::optional<std::string> {
        for (const std::string& line : tool::ScreenLines(info, width, true))
            if (line.starts_with("levels")) return line;
        return std::nullopt;
    };
    EXPECT_FALSE(meters(39)) << "32 meters in 39 columns";
    // Side by side when spaced ones do not fit.
    ASSERT_TRUE(meters(40));
    EXPECT_EQ(Columns(*meters(40)), 7 + 32);
    ASSERT_TRUE(meters(120));
    EXPECT_EQ(Columns(*meters(120)), 7 + 2 * 32);
    info.Levels = {0.0f, 0.01f, 1.0f, 0.5f};
    // Silent: blank; the quietest sound still shows; full: the full block.
    EXPECT_EQ(*meters(80), "levels   \u2581 \u2588 \u2584 ");
    EXPECT_EQ(tool::ScreenLines(info, 80, false)[5], "levels   . @ = ");
}

TEST(PlayScreenText, TimesAndTheUnknownDuration) {
    struct TCase {
        double Elapsed, Duration;
        const char* Shown;
        const char* Total;  // on the plain line
    };
    const TCase cases[] = {
        {0.0, 65.0, "0:00 / 1:05", "] 1:05"},
        {59.99, 3599.0, "0:59 / 59:59", "] 59:59"},
        {3725.0, -1.0, "62:05 / ?", "] ?"},
    };
    for (const TCase& c : cases) {
        TScreenInfo info = WideSong();
        info.Elapsed = c.Elapsed;
        info.Duration = c.Duration;
        const std::string line = tool::ScreenLines(info, 100, true)[2];
        EXPECT_NE(line.find(c.Shown), std::string::npos) << line;
        EXPECT_TRUE(tool::PlainLine(info).ends_with(c.Total)) << tool::PlainLine(info);
    }
}

// A terminal of few rows gets no more lines than it has, so that redrawing
// never scrolls: the keys' help goes first, then lines from the end.
TEST(PlayScreenText, NeverMoreLinesThanTheTerminalHas) {
    const TScreenInfo info = WideSong();
    const std::vector<std::string> all = tool::ScreenLines(info, 100, true);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(tool::ScreenLines(info, 100, true, 0), all);
    EXPECT_EQ(tool::ScreenLines(info, 100, true, 7), all);
    for (const int rows : {1, 2, 5, 6}) {
        SCOPED_TRACE(rows);
        const std::vector<std::string> lines = tool::ScreenLines(info, 100, true, rows);
        EXPECT_EQ(lines, std::vector<std::string>(all.begin(), all.begin() + rows));
    }
}

// Texts from a file must not be able to move the cursor or recolour the
// terminal: control bytes, C1 controls included, become dots.
TEST(PlayScreenText, ModuleTextsCannotCarryEscapeCodes) {
    EXPECT_EQ(tool::ModuleText("a\x1b[2Jb\x9b" "1m\x07", true), "a.[2Jb.1m.");
    EXPECT_EQ(tool::ModuleText("Caf\xE9", true), "Caf\xC3\xA9");
    EXPECT_EQ(tool::ModuleText("Caf\xE9", false), "Caf?");
    // File names are the bytes they are (UTF-8 names stay), controls aside:
    // C1 too, as a raw byte and as UTF-8, but not a UTF-8 character that
    // merely holds such a byte.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"na\xC3\xAFve\x1b.mod", "na\xC3\xAFve..mod"},
        {"a\x9b" "1m", "a.1m"},
        {"a\xC2\x9B" "1m", "a.1m"},
        {"a\xC2\x85\xC2\xA0", "a.\xC2\xA0"},
        {"\xC4\x9B\xE2\x82\xAC", "\xC4\x9B\xE2\x82\xAC"},  // e caron, euro sign
        {"caf\xE9\x7F", "caf\xE9."},                             // Latin-1, not UTF-8
        {"\xE2\x80", "\xE2."},                                    // cut short
    };
    for (const auto& [name, shown] : names) EXPECT_EQ(tool::FileNameText(name), shown);
    EXPECT_EQ(tool::ModuleName(std::string_view("tiny\0junk", 9)), "tiny");
    TScreenInfo info = WideSong();
    info.Title = "\x1b]0;owned\x07";
    info.Path = "\x1b[31mred.mod";
    EXPECT_EQ(tool::PlainLine(info).find('\x1b'), std::string::npos);
    for (const std::string& line : tool::ScreenLines(info, 100, true)) EXPECT_EQ(line.find('\x1b'), std::string::npos);
}

// A pattern of `rows` rows and four channels whose cells tell their place:
// "C-4 01 40 A06" style, 13 columns, the instrument the channel (from 1), the
// parameter the row (hexadecimal).
tool::TPatternView FourChannelPattern(int rows, int row) {
    tool::TPatternView view;
    view.Row = row;
    for (int r = 0; r < rows; ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < 4; ++c) {
            char cell[48];
            std::snprintf(cell, sizeof cell, "C-4 %02d 40 A%02X", c + 1, r & 0xFF);
            cells.emplace_back(cell);
        }
        view.Cells.push_back(std::move(cells));
    }
    view.Muted = {false, true, false, false, false, false};
    return view;
}

// The view never reaches the last column, marks the row being heard, and
// leaves out the channels that do not fit whole.
TEST(PlayScreenText, PatternViewFitsTheWidth) {
    struct TCase {
        int Width;
        size_t Channels;   // shown
        const char* More;  // how the heading ends
    };
    // A row takes 3 columns (mark, two digits), a channel 14 ('|' and the
    // cell). The song has six channels, of which the view was handed four.
    const TCase cases[] = {{1, 0, " "},       {10, 0, "|+6"},  {18, 1, "1            "}, {31, 1, "|+5"},
                           {32, 2, "muted      "}, {60, 4, "4            "}, {59, 3, "|+3"}, {200, 4, "|+2"}};
    const tool::TPatternView view = FourChannelPattern(64, 10);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Width);
        const std::vector<std::string> lines = tool::PatternLines(view, c.Width, 7);
        ASSERT_EQ(lines.size(), 8u);
        for (const std::string& line : lines) EXPECT_LT(Columns(line), std::max(c.Width, 2)) << line;
        const std::string& heading = lines[0];
        const auto cellBars = std::count(heading.begin(), heading.end(), '|') - (heading.ends_with(c.More) && c.More[0] == '|');
        EXPECT_EQ(static_cast<size_t>(cellBars), c.Channels) << heading;
        EXPECT_TRUE(heading.ends_with(c.More)) << heading;
        EXPECT_EQ(lines[0].find("2 muted") != std::string::npos, c.Channels >= 2) << lines[0];
        // Rows 7..13, the heard one in the middle and the only one marked.
        const std::string& heard = lines[4];
        if (c.Width > 3) {
            EXPECT_TRUE(heard.starts_with(">10")) << heard;
        }
        for (size_t i = 1; i < lines.size(); ++i) {
            if (i != 4) {
                EXPECT_FALSE(lines[i].starts_with(">")) << lines[i];
            }
        }
        for (size_t ch = 0; ch < 4; ++ch) {
            char cell[48];
            std::snprintf(cell, sizeof cell, "C-4 %02zu 40 A0A", ch + 1);
            EXPECT_EQ(heard.find(cell) != std::string::npos, ch < c.Channels) << heard;
        }
    }
}

TEST(PlayScreenText, PatternViewRowsAroundTheHeardOne) {
    // At the pattern's start and end the rows beyond it are blank.
    std::vector<std::string> lines = tool::PatternLines(FourChannelPattern(64, 0), 100, 5);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "");
    EXPECT_TRUE(lines[3].starts_with("> 0|C-4 01 40 A00|")) << lines[3];
    EXPECT_TRUE(lines[5].starts_with("  2|")) << lines[5];
    lines = tool::PatternLines(FourChannelPattern(64, 63), 100, 5);
    EXPECT_TRUE(lines[3].starts_with(">63|")) << lines[3];
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "");
    // Row numbers of a long pattern line up; an absent pattern (no cells)
    // still draws blank rows, never a cell out of range.
    lines = tool::PatternLines(FourChannelPattern(256, 255), 100, 3);
    EXPECT_TRUE(lines[1].starts_with(" 254|")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with(">255|")) << lines[2];
    tool::TPatternView empty;
    empty.Muted = {false, false};
    lines = tool::PatternLines(empty, 100, 3);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "   |+2");
    EXPECT_EQ(lines[2], "");
    // Whatever a cell holds, no control reaches the terminal.
    tool::TPatternView odd = FourChannelPattern(1, 0);
    odd.Cells[0][0] = "\x1b[2J\x9b" "1m";
    lines = tool::PatternLines(odd, 100, 1);
    EXPECT_EQ(lines[1].find('\x1b'), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(".[2J.1m"), std::string::npos) << lines[1];
}

// With the view on, the screen still has no more lines than the terminal:
// the view takes the rows left, the keys' help giving way when they are few.
TEST(PlayScreenText, PatternViewTakesTheRowsLeft) {
    TScreenInfo info = WideSong();
    info.ShowPattern = true;
    info.View = FourChannelPattern(64, 20);
    struct TCase {
        int Height;
        size_t Lines;
        bool Help;
        bool View;
    };
    // Six lines come before the view (the meters among them at 100 columns).
    const TCase cases[] = {{0, 6 + 1 + 9 + 1, true, true}, {40, 40, true, true}, {11, 11, true, true},
                           {10, 10, false, true},          {8, 8, false, true},   {7, 7, true, false},
                           {6, 6, false, false},            {3, 3, false, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Height);
        const std::vector<std::string> lines = tool::ScreenLines(info, 100, true, c.Height);
        EXPECT_EQ(lines.size(), c.Lines);
        EXPECT_EQ(lines.back().ends_with("q quit"), c.Help) << lines.back();
        const bool heard = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with(">20|"); });
        EXPECT_EQ(heard, c.View);
    }
    info.ShowPattern = false;
    EXPECT_EQ(tool::ScreenLines(info, 100, true, 40).size(), 7u);
}

// ---- The program on a pseudo-terminal ----

constexpr long BytesPerSecond = 44100 * 4;
constexpr size_t Window = 4096;
constexpr int Startup = 60000;  // ms; generous for the sanitizer build on a busy machine
constexpr int Patience = 30000;

long FileSize(const fs::path& path) {
    struct stat s{};
    return stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : 0;
}

bool AllZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// Where `window` (frame-aligned) first occurs in `reference`, or -1.
long FindFrames(const std::string& reference, std::string_view window) {
    for (size_t from = 0;;) {
        const size_t at = reference.find(window, from);
        if (at == std::string::npos) return -1;
        if (at % 4 == 0) return static_cast<long>(at);
        from = at + 1;
    }
}

// A song of one row (a pattern break on it): it ends 0.12 s after it starts.
std::vector<uint8_t> OneRowSong(const std::string& title) {
    test::ModWriter w;
    w.Title = title;
    test::ModSampleSpec square;
    square.Name = "square";
    square.LengthWords = 16;
    square.LoopStartWords = 0;
    square.LoopLengthWords = 16;
    for (int i = 0; i < 32; ++i) square.Data.push_back(i < 16 ? 0x60 : 0xA0);
    w.Samples.push_back(square);
    w.SetCell(0, 1, 0, {1, 428, 0xD, 0});
    return w.Build();
}

class PlayOnATerminal : public test::ZqplayFixture {
protected:
    void SetUp() override {
        ZqplayFixture::SetUp();
        if (IsSkipped()) return;
        Audio = Dir / "audio.raw";
    }
    void TearDown() override {
        if (Child > 0) {
            kill(Child, SIGKILL);
            waitpid(Child, nullptr, 0);
        }
        if (Master >= 0) close(Master);
        if (Slave >= 0) close(Slave);
        ZqplayFixture::TearDown();
    }

    static std::string Corpus(const std::string& name) { return std::string(ZQ_CORPUS_DIR) + "/" + name; }

    std::vector<std::string> Environment(const std::string& audioFile) const {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view v(*e);
            if (!v.starts_with("SDL_AUDIODRIVER=") && !v.starts_with("SDL_DISKAUDIOFILE=") && !v.starts_with("LC_ALL="))
                env.emplace_back(v);
        }
        env.push_back("SDL_AUDIODRIVER=disk");
        env.push_back("SDL_DISKAUDIOFILE=" + audioFile);
        env.push_back("LC_ALL=C.UTF-8");
        return env;
    }

    // Starts `zqplay play ARGS` on a new pseudo-terminal of 100 columns; the
    // test keeps the terminal's other end to read its modes afterwards.
    void Start(const std::vector<std::string>& args, const std::string& audioFile = "") {
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        ASSERT_EQ(openpty(&Master, &Slave, nullptr, nullptr, &size), 0);
        ASSERT_EQ(tcgetattr(Slave, &Before), 0);
        std::vector<std::string> argv = {Binary, "play"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::vector<std::string> env = Environment(audioFile.empty() ? Audio.string() : audioFile);
        std::vector<char*> argp, envp;
        for (const auto& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        argp.push_back(nullptr);
        envp.push_back(nullptr);
        Child = fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            setsid();
            ioctl(Slave, TIOCSCTTY, 0);
            dup2(Slave, 0);
            dup2(Slave, 1);
            dup2(Slave, 2);
            close(Master);
            execve(argp[0], argp.data(), envp.data());
            _exit(127);
        }
    }

    // Reads what the program wrote for up to `ms`.
    void Pump(int ms) {
        pollfd p{Master, POLLIN, 0};
        if (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
            char chunk[4096];
            const ssize_t got = read(Master, chunk, sizeof chunk);
            if (got > 0) Output.append(chunk, static_cast<size_t>(got));
        }
    }

    // Polls until `condition` holds; false when `timeoutMs` ran out first.
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Pump(20);
        }
        return true;
    }
    bool WaitForText(const std::string& text, int timeoutMs = Patience) {
        const size_t from = Output.size();
        return WaitUntil([&] { return Output.find(text, from) != std::string::npos; }, timeoutMs);
    }
    bool WaitForAudio(long bytes, int timeoutMs = Patience) {
        return WaitUntil([&] { return FileSize(Audio) >= bytes; }, timeoutMs);
    }

    void Send(const std::string& keys) {
        ASSERT_EQ(write(Master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The exit status once the program ended within the time (128 + the
    // signal if one killed it), else -1.
    int ExitWithin(int timeoutMs) {
        int result = -1;
        WaitUntil(
            [&] {
                int status = 0;
                if (waitpid(Child, &status, WNOHANG) != Child) return false;
                Child = -1;
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            timeoutMs);
        Pump(0);
        return result;
    }

    // The time the screen showed last ("m:ss / "), in seconds; -1 if none.
    double ShownTime() const {
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        for (size_t at = Output.rfind(" / "); at != std::string::npos && at > 0; at = Output.rfind(" / ", at - 1)) {
            // "m:ss" ends where " / " starts.
            if (at < 4 || !digit(Output[at - 1]) || !digit(Output[at - 2]) || Output[at - 3] != ':') continue;
            size_t start = at - 3;
            while (start > 0 && digit(Output[start - 1])) --start;
            if (start == at - 3) continue;
            return std::stod(Output.substr(start, at - 3 - start)) * 60 + std::stod(Output.substr(at - 2, 2));
        }
        return -1.0;
    }

    // `zqplay render` of the same song with the same (default) settings:
    // what the device must have been sent, as raw frames.
    std::string Reference(const std::string& song, int seconds) const {
        const fs::path wav = Dir / "reference.wav";
        const std::string command = "'" + Binary + "' render --seconds " + std::to_string(seconds) + " -o '" +
                                    wav.string() + "' '" + song + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return {};
        const std::string bytes = Slurp(wav);
        constexpr size_t HeaderBytes = 44;
        return bytes.size() > HeaderBytes && bytes.compare(36, 4, "data") == 0 ? bytes.substr(HeaderBytes) : std::string();
    }

    // Where the audio written at file offset `at` (a sounding window) is
    // in the reference, in bytes.
    long ReferenceOffset(const std::string& audio, long at, const std::string& reference) const {
        const std::string_view window = std::string_view(audio).substr(static_cast<size_t>(at - at % 4), Window);
        if (window.size() < Window || AllZero(window)) return -1;
        return FindFrames(reference, window);
    }

    void ExpectModesRestored() {
        termios after{};
        ASSERT_EQ(tcgetattr(Slave, &after), 0);
        EXPECT_EQ(after.c_lflag, Before.c_lflag);
        EXPECT_EQ(after.c_iflag, Before.c_iflag);
        EXPECT_EQ(after.c_oflag, Before.c_oflag);
        EXPECT_EQ(after.c_cc[VMIN], Before.c_cc[VMIN]);
        EXPECT_EQ(after.c_cc[VTIME], Before.c_cc[VTIME]);
        // The cursor hidden under the screen is shown again.
        const size_t hidden = Output.rfind("\x1b[?25l");
        if (hidden != std::string::npos) {
            EXPECT_NE(Output.find("\x1b[?25h", hidden), std::string::npos);
        }
    }

    void StartLongSong(std::string& reference);

    fs::path Audio;
    pid_t Child = -1;
    int Master = -1;
    int Slave = -1;
    termios Before{};
    std::string Output;
};

// Long, sounding from its start, and never the same 4,096 bytes twice in its
// first 40 s, so that a window of its sound tells where in the song it is.
const char* const LongSong = "it/pingus-data--pingus-5.it";

// Renders the first 40 s of LongSong into `reference`, starts playing it and
// waits for its screen and 2 s of its sound.
void PlayOnATerminal::StartLongSong(std::string& reference) {
    const std::string song = Corpus(LongSong);
    reference = Reference(song, 40);
    ASSERT_FALSE(reference.empty());
    Start({song});
    ASSERT_TRUE(WaitForText("order", Startup)) << Output;
    ASSERT_TRUE(WaitForAudio(2 * BytesPerSecond));
}

// Paused, only silence reaches the device; resumed, the music goes on from
// the frame where it stopped (nothing queued is lost or played twice).
TEST_F(PlayOnATerminal, PauseSilencesAndResumeGoesOnWhereItStopped) {
    std::string reference;
    ASSERT_NO_FATAL_FAILURE(StartLongSong(reference));
    Send(" ");
    ASSERT_TRUE(WaitForText("paused"));
    const long pausedAt = FileSize(Audio);
    const double shownAtPause = ShownTime();
    ASSERT_TRUE(WaitForAudio(pausedAt + BytesPerSecond));
    Pump(200);
    EXPECT_EQ(ShownTime(), shownAtPause) << "the clock ran on while paused";
    // What the device held when the key came (one buffer in flight, one in
    // the file's own buffer) may still be music; after that, silence.
    constexpr long InFlight = 3 * static_cast<long>(Window);
    const long silentUntil = FileSize(Audio);
    std::string audio = Slurp(Audio);
    EXPECT_TRUE(AllZero(std::string_view(audio).substr(static_cast<size_t>(pausedAt + InFlight),
                                                       static_cast<size_t>(silentUntil - pausedAt - InFlight))))
        << "music went on while paused";

    Send(" ");
    ASSERT_TRUE(WaitUntil([&] { return !AllZero(std::string_view(Slurp(Audio)).substr(static_cast<size_t>(silentUntil))); },
                          Patience));
    ASSERT_TRUE(WaitForAudio(FileSize(Audio) + BytesPerSecond));
    audio = Slurp(Audio);
    // A sounding window before the pause and one after it: their distance
    // in the song equals their distance in the file less the silence the
    // pause put between them (within a device buffer or two).
    const long before = pausedAt - 4 * static_cast<long>(Window);
    const long after = static_cast<long>(audio.size()) - 4 * static_cast<long>(Window);
    const long inSongBefore = ReferenceOffset(audio, before, reference);
    const long inSongAfter = ReferenceOffset(audio, after, reference);
    ASSERT_GE(inSongBefore, 0);
    ASSERT_GE(inSongAfter, 0);
    long silence = 0;
    // The driver writes whole device buffers from the file's start on.
    for (long at = before / static_cast<long>(Window) * static_cast<long>(Window); at + static_cast<long>(Window) <= after;
         at += static_cast<long>(Window))
        if (AllZero(std::string_view(audio).substr(static_cast<size_t>(at), Window))) silence += static_cast<long>(Window);
    EXPECT_GE(silence, BytesPerSecond * 9 / 10);
    EXPECT_NEAR(static_cast<double>(inSongAfter - inSongBefore), static_cast<double>(after - before - silence),
                2.0 * Window);
    Send("q");
    EXPECT_EQ(ExitWithin(Patience), 0);
}

// → and ← move both the time shown and what is heard by 10 s.
TEST_F(PlayOnATerminal, ArrowsSeekTenSecondsInTimeShownAndInSound) {
    std::string reference;
    ASSERT_NO_FATAL_FAILURE(StartLongSong(reference));
    ASSERT_TRUE(WaitUntil([&] { return ShownTime() >= 1.0; }, Patience));

    struct TStep {
        const char* Key;
        double Jump;
    };
    for (const TStep step : {TStep{"\x1b[C", 10.0}, TStep{"\x1b[D", -10.0}}) {
        SCOPED_TRACE(step.Jump);
        const double shown = ShownTime();
        const long sentAt = FileSize(Audio);
        const long before = sentAt - 4 * static_cast<long>(Window);
        Send(step.Key);
        ASSERT_TRUE(WaitUntil([&] { return std::abs(ShownTime() - (shown + step.Jump)) <= 1.0; }, Patience))
            << "shown " << ShownTime() << " after " << shown;
        ASSERT_TRUE(WaitForAudio(sentAt + 2 * BytesPerSecond));
        const std::string audio = Slurp(Audio);
        const long after = static_cast<long>(audio.size()) - 4 * static_cast<long>(Window);
        const long inSongBefore = ReferenceOffset(audio, before, reference);
        const long inSongAfter = ReferenceOffset(audio, after, reference);
        ASSERT_GE(inSongBefore, 0);
        ASSERT_GE(inSongAfter, 0);
        const double jumped = static_cast<double>((inSongAfter - inSongBefore) - (after - before)) / BytesPerSecond;
        EXPECT_NEAR(jumped, step.Jump, 0.5);
    }
    Send("q");
    EXPECT_EQ(ExitWithin(Patience), 0);
}

TEST_F(PlayOnATerminal, UpAndDownJumpBetweenOrders) {
    Start({Corpus(LongSong)});
    ASSERT_TRUE(WaitForText("order 0/", Startup)) << Output;
    Send("\x1b[A");
    EXPECT_TRUE(WaitForText("order 1/"));
    Send("\x1b[A");
    EXPECT_TRUE(WaitForText("order 2/"));
    Send("\x1b[B");
    EXPECT_TRUE(WaitForText("order 1/"));
    Send("q");
    EXPECT_EQ(ExitWithin(Patience), 0);
}

// Volume down to nothing silences what the device gets; back up, it sounds.
TEST_F(PlayOnATerminal, VolumeKeysChangeTheSound) {
    Start({Corpus(LongSong)});
    ASSERT_TRUE(WaitForText("volume 100 %", Startup)) << Output;
    ASSERT_TRUE(WaitForAudio(BytesPerSecond));
    Send("----------");
    ASSERT_TRUE(WaitForText("volume 0 %"));
    // What was queued before the keys still plays out first.
    const long from = FileSize(Audio) + BytesPerSecond / 2;
    ASSERT_TRUE(WaitForAudio(from + BytesPerSecond));
    EXPECT_TRUE(AllZero(std::string_view(Slurp(Audio)).substr(static_cast<size_t>(from), BytesPerSecond)));
    Send("+");
    ASSERT_TRUE(WaitForText("volume 10 %"));
    const long later = FileSize(Audio) + BytesPerSecond / 2;
    ASSERT_TRUE(WaitForAudio(later + BytesPerSecond));
    EXPECT_FALSE(AllZero(std::string_view(Slurp(Audio)).substr(static_cast<size_t>(later), BytesPerSecond)));
    Send("q");
    EXPECT_EQ(ExitWithin(Patience), 0);
}

TEST_F(PlayOnATerminal, NextPreviousAndQuitMoveThroughTheList) {
    const std::vector<std::string> songs = {Corpus(LongSong), Corpus("xm/vodovod--flow.xm"), Corpus("s3m/gl-117-data--stars.s3m")};
    Start(songs);
    ASSERT_TRUE(WaitForText("file 1 of 3", Startup)) << Output;
    const std::vector<std::pair<const char*, const char*>> steps = {
        {"n", "file 2 of 3"}, {"p", "file 1 of 3"}, {"p", "file 1 of 3"}, {"n", "file 2 of 3"}, {"n", "file 3 of 3"}};
    for (const auto& [key, shown] : steps) {
        Send(key);
        EXPECT_TRUE(WaitForText(shown)) << key << " should show " << shown;
    }
    EXPECT_NE(Output.find("vodovod--flow.xm"), std::string::npos);
    Send("q");
    EXPECT_EQ(ExitWithin(Patience), 0);
    ExpectModesRestored();
}

// --repeat forever keeps a one-row song playing; r makes it play once, so
// it ends; n past the last file ends the list.
TEST_F(PlayOnATerminal, RepeatKeyAndOption) {
    const std::string tiny = WriteFile("tiny.mod", OneRowSong("tiny"));
    Start({"--repeat", "forever", tiny});
    ASSERT_TRUE(WaitForText("repeat for ever", Startup)) << Output;
    // One pass sounds for 0.12 s: sound a second in shows that it went on.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string audio = Slurp(Audio);
            return audio.size() > static_cast<size_t>(BytesPerSecond) && !AllZero(std::string_view(audio).substr(BytesPerSecond));
        },
        Patience))
        << "a song repeated for ever ended";
    Send("r");
    EXPECT_EQ(ExitWithin(Patience), 0);
    ExpectModesRestored();
}

// < and > move between the sub-songs of a module; --subsong all plays them
// one after the other.
TEST_F(PlayOnATerminal, SubsongKeysAndOption) {
    const std::string two = WriteFile("two.mod", test::TwoSubsongMod());
    Start({"--repeat", "forever", two});
    ASSERT_TRUE(WaitForText("sub-song 1/2", Startup)) << Output;
    Send(">");
    ASSERT_TRUE(WaitForText("sub-song 2/2")) << Output;
    Send("<");
    ASSERT_TRUE(WaitForText("sub-song 1/2")) << Output;
    Send("q");
    EXPECT_EQ(ExitWithin(Patience), 0);

    const fs::path out = Dir / "out.txt";
    const std::string command = "SDL_AUDIODRIVER=dummy '" + Binary + "' play --subsong all '" + two + "' >'" + out.string() +
                                "' 2>/dev/null </dev/null";
    const int status = std::system(("timeout 120 sh -c \"" + command + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = Slurp(out);
    EXPECT_NE(text.find("two songs [mod, 4 channels, sub-song 1/2]"), std::string::npos) << text;
    EXPECT_NE(text.find("two songs [mod, 4 channels, sub-song 2/2]"), std::string::npos) << text;
}

// The pattern view comes and goes with its key and shows the song's cells
// as its tracker writes them.
TEST_F(PlayOnATerminal, PatternViewKeyTogglesTheView) {
    const std::string song = WriteFile("one row.mod", OneRowSong("cells"));
    Start({"--repeat", "forever", song});
    ASSERT_TRUE(WaitForText("q quit", Startup)) << Output;
    const std::string cell = "C-2 01 D00";
    EXPECT_EQ(Output.find(cell), std::string::npos);
    Send("v");
    ASSERT_TRUE(WaitForText(cell)) << Output;
    EXPECT_NE(Output.find("|4 "), std::string::npos) << "all four channels fit in 100 columns";
    // The last whole frame drawn, from its first line to the keys' help.
    auto lastFrame = [&] {
        const size_t end = Output.rfind("q quit");
        const size_t start = end == std::string::npos ? end : Output.rfind("file 1 of 1", end);
        return start == std::string::npos ? std::string() : Output.substr(start, end - start);
    };
    Send("v");
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string frame = lastFrame();
            return !frame.empty() && frame.find(cell) == std::string::npos && frame.find("|1") == std::string::npos;
        },
        Patience))
        << lastFrame();
    Send("q");
    EXPECT_EQ(ExitWithin(Patience), 0);
}

TEST_F(PlayOnATerminal, StartOptionStartsThatFarIn) {
    Start({"--start", "20", Corpus(LongSong)});
    ASSERT_TRUE(WaitUntil([&] { return ShownTime() >= 0.0; }, Startup)) << Output;
    EXPECT_GE(ShownTime(), 20.0);
    EXPECT_LT(ShownTime(), 30.0);
    Send("\x1b");
    EXPECT_EQ(ExitWithin(Patience), 0);
}

// Every way out puts the terminal back as it was.
TEST_F(PlayOnATerminal, TerminalModesAreRestoredOnEveryWayOut) {
    struct TCase {
        const char* Name;
        const char* Keys;  // sent to the terminal, or
        int Signal;        // sent to the program
        int Status;
    };
    const TCase cases[] = {
        {"q", "q", 0, 0},
        {"lone Esc", "\x1b", 0, 0},
        {"Ctrl-C", "\x03", 0, 130},
        {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
        {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
        {"SIGQUIT", "", SIGQUIT, 128 + SIGQUIT},
        {"n past the last file", "n", 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Start({Corpus(LongSong)});
        ASSERT_TRUE(WaitForText("order", Startup)) << Output;
        if (c.Signal != 0) {
            kill(Child, c.Signal);
        } else {
            Send(c.Keys);
        }
        EXPECT_EQ(ExitWithin(Patience), c.Status);
        ExpectModesRestored();
        close(Master);
        close(Slave);
        Master = Slave = -1;
        Output.clear();
    }
}

// A device that fails its writes is one that went away: SDL's disk driver
// on /dev/full reports it removed.
TEST_F(PlayOnATerminal, ALostSoundDeviceEndsWithAMessageAndTheTerminalBack) {
    Start({Corpus(LongSong)}, "/dev/full");
    EXPECT_EQ(ExitWithin(Startup), 1);
    EXPECT_NE(Output.find("sound device went away"), std::string::npos) << Output;
    ExpectModesRestored();
}

// Standard output that is no terminal gets one plain line per file played,
// with no escape codes, even for a title made of them.
TEST_F(PlayOnATerminal, PlainLinesWhenOutputIsNoTerminal) {
    const std::string a = WriteFile("a.mod", OneRowSong("\x1b[31mred"));
    const std::string b = WriteFile("b.mod", OneRowSong("second"));
    const std::string bad = WriteFile("bad.mod", std::vector<uint8_t>(100, 7));
    const fs::path out = Dir / "out.txt";
    const fs::path err = Dir / "err.txt";
    std::string command = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + Audio.string() + "' '" + Binary + "' play '" + a +
                          "' '" + bad + "' '" + b + "' >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(("timeout 120 sh -c \"" + command + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "a file could not be played";
    const std::string text = Slurp(out);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("file 1 of 3: " + a), std::string::npos) << text;
    EXPECT_NE(text.find("file 3 of 3: " + b + ": second [mod, 4 channels] 0:00"), std::string::npos) << text;
    EXPECT_NE(Slurp(err).find("bad.mod"), std::string::npos);
}

TEST_F(PlayOnATerminal, ShuffleStillPlaysEveryFileOnce) {
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) files.push_back(WriteFile("song" + std::to_string(i) + ".mod", OneRowSong("song")));
    std::string command = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + Audio.string() + "' '" + Binary + "' play --shuffle";
    for (const auto& f : files) command += " '" + f + "'";
    command += " >'" + (Dir / "out.txt").string() + "' </dev/null 2>/dev/null";
    const int status = std::system(("timeout 120 sh -c \"" + command + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = Slurp(Dir / "out.txt");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t at = text.find(files[i] + ":");
        EXPECT_NE(at, std::string::npos) << files[i];
        EXPECT_EQ(text.find(files[i] + ":", at + 1), std::string::npos) << files[i] << " twice";
    }
}

TEST_F(PlayOnATerminal, BadPlayOptionsAreUsageErrors) {
    const std::string tiny = WriteFile("tiny.mod", OneRowSong("tiny"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--repeat", "x"}, {"--repeat", "-1"}, {"--repeat"}, {"--start", "-1"},
          {"--start", "1e3"}, {"--start", "0x10"}, {"--shuffle=yes"}}) {
        std::string command = "'" + Binary + "' play";
        for (const auto& a : args) command += " '" + a + "'";
        command += " '" + tiny + "' >/dev/null 2>&1 </dev/null";
        const int status = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << args[0];
    }
}

}  // namespace
}  // namespace zq
