// `zqplay play`. The library renders blocks that are queued on an SDL audio
// device, kept a quarter of a second ahead; keys are read from the terminal
// in raw mode (restored on every way out, Ctrl-C included).
#include "tools/zqplay/play.h"

#include <SDL.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <zqplayer/zqplayer.hpp>

#include "tools/zqplay/arguments.h"
#include "tools/zqplay/commands.h"
#include "tools/zqplay/input_file.h"
#include "tools/zqplay/key_reader.h"
#include "tools/zqplay/playback_options.h"

namespace zq::tool {

namespace {

constexpr int OutputChannels = 2;
constexpr int BytesPerFrame = 4;
constexpr long FramesPerBlock = 2048;
constexpr double QueueAheadSeconds = 0.25;

std::atomic<bool> Interrupted{false};

void OnSignal(int) { Interrupted = true; }

// Raw, unechoed terminal input while playing; restores what it changed.
class TRawTerminal {
public:
    TRawTerminal() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &Saved) != 0) return;
        termios raw = Saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        Active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~TRawTerminal() {
        if (Active) tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
    }
    TRawTerminal(const TRawTerminal&) = delete;
    TRawTerminal& operator=(const TRawTerminal&) = delete;

private:
    termios Saved{};
    bool Active = false;
};

std::string Clock(double seconds) {
    const int s = static_cast<int>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

enum class TOutcome { Finished, Next, Quit, Failed };

// Plays one module once, until it first loops, or a key or signal stops it.
TOutcome PlayOne(const std::string& path, const TPlaybackOptions& options, SDL_AudioDeviceID device, long rate) {
    zqplayer::Player player;
    ApplyPlaybackOptions(options, player);
    TInputFile input;
    if (OpenModule(path, input, player) != ExitOk) return TOutcome::Failed;
    const std::string title = player.Title().empty() ? path : std::string(player.Title());
    const bool terminal = isatty(STDERR_FILENO) != 0;
    auto lastStatus = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const auto ahead = static_cast<Uint32>(QueueAheadSeconds * static_cast<double>(rate)) * BytesPerFrame;
    std::vector<short> block(static_cast<size_t>(FramesPerBlock * OutputChannels));
    SDL_ClearQueuedAudio(device);
    SDL_PauseAudioDevice(device, 0);
    TOutcome outcome = TOutcome::Finished;
    bool ended = false;
    while (true) {
        while (!ended && SDL_GetQueuedAudioSize(device) < ahead) {
            const long got = player.Render(block);
            if (got > 0) SDL_QueueAudio(device, block.data(), static_cast<Uint32>(got * BytesPerFrame));
            ended = got < FramesPerBlock;
        }
        if (Interrupted) {
            outcome = TOutcome::Quit;
            break;
        }
        const TKey key = ReadKey(STDIN_FILENO);
        if (key == TKey::Quit || key == TKey::Next) {
            outcome = key == TKey::Quit ? TOutcome::Quit : TOutcome::Next;
            break;
        }
        // Played out: what was queued has been heard.
        if (ended && SDL_GetQueuedAudioSize(device) == 0) break;
        const auto now = std::chrono::steady_clock::now();
        if (terminal && now - lastStatus > std::chrono::milliseconds(100)) {
            const double heard =
                player.Time() - static_cast<double>(SDL_GetQueuedAudioSize(device)) / (BytesPerFrame * static_cast<double>(rate));
            std::fprintf(stderr, "\r\x1b[K%s [%s]  order %d/%d  row %d  %s", title.c_str(), std::string(player.Format()).c_str(),
                         player.Order(), player.Orders(), player.Row() + 1, Clock(std::max(heard, 0.0)).c_str());
            std::fflush(stderr);
            lastStatus = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SDL_PauseAudioDevice(device, 1);
    SDL_ClearQueuedAudio(device);
    if (terminal) std::fputs("\r\x1b[K", stderr);
    return outcome;
}

}  // namespace

void PrintPlayUsage(std::FILE* out) {
    std::fputs(
        "usage: zqplay play [settings] FILE...\n"
        "       zqplay FILE...\n"
        "\n"
        "Plays the modules through the sound device, each until it first comes back\n"
        "to an order it already played. Keys: n next file, q or Esc stop (Ctrl-C too).\n"
        "\n",
        out);
    PrintPlaybackOptions(out);
    std::fputs(
        "\n"
        "Options also take the form --option=value; '--' ends the options.\n"
        "Exit status: 0 played, 1 a file could not be played or no sound device,\n"
        "2 wrong usage, 130 interrupted.\n",
        out);
}

int RunPlay(std::span<char* const> args) {
    std::vector<std::string> files;
    TPlaybackOptions options;
    TArguments a(args);
    while (a.Next()) {
        if (!a.IsOption()) {
            files.emplace_back(a.Current());
            continue;
        }
        std::optional<std::string> error;
        if (ParsePlaybackOption(a, options, error)) {
            if (error) return UsageError(*error, PrintPlayUsage);
        } else if (a.Name() == "-h" || a.Name() == "--help") {
            PrintPlayUsage(stdout);
            return ExitOk;
        } else {
            return UsageError("unknown option '" + std::string(a.Current()) + "'", PrintPlayUsage);
        }
    }
    if (files.empty()) return UsageError("no FILE given", PrintPlayUsage);

    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "zqplay: no sound device: %s\n", SDL_GetError());
        return ExitFailure;
    }
    const long rate = options.Exact ? 44100 : options.Rate;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = OutputChannels;
    want.samples = 1024;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        std::fprintf(stderr, "zqplay: no sound device: %s\n", SDL_GetError());
        SDL_Quit();
        return ExitFailure;
    }
    Interrupted = false;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    int status = ExitOk;
    {
        TRawTerminal raw;
        for (const std::string& file : files) {
            const TOutcome outcome = PlayOne(file, options, device, rate);
            if (outcome == TOutcome::Failed) status = ExitFailure;
            if (outcome == TOutcome::Quit) break;
        }
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    return Interrupted ? ExitInterrupted : status;
}

}  // namespace zq::tool
