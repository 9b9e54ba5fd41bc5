// `zqplay play`. The player is pumped from this thread every few
// milliseconds, exactly as the intro pumps it once per frame; keys are read
// from the terminal in raw mode (restored on every way out, Ctrl-C included).
#include "tools/zqplay/play.h"

#include <SDL.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl_wave_out.h"
#include "player/audio_output.h"
#include "player/sequencer.h"
#include "tools/zqplay/commands.h"
#include "tools/zqplay/session.h"

namespace zq::tool {

namespace {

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

enum class TKey { None, Quit, Next };

TKey ReadKey() {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) return TKey::None;
    char c = 0;
    if (read(STDIN_FILENO, &c, 1) != 1) return TKey::None;
    if (c == 'q' || c == 'Q' || c == 27) return TKey::Quit;
    if (c == 'n' || c == 'N') return TKey::Next;
    return TKey::None;
}

std::string Clock(double seconds) {
    const int s = static_cast<int>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

enum class TOutcome { Finished, Next, Quit, Failed };

// Plays one module until it first loops, or a key or signal stops it.
TOutcome PlayOne(const std::string& path, TSdlWaveOut& device, bool& deviceOk) {
    TSession session;
    if (OpenSession(path, device, session) != ExitOk) return TOutcome::Failed;
    Player& p = *session.P;
    if (!p.Output.DeviceOpen) {
        deviceOk = false;
        return TOutcome::Quit;
    }
    const std::string title = p.Song.SongTitle.empty() ? path : p.Song.SongTitle;
    const bool terminal = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    auto lastStatus = start - std::chrono::seconds(1);
    const uint8_t loopsAtStart = p.LoopCount;
    TOutcome outcome = TOutcome::Finished;
    while (true) {
        PumpAudio(p);
        if (Interrupted) {
            outcome = TOutcome::Quit;
            break;
        }
        const TKey key = ReadKey();
        if (key == TKey::Quit) {
            outcome = TOutcome::Quit;
            break;
        }
        if (key == TKey::Next) {
            outcome = TOutcome::Next;
            break;
        }
        // The song came back to an order it already played: it is over.
        if (p.LoopCount != loopsAtStart) break;
        const auto now = std::chrono::steady_clock::now();
        if (terminal && now - lastStatus > std::chrono::milliseconds(100)) {
            const double elapsed = std::chrono::duration<double>(now - start).count();
            std::fprintf(stderr, "\r\x1b[K%s [%s]  order %d/%d  row %d  %s", title.c_str(), FormatName(session.Format),
                         p.PlayState.CurrentOrder, OrderPositions(p), p.PlayState.CurrentRow, Clock(elapsed).c_str());
            std::fflush(stderr);
            lastStatus = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Let what is already queued play out, so a song's last notes are heard.
    const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (outcome == TOutcome::Finished && device.ConsumedBytes() < device.QueuedBytes() &&
           std::chrono::steady_clock::now() < drainUntil && !Interrupted && ReadKey() == TKey::None)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (terminal) std::fputs("\r\x1b[K", stderr);
    return outcome;
}

}  // namespace

void PrintPlayUsage(std::FILE* out) {
    std::fputs(
        "usage: zqplay play FILE...\n"
        "       zqplay FILE...\n"
        "\n"
        "Plays the modules through the sound device, each until it first comes back\n"
        "to an order it already played. Keys: n next file, q or Esc stop (Ctrl-C too).\n",
        out);
}

int RunPlay(std::span<char* const> args) {
    std::vector<std::string> files;
    for (const char* a : args) {
        const std::string arg = a;
        if (arg == "-h" || arg == "--help") {
            PrintPlayUsage(stdout);
            return ExitOk;
        }
        if (arg.size() > 1 && arg[0] == '-') return UsageError("unknown option '" + arg + "'", PrintPlayUsage);
        files.push_back(arg);
    }
    if (files.empty()) return UsageError("no FILE given", PrintPlayUsage);

    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "zqplay: no sound device: %s\n", SDL_GetError());
        return ExitFailure;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    int status = ExitOk;
    {
        TRawTerminal raw;
        for (const std::string& file : files) {
            TSdlWaveOut device;  // one device per file: a fresh ring and queue
            bool deviceOk = true;
            const TOutcome outcome = PlayOne(file, device, deviceOk);
            if (!deviceOk) {
                std::fprintf(stderr, "zqplay: no sound device: %s\n", SDL_GetError());
                status = ExitFailure;
                break;
            }
            if (outcome == TOutcome::Failed) status = ExitFailure;
            if (outcome == TOutcome::Quit) break;
        }
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    SDL_Quit();
    return status;
}

}  // namespace zq::tool
