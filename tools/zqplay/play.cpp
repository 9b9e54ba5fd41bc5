// `zqplay play`. The library renders blocks that are queued on an SDL audio
// device, kept a quarter of a second ahead; what the screen shows is taken
// from the block being heard, not the one last mixed. Keys are read from the
// terminal in raw mode, which is restored on every way out.
#include "tools/zqplay/play.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <zqplayer/zqplayer.hpp>

#include "tools/zqplay/alsa_messages.h"
#include "tools/zqplay/arguments.h"
#include "tools/zqplay/commands.h"
#include "tools/zqplay/input_file.h"
#include "tools/zqplay/key_reader.h"
#include "tools/zqplay/sdl_library.h"
#include "tools/zqplay/play_screen.h"
#include "tools/zqplay/playback_options.h"
#include "tools/zqplay/terminal.h"
#include "tools/zqplay/terminal_text.h"

namespace zq::tool {

namespace {

// Turns the command line into a list of files and one open audio device, then runs a single
// session over them, choosing the next file by the outcome Play returns. Inside Play a polling
// loop takes signals, device loss and keys, tops up the queue through Fill, and redraws. Fill
// records a snapshot with each block it queues, and the screen and the order keys find the one
// being heard by subtracting the queued sound from the player's time. After any jump Restart must
// run, since queue and snapshots have to be dropped together. Volume, pause, repeat and the
// pattern view outlast a file; the player and screen details are set anew for each.
constexpr int OutputChannels = 2;
// Two channels of 16-bit samples: 2 × 2 = 4. It must change together with OutputChannels and the
// AUDIO_S16SYS format asked for in RunPlay, or the queue arithmetic goes wrong.
constexpr int BytesPerFrame = 4;
constexpr long FramesPerBlock = 1024;
constexpr int DeviceFrames = 1024;
constexpr double QueueAheadSeconds = 0.25;
constexpr double SeekStepSeconds = 10.0;
constexpr int VolumeStep = 10;
constexpr int MaxVolume = 200;
constexpr int FullVolume = 100;
constexpr long MaxRepeat = 1000000;
constexpr auto RedrawEvery = std::chrono::milliseconds(100);
// Far shorter than the quarter second queued ahead, so many passes of the loop fit in before the
// queue could run dry.
constexpr auto IdleWait = std::chrono::milliseconds(5);
// Indexed by the numeric value of the interpolation setting, so the order here must follow that
// enumeration.
constexpr std::array<std::string_view, 4> InterpolationNames = {"nearest", "linear", "cubic", "sinc"};

// Filled once by RunPlay and then only read, by reference, for the whole session. Repeat is the
// exception: the session copies it, because a key can change it.
struct TPlayOptions {
    TPlaybackOptions Playback;
    long Repeat = 0;  // as zqp_set_repeat
    double Start = 0.0;
    bool Shuffle = false;
    TSubsongChoice Subsong;
};

// OnKey also uses Finished, there meaning that the file plays on. For RunPlay, Failed marks the
// exit status but goes on to the next file, while Quit, Ended and DeviceLost stop the whole run.
enum class TOutcome { Finished, NextFile, PreviousFile, Quit, Ended, Failed, DeviceLost };

// The player's place and channel levels at the end of one queued block.
struct TSnapshot {
    // In seconds of the player's own time, the scale Heard() answers in, so the two can be
    // compared directly.
    double End = 0.0;
    int Order = 0, Pattern = 0, Row = 0, Speed = 0, Tempo = 0;
    // One entry per channel; muted and silent channels keep 0.
    std::vector<float> Levels;
};

std::string SettingsText(const TPlaybackOptions& o, long rate) {
    if (o.Exact) return "exact (nearest frame, as the intro plays), " + std::to_string(rate) + " Hz";
    // A negative value turns into a huge one in this cast, so the single size check below catches
    // both ends and prints "?".
    const auto mode = static_cast<size_t>(o.Interpolation);
    return std::string(mode < InterpolationNames.size() ? InterpolationNames[mode] : "?") + ", ramping " +
           (o.Ramping ? "on" : "off") + ", separation " + std::to_string(o.Separation) + " %, " + std::to_string(rate) +
           " Hz";
}

bool Utf8Terminal() {
    // A program starts in the "C" locale, so without this call nl_langinfo would not report the
    // user's character set. Only LC_CTYPE is taken over, which leaves number formatting as it was.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

void ScaleVolume(std::span<short> samples, int percent) {
    if (percent == FullVolume) return;
    for (short& s : samples) {
        // Worked out in a wider type and clamped, so loud samples flatten instead of wrapping
        // round: 30000 at 200 % gives 60000, stored as 32767.
        const long v = static_cast<long>(s) * percent / FullVolume;
        s = static_cast<short>(std::clamp<long>(v, std::numeric_limits<short>::min(), std::numeric_limits<short>::max()));
    }
}

// What stays from one file to the next: the device, the screen, and the
// settings the keys change.
class TPlaySession {
public:
    // The SDL table and the options are kept as references, so both must outlive the session; in
    // RunPlay they do.
    TPlaySession(const TSdl& sdl, const TPlayOptions& options, SDL_AudioDeviceID device, long rate, bool screen)
        : Sdl(sdl), Options(options), Device(device), Rate(rate), UseScreen(screen), Utf8(screen && Utf8Terminal()),
          UseKeys(isatty(STDIN_FILENO) != 0), Repeat(options.Repeat), Screen(stdout) {}

    TOutcome Play(const std::string& path, int number, int count);
    void Leave() { Screen.Leave(); }
    void EraseScreen() { Screen.Erase(); }

private:
    // The player's time is where mixing has got to; what is still queued has not been heard yet.
    // With the player at 12.0 s and 44100 bytes queued at 44100 Hz, 44100 / (4 × 44100) = 0.25 s
    // is taken off, giving 11.75 s.
    double Heard() const {
        const double queued = static_cast<double>(Sdl.GetQueuedAudioSize(Device)) / (BytesPerFrame * static_cast<double>(Rate));
        return std::max(Player.Time() - queued, 0.0);
    }
    void Fill();
    void Restart();
    void TakeSnapshot();
    const TSnapshot* Current(double heard);
    TOutcome OnKey(TKey key);
    void SeekOrderBy(int step);
    void SelectSubsong(int index);
    void Draw();
    void FillPatternView(int width);
    bool DeviceGone();

    const TSdl& Sdl;
    const TPlayOptions& Options;
    SDL_AudioDeviceID Device;
    long Rate;
    bool UseScreen;
    bool Utf8;
    // Keys come only from a terminal: a file or pipe on standard input is
    // no one pressing keys.
    bool UseKeys;
    // Starts from --repeat and is handed to each new player, so a change made with the key holds
    // for the files that follow.
    long Repeat;
    // Applied as blocks are queued, not as they are heard, so a change is audible only once the
    // sound already queued has played.
    int Volume = FullVolume;
    // Carried over to the next file: moving on while paused queues the new file, but it stays
    // silent until the pause is lifted.
    bool Paused = false;
    bool ShowPattern = false;
    TScreen Screen;

    // Of the file playing now.
    zqplayer::Player Player;
    TScreenInfo Info;
    // One entry per queued block, oldest first; Fill appends at the back and Current drops from
    // the front.
    std::deque<TSnapshot> Snapshots;
    std::vector<short> Block = std::vector<short>(static_cast<size_t>(FramesPerBlock * OutputChannels));
    // The player has no more to render. The queue may still hold sound, so this alone does not
    // mean the file is over.
    bool Ended = false;
};

// Must run straight after the Render it belongs to, as it reads the player's state at the end of
// that block.
void TPlaySession::TakeSnapshot() {
    TSnapshot s;
    s.End = Player.Time();
    s.Order = Player.Order();
    s.Pattern = Player.Pattern();
    s.Row = Player.Row();
    s.Speed = Player.Speed();
    s.Tempo = Player.Tempo();
    // The clamp comes before the cast, since a negative count would become an enormous size.
    s.Levels.resize(static_cast<size_t>(std::max(Player.Channels(), 0)));
    for (size_t c = 0; c < s.Levels.size(); ++c) {
        zqplayer::Player::ChannelState state;
        if (Player.Channel(static_cast<int>(c), state) == ZQP_OK && state.Sounding && !Player.Muted(static_cast<int>(c)))
            s.Levels[c] = state.Volume;
    }
    Snapshots.push_back(std::move(s));
}

void TPlaySession::Fill() {
    // At 44100 Hz this is 11025 frames, or 44100 bytes. From an empty queue the loop adds whole
    // blocks until that is reached: 11 blocks, 11264 frames.
    const auto ahead = static_cast<Uint32>(QueueAheadSeconds * static_cast<double>(Rate)) * BytesPerFrame;
    while (!Ended && Sdl.GetQueuedAudioSize(Device) < ahead) {
        const long got = Player.Render(Block);
        if (got > 0) {
            const auto samples = std::span<short>(Block).first(static_cast<size_t>(got * OutputChannels));
            ScaleVolume(samples, Volume);
            Sdl.QueueAudio(Device, samples.data(), static_cast<Uint32>(got * BytesPerFrame));
            TakeSnapshot();
        }
        // Anything short of a full block ends the song: 300 frames are queued and then the loop
        // stops, while zero or a negative result stops it with nothing queued. A song that ends
        // exactly on a block boundary is noticed at the next Render.
        Ended = got < FramesPerBlock;
    }
}

// After a jump: what was queued is dropped and the queue refilled from the
// player's new place.
void TPlaySession::Restart() {
    Sdl.ClearQueuedAudio(Device);
    // Old end times would mislead Current. After a jump back from 60 s to 50 s, an entry ending at
    // 60 s would not count as heard, and the screen would keep showing the old place.
    Snapshots.clear();
    Ended = false;
    Fill();
}

// Finds the first block that ends at or after the heard time: with ends 1.00, 1.02 and 1.05 and
// 1.03 heard, two are dropped and the third is returned. The last one is kept even when wholly
// heard, so the screen still has a place to show. The pointer is good only until that entry is
// dropped or Restart clears the list.
const TSnapshot* TPlaySession::Current(double heard) {
    // Blocks wholly heard are of no more use.
    while (Snapshots.size() > 1 && Snapshots.front().End < heard) Snapshots.pop_front();
    return Snapshots.empty() ? nullptr : &Snapshots.front();
}

// Counts from the order being heard, as the player itself is already up to a quarter second
// further on. The step must not be 0, or the loop could go on without end; the keys pass 1 and -1.
void TPlaySession::SeekOrderBy(int step) {
    const double heard = Heard();
    const TSnapshot* now = Current(heard);
    const int order = now ? now->Order : Player.Order();
    // Order positions that one pass never plays (markers, jumped over) are
    // passed by.
    for (int o = order + step; o >= 0 && o < Player.Orders(); o += step) {
        if (Player.SeekOrder(o, 0) == ZQP_OK) {
            Restart();
            return;
        }
    }
    // Stepping back with no playable order before this one goes to the start of the song. Stepping
    // forward past the last one changes nothing, and the song plays on.
    if (step < 0) {
        Player.Seek(0.0);
        Restart();
    }
}

// Goes to the start of a sub-song (from 0); the screen shows its number and
// its own duration.
void TPlaySession::SelectSubsong(int index) {
    // The index counts from 0 and Info.Subsong from 1. If the selection fails, the queue and the
    // screen are left as they were.
    if (zqp_select_subsong(Player.Handle(), index) != ZQP_OK) return;
    Info.Subsong = index + 1;
    Info.Duration = Player.Duration();
    Restart();
}

// Any result but Finished makes Play return it at once; Finished means the key has been dealt with
// here.
TOutcome TPlaySession::OnKey(TKey key) {
    switch (key) {
        case TKey::Quit: return TOutcome::Quit;
        case TKey::Interrupt: return TOutcome::Ended;
        case TKey::NextFile: return TOutcome::NextFile;
        case TKey::PreviousFile: return TOutcome::PreviousFile;
        case TKey::Pause:
            Paused = !Paused;
            // Pausing the device holds the queue where it is. Fill still tops it up to its limit,
            // so sound is ready on resuming.
            Sdl.PauseAudioDevice(Device, Paused ? 1 : 0);
            break;
        case TKey::SeekBack:
        case TKey::SeekForward: {
            const double step = key == TKey::SeekBack ? -SeekStepSeconds : SeekStepSeconds;
            // Measured from what is heard, not from what is mixed, and held at the start: 4 s in,
            // a step back of 10 s goes to 0.
            Player.Seek(std::max(Heard() + step, 0.0));
            Restart();
            break;
        }
        case TKey::OrderNext: SeekOrderBy(1); break;
        case TKey::OrderPrevious: SeekOrderBy(-1); break;
        case TKey::VolumeUp: Volume = std::min(Volume + VolumeStep, MaxVolume); break;
        case TKey::VolumeDown: Volume = std::max(Volume - VolumeStep, 0); break;
        case TKey::SubsongNext:
            // The number shown counts from 1, so passed on as an index from 0 it already means the
            // next one: at 2 of 3, index 2 is the third. Going back therefore takes off 2.
            if (Info.Subsong < Info.Subsongs) SelectSubsong(Info.Subsong);
            break;
        case TKey::SubsongPrevious:
            if (Info.Subsong > 1) SelectSubsong(Info.Subsong - 2);
            break;
        case TKey::PatternView: Info.ShowPattern = ShowPattern = !ShowPattern; break;
        case TKey::Repeat:
            // Switches between none and for ever, so a count given by --repeat is lost at the
            // first press: 3 becomes 0, then for ever.
            Repeat = Repeat == 0 ? ZQP_REPEAT_FOREVER : 0;
            Player.SetRepeat(Repeat);
            // A song that had played out may go on now.
            Ended = false;
            break;
    }
    return TOutcome::Finished;
}

void TPlaySession::Draw() {
    const double heard = Heard();
    Info.Elapsed = heard;
    Info.VolumePercent = Volume;
    Info.Repeat = Repeat;
    Info.Paused = Paused;
    // Without a snapshot the place and levels last shown stay on the screen.
    if (const TSnapshot* s = Current(heard)) {
        Info.Order = s->Order;
        Info.Pattern = s->Pattern;
        Info.Row = s->Row;
        Info.Speed = s->Speed;
        Info.Tempo = s->Tempo;
        Info.Levels = s->Levels;
    }
    // Needs the pattern number just taken from the snapshot, so it must come after it.
    Info.Rows = Player.PatternRows(Info.Pattern);
    if (TTerminalSession::Continued()) Screen.Leave();
    const int width = TerminalWidth(STDOUT_FILENO);
    // Play resets Info for each file, so the session's own flag is copied in again here.
    Info.ShowPattern = ShowPattern;
    if (ShowPattern) FillPatternView(width);
    Screen.Draw(ScreenLines(Info, width, Utf8, TerminalHeight(STDOUT_FILENO)), width);
}

// The pattern heard now, for as many channels as the terminal could hold
// (every cell of a song has the same length).
void TPlaySession::FillPatternView(int width) {
    TPatternView& view = Info.View;
    view.Row = Info.Row;
    const int channels = std::max(Player.Channels(), 0);
    view.Muted.assign(static_cast<size_t>(channels), false);
    for (int c = 0; c < channels; ++c) view.Muted[static_cast<size_t>(c)] = Player.Muted(c);
    const int rows = Player.PatternRows(Info.Pattern);
    // Asks only for the length, with no buffer to write to; a song without channels or a pattern
    // without rows gives 0, and then no cells are fetched.
    const int cellWidth = channels > 0 && rows > 0 ? zqp_format_cell(Player.Handle(), Info.Pattern, 0, 0, nullptr, 0) : 0;
    // Each cell is counted with one extra column, and one cell more than fits whole is allowed. If
    // a cell took 13 characters, 80 columns would give 80 / 14 + 1 = 6, or fewer when the song has
    // fewer channels.
    const int fit = cellWidth > 0 ? std::min(channels, std::max(width, 0) / (cellWidth + 1) + 1) : 0;
    view.Cells.assign(static_cast<size_t>(std::max(rows, 0)), {});
    std::array<char, ZQP_CELL_TEXT_SIZE> text{};
    for (int r = 0; r < rows; ++r) {
        auto& cells = view.Cells[static_cast<size_t>(r)];
        cells.reserve(static_cast<size_t>(fit));
        for (int c = 0; c < fit; ++c) {
            const int length = zqp_format_cell(Player.Handle(), Info.Pattern, r, c, text.data(), text.size());
            cells.emplace_back(length > 0 ? text.data() : "");
        }
    }
}

// Events must be pumped first, because PeepEvents looks only at what is already in the queue.
// Removal notices for other devices are taken out and ignored. The status check also catches a
// device that stopped without a notice; a paused device has a different status and is not taken
// for a lost one.
bool TPlaySession::DeviceGone() {
    Sdl.PumpEvents();
    SDL_Event e;
    while (Sdl.PeepEvents(&e, 1, SDL_GETEVENT, SDL_AUDIODEVICEREMOVED, SDL_AUDIODEVICEREMOVED) > 0)
        if (e.adevice.iscapture == 0 && e.adevice.which == Device) return true;
    return Sdl.GetAudioDeviceStatus(Device) == SDL_AUDIO_STOPPED;
}

// Plays one file until it ends, a key moves on, or the program must end.
TOutcome TPlaySession::Play(const std::string& path, int number, int count) {
    // A fresh player keeps settings, mutes and position of the last file from leaking into this
    // one.
    Player = zqplayer::Player();
    ApplyPlaybackOptions(Options.Playback, Player);
    Player.SetRepeat(Repeat);
    // A message about the file goes where the screen was.
    Screen.Erase();
    TInputFile input;
    if (OpenModule(path, input, Player) != ExitOk) return TOutcome::Failed;
    // Counted as at least one, so the default choice of sub-song 1 passes the check below.
    const int subsongs = std::max(zqp_subsong_count(Player.Handle()), 1);
    if (Options.Subsong.Number > subsongs) {
        std::fprintf(stderr, "zqplay: %s: the module has %d sub-song%s; there is no sub-song %d\n", FileNameText(path).c_str(),
                     subsongs, subsongs == 1 ? "" : "s", Options.Subsong.Number);
        return TOutcome::Failed;
    }
    if (Options.Subsong.Number > 1) zqp_select_subsong(Player.Handle(), Options.Subsong.Number - 1);
    // Comes after the sub-song is chosen, so that the start time counts within that sub-song.
    if (Options.Start > 0.0) Player.Seek(Options.Start);

    Info = TScreenInfo{};
    Info.FileNumber = number;
    Info.FileCount = count;
    Info.Path = path;
    Info.Title = std::string(ModuleName(Player.Title()));
    Info.Format = std::string(Player.Format());
    Info.Channels = Player.Channels();
    Info.Subsong = Options.Subsong.Number;
    Info.Subsongs = subsongs;
    Info.Duration = Player.Duration();
    Info.Orders = Player.Orders();
    Info.Settings = SettingsText(Options.Playback, Rate);
    if (!UseScreen) {
        std::printf("%s\n", PlainLine(Info).c_str());
        std::fflush(stdout);
    }

    // Also drops what the previous file left queued when a key moved on early, and clears Ended
    // from that file.
    Restart();
    // Set one interval back so that the first pass of the loop draws at once.
    auto lastDraw = std::chrono::steady_clock::now() - RedrawEvery;
    while (true) {
        if (TTerminalSession::EndSignal() != 0) return TOutcome::Ended;
        if (DeviceGone()) return TOutcome::DeviceLost;
        bool changed = false;
        // The first key that leaves the file ends the loop, and keys read in the same batch after
        // it are dropped.
        for (const TKey key : UseKeys ? ReadKeys(STDIN_FILENO) : std::vector<TKey>{}) {
            const TOutcome outcome = OnKey(key);
            if (outcome != TOutcome::Finished) return outcome;
            changed = true;
        }
        Fill();
        // Played out: what was queued has been heard. With --subsong all the
        // next sub-song follows.
        if (Ended && !Paused && Sdl.GetQueuedAudioSize(Device) == 0) {
            if (!Options.Subsong.All || Info.Subsong >= Info.Subsongs) return TOutcome::Finished;
            SelectSubsong(Info.Subsong);
            if (Options.Start > 0.0) {
                // SelectSubsong has already queued the sub-song's beginning, so the second Restart
                // replaces that with sound from the start time.
                Player.Seek(Options.Start);
                Restart();
            }
            if (!UseScreen) {
                std::printf("%s\n", PlainLine(Info).c_str());
                std::fflush(stdout);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // A key redraws at once instead of waiting for the next interval, so its effect shows
        // without delay.
        if (UseScreen && (changed || now - lastDraw >= RedrawEvery)) {
            Draw();
            lastDraw = now;
        }
        std::this_thread::sleep_for(IdleWait);
    }
}

bool ParseRepeat(const std::string& text, long& repeat) {
    if (text == "forever") {
        repeat = ZQP_REPEAT_FOREVER;
        return true;
    }
    return ParseWhole(text, MaxRepeat, repeat);
}

}  // namespace

void PrintPlayUsage(std::FILE* out) {
    std::fputs(
        "usage: zqplay play [options] FILE...\n"
        "       zqplay FILE...\n"
        "\n"
        "Plays the modules through the sound device, one after the other, each once\n"
        "(until it comes back to an order it already played) unless --repeat says\n"
        "otherwise. On a terminal a screen shows the file, the time, the song's place,\n"
        "the settings and a level meter per channel (when the terminal is wide\n"
        "enough); otherwise one line is printed per file.\n"
        "\n"
        "Keys (when standard input is a terminal): space pause/resume, left/right\n"
        "seek 10 s back/forward, up/down next/previous order, + and - volume (0 to\n"
        "200 %, in steps of 10), n/p next/previous file (p on the first file starts\n"
        "it again), r play once or repeat for ever, < and > previous/next sub-song\n"
        "(in a module that has several), v the pattern view on or off, q or Esc quit\n"
        "(Ctrl-C too).\n"
        "\n"
        "  --repeat N|forever play each song N more times after the first (default 0)\n"
        "  --start SECONDS    start each song this far in\n"
        "  --shuffle          play the files in a random order\n"
        "  --subsong N|all    play sub-song N of each file (from 1; 1, the default,\n"
        "                     is the song from the first order), or all in turn\n",
        out);
    PrintPlaybackOptions(out);
    std::fputs(
        "\n"
        "Options also take the form --option=value; '--' ends the options.\n"
        "Exit status: 0 played, 1 a file could not be played, no sound device or the\n"
        "device went away, 2 wrong usage, 130 Ctrl-C (128 + the signal for SIGTERM,\n"
        "SIGHUP and SIGQUIT).\n",
        out);
}

int RunPlay(std::span<char* const> args) {
    std::vector<std::string> files;
    TPlayOptions options;
    TArguments a(args);
    while (a.Next()) {
        if (!a.IsOption()) {
            files.emplace_back(a.Current());
            continue;
        }
        std::optional<std::string> error;
        const std::string_view name = a.Name();
        // True means the option was one of the shared playback options, even when its value was
        // wrong; the error tells the two cases apart and has to be checked inside this branch.
        if (ParsePlaybackOption(a, options.Playback, error)) {
            if (error) return UsageError(*error, PrintPlayUsage);
        } else if (name == "--repeat") {
            const std::optional<std::string> v = a.Value();
            if (!v || !ParseRepeat(*v, options.Repeat))
                return UsageError("--repeat needs a whole number of repeats or 'forever'", PrintPlayUsage);
        } else if (name == "--start") {
            const std::optional<std::string> v = a.Value();
            if (!v || !ParseDecimal(*v, options.Start))
                return UsageError("--start needs a decimal number of seconds", PrintPlayUsage);
        } else if (name == "--subsong") {
            const std::optional<std::string> v = a.Value();
            if (!v || !ParseSubsong(*v, options.Subsong))
                return UsageError("--subsong needs a sub-song number from 1, or 'all'", PrintPlayUsage);
        } else if (name == "--shuffle") {
            if (a.HasInlineValue()) return UsageError("--shuffle takes no value", PrintPlayUsage);
            options.Shuffle = true;
        } else if (name == "-h" || name == "--help") {
            PrintPlayUsage(stdout);
            return ExitOk;
        } else {
            return UsageError("unknown option '" + std::string(a.Current()) + "'", PrintPlayUsage);
        }
    }
    if (files.empty()) return UsageError("no FILE given", PrintPlayUsage);
    // A file that is not there is the first thing to say, before anything
    // about the sound device; the files that are go on playing.
    std::vector<std::string> readable;
    for (const std::string& f : files)
        if (CheckReadable(f) == ExitOk) readable.push_back(f);
    if (readable.empty()) return ExitFailure;
    // Compared before the list is replaced. This becomes the starting exit status, so one missing
    // file out of four still gives a failure status though the other three play.
    const int missingStatus = readable.size() < files.size() ? ExitFailure : ExitOk;
    files = std::move(readable);
    if (options.Shuffle) std::shuffle(files.begin(), files.end(), std::mt19937(std::random_device{}()));

    std::string sdlError;
    const TSdl* sdl = LoadSdl(sdlError);
    if (sdl == nullptr) {
        std::fprintf(stderr, "zqplay: %s\n", sdlError.c_str());
        return ExitFailure;
    }
    // The terminal's signals are ours to handle (the terminal must be put back).
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SilenceAlsaMessages();
    if (sdl->Init(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "zqplay: no sound device: %s\n", sdl->GetError());
        return ExitFailure;
    }
    const long rate = OutputRate(options.Playback);
    // Zeroed, so the callback stays null; SDL accepts QueueAudio only on a device opened without
    // one.
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = OutputChannels;
    want.samples = DeviceFrames;
    // With no obtained spec and no changes allowed, SDL converts to whatever the hardware runs at,
    // so the rate and frame size used for the queue arithmetic stay those asked for.
    const SDL_AudioDeviceID device = sdl->OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        std::fprintf(stderr, "zqplay: no sound device: %s\n", sdl->GetError());
        sdl->Quit();
        return ExitFailure;
    }
    // SDL opens a device paused; without this the queue would never drain.
    sdl->PauseAudioDevice(device, 0);

    const bool screen = isatty(STDOUT_FILENO) != 0;
    int status = missingStatus;
    int endSignal = 0;
    bool deviceLost = false;
    {
        // Built before the session and so destroyed after it: the screen goes first, then the
        // terminal's settings.
        TTerminalSession terminal(true, screen);
        TPlaySession session(*sdl, options, device, rate, screen);
        const int count = static_cast<int>(files.size());
        int i = 0;
        bool ending = false;
        while (i < count && !ending) {
            switch (session.Play(files[static_cast<size_t>(i)], i + 1, count)) {
                // A file that cannot be played is recorded in the status and then skipped like a
                // finished one.
                case TOutcome::Failed: status = ExitFailure; [[fallthrough]];
                case TOutcome::Finished:
                case TOutcome::NextFile: ++i; break;
                // On the first file, "previous" starts it again.
                case TOutcome::PreviousFile: i = std::max(i - 1, 0); break;
                case TOutcome::Quit: ending = true; break;
                case TOutcome::Ended:
                    // A signal, or Ctrl-C read as a key.
                    endSignal = TTerminalSession::EndSignal() != 0 ? TTerminalSession::EndSignal() : SIGINT;
                    ending = true;
                    break;
                case TOutcome::DeviceLost:
                    deviceLost = true;
                    ending = true;
                    break;
            }
        }
        // The screen is left while the terminal is still in the session's mode, and both happen
        // before any closing message is printed.
        session.Leave();
        terminal.Restore();
    }
    sdl->CloseAudioDevice(device);
    sdl->Quit();
    if (deviceLost) {
        std::fprintf(stderr, "zqplay: the sound device went away\n");
        return ExitFailure;
    }
    // A signal outweighs the files' status: SIGTERM, 15, gives 143. Quitting with a key returns
    // the status gathered so far.
    if (endSignal != 0) return endSignal == SIGINT ? ExitInterrupted : 128 + endSignal;
    return status;
}

}  // namespace zq::tool
