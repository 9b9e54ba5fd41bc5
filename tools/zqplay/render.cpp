// `zqplay render`. Without --seconds the render ends where the song first
// comes back to an order it already played (the player's own loop
// detection), found beforehand by running a second copy of the song through
// the sequencer alone; the mixed output is then cut at exactly that frame.
#include "tools/zqplay/render.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "player/mixer.h"
#include "player/song_time.h"
#include "tools/zqplay/commands.h"
#include "tools/zqplay/session.h"
#include "tools/zqplay/wav_writer.h"

namespace zq::tool {

namespace {

constexpr uint32_t FramesPerBuffer = MixBufferBytes / 4;  // 16-bit stereo
constexpr double MaxRenderSeconds = 30.0 * 60.0;
constexpr double ProgressAfterSeconds = 1.0;

struct TRenderOptions {
    std::string Input;
    std::string Output;
    std::optional<double> Seconds;
    uint32_t Loops = 0;
    bool Verbose = false;
};

bool ParseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

std::optional<int> Parse(std::span<char* const> args, TRenderOptions& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string a = args[i];
        auto value = [&]() -> const char* { return i + 1 < args.size() ? args[++i] : nullptr; };
        if (a == "-h" || a == "--help") {
            PrintRenderUsage(stdout);
            return ExitOk;
        } else if (a == "-o" || a == "--output") {
            const char* v = value();
            if (!v || !*v) return UsageError(a + " needs a file name", PrintRenderUsage);
            o.Output = v;
        } else if (a == "--seconds") {
            const char* v = value();
            double s = 0;
            if (!v || !ParseNumber(v, s) || s <= 0 || s > MaxRenderSeconds)
                return UsageError("--seconds needs a number of seconds above 0 and at most 1800", PrintRenderUsage);
            o.Seconds = s;
        } else if (a == "--loops") {
            const char* v = value();
            double n = 0;
            if (!v || !ParseNumber(v, n) || n < 0 || n > 1000 || n != std::floor(n))
                return UsageError("--loops needs a whole number from 0 to 1000", PrintRenderUsage);
            o.Loops = static_cast<uint32_t>(n);
        } else if (a == "-v" || a == "--verbose") {
            o.Verbose = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option '" + a + "'", PrintRenderUsage);
        } else if (o.Input.empty()) {
            o.Input = a;
        } else {
            return UsageError("render takes one FILE", PrintRenderUsage);
        }
    }
    if (o.Input.empty()) return UsageError("no FILE given", PrintRenderUsage);
    if (o.Output.empty()) o.Output = std::filesystem::path(o.Input).stem().string() + ".wav";
    return std::nullopt;
}

// Frames to render: --seconds as given, else up to the (N+1)-th loop.
uint64_t FramesToRender(const TRenderOptions& o, TSession& probe, bool& looped) {
    looped = true;
    if (o.Seconds) return static_cast<uint64_t>(std::llround(*o.Seconds * DefaultMixRate));
    const auto cap = static_cast<uint64_t>(MaxRenderSeconds * DefaultMixRate);
    const TSongTime t = RunUntilLoop(*probe.P, o.Loops + 1, cap);
    looped = t.Looped;
    return t.Frames;
}

}  // namespace

void PrintRenderUsage(std::FILE* out) {
    std::fputs(
        "usage: zqplay render [-o OUT.wav] [--seconds S] [--loops N] [-v] FILE\n"
        "\n"
        "Renders FILE to a 44,100 Hz 16-bit stereo WAV file.\n"
        "\n"
        "  -o, --output OUT   the WAV file to write (default: FILE's name with .wav,\n"
        "                     in the current folder)\n"
        "  --seconds S        render exactly S seconds\n"
        "  --loops N          without --seconds: go on through N more loops of the song\n"
        "                     (default 0: stop where the song first comes back to an\n"
        "                     order it already played; never more than 30 minutes)\n"
        "  -v, --verbose      say what was written\n",
        out);
}

int RunRender(std::span<char* const> args) {
    TRenderOptions o;
    if (const auto status = Parse(args, o)) return *status;

    TNoDevice device;
    TSession session;
    if (const int status = OpenSession(o.Input, device, session); status != ExitOk) return status;
    bool looped = true;
    uint64_t frames = 0;
    if (o.Seconds) {
        frames = FramesToRender(o, session, looped);
    } else {
        TNoDevice probeDevice;
        TSession probe;
        if (const int status = OpenSession(o.Input, probeDevice, probe); status != ExitOk) return status;
        frames = FramesToRender(o, probe, looped);
    }

    TWavWriter wav;
    if (!wav.Open(o.Output, DefaultMixRate, 2, 16)) {
        std::fprintf(stderr, "zqplay: cannot write %s: %s\n", o.Output.c_str(), std::strerror(errno));
        return ExitFailure;
    }

    const bool terminal = isatty(fileno(stderr)) != 0;
    const auto start = std::chrono::steady_clock::now();
    auto lastShown = start;
    bool progressShown = false;
    static uint8_t buffer[MixBufferBytes];
    for (uint64_t done = 0; done < frames;) {
        MixBuffer(*session.P, buffer);
        const auto take = static_cast<uint32_t>(std::min<uint64_t>(FramesPerBuffer, frames - done));
        if (!wav.Write(buffer, take * 4)) {
            std::fprintf(stderr, "zqplay: cannot write %s: %s\n", o.Output.c_str(), std::strerror(errno));
            return ExitFailure;
        }
        done += take;
        const auto now = std::chrono::steady_clock::now();
        if (terminal && now - start > std::chrono::duration<double>(ProgressAfterSeconds) &&
            now - lastShown > std::chrono::milliseconds(200)) {
            std::fprintf(stderr, "\rrendering %s: %.1f of %.1f s", o.Input.c_str(), done / double(DefaultMixRate),
                         frames / double(DefaultMixRate));
            std::fflush(stderr);
            lastShown = now;
            progressShown = true;
        }
    }
    if (progressShown) std::fputs("\r\x1b[K", stderr);
    if (!wav.Close()) {
        std::fprintf(stderr, "zqplay: cannot write %s: %s\n", o.Output.c_str(), std::strerror(errno));
        return ExitFailure;
    }
    if (o.Verbose) {
        std::printf("%s: %.2f s written to %s%s\n", o.Input.c_str(), frames / double(DefaultMixRate), o.Output.c_str(),
                    looped ? "" : " (the song did not loop within 30 minutes)");
    }
    return ExitOk;
}

}  // namespace zq::tool
