// `zqplay render`. Without --seconds the render ends where the library says
// the song ends: where it first comes back to an order it already played
// (after --loops more passes), never after more than 30 minutes. The WAV
// file is written under a temporary name in the target folder and renamed
// when it is complete, so a failed render leaves nothing behind and an
// existing file is replaced only by a whole one.
#include "tools/zqplay/render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <zqplayer/zqplayer.hpp>

#include "tools/zqplay/arguments.h"
#include "tools/zqplay/commands.h"
#include "tools/zqplay/input_file.h"
#include "tools/zqplay/playback_options.h"
#include "tools/zqplay/wav_writer.h"

namespace zq::tool {

namespace {

constexpr double ProgressAfterSeconds = 1.0;
constexpr long MaxLoops = 1000;
constexpr long FramesPerCall = 4096;
constexpr int OutputChannels = 2;
constexpr int BytesPerFrame = 4;
constexpr char StandardOutput[] = "-";

std::atomic<bool> Interrupted{false};

void OnSignal(int) { Interrupted = true; }

struct TRenderOptions {
    std::string Input;
    std::string Output;
    std::optional<double> Seconds;
    long Loops = 0;
    bool Verbose = false;
    TPlaybackOptions Playback;
};

std::optional<int> Parse(std::span<char* const> args, TRenderOptions& o) {
    TArguments a(args);
    while (a.Next()) {
        const std::string_view name = a.Name();
        if (!a.IsOption()) {
            if (!o.Input.empty()) return UsageError("render takes one FILE", PrintRenderUsage);
            o.Input = a.Current();
            continue;
        }
        std::optional<std::string> error;
        if (ParsePlaybackOption(a, o.Playback, error)) {
            if (error) return UsageError(*error, PrintRenderUsage);
        } else if (name == "-h" || name == "--help") {
            PrintRenderUsage(stdout);
            return ExitOk;
        } else if (name == "-o" || name == "--output") {
            const auto v = a.Value();
            if (!v || v->empty()) return UsageError(std::string(name) + " needs a file name", PrintRenderUsage);
            o.Output = *v;
        } else if (name == "--seconds") {
            const auto v = a.Value();
            double s = 0;
            if (!v || !ParsePositiveDecimal(*v, s) || s > ZQP_MAX_PASS_SECONDS)
                return UsageError("--seconds needs a number of seconds above 0 and at most 1800", PrintRenderUsage);
            o.Seconds = s;
        } else if (name == "--loops") {
            const auto v = a.Value();
            if (!v || !ParseWhole(*v, MaxLoops, o.Loops))
                return UsageError("--loops needs a whole number from 0 to 1000", PrintRenderUsage);
        } else if ((name == "-v" || name == "--verbose") && !a.HasInlineValue()) {
            o.Verbose = true;
        } else {
            return UsageError("unknown option '" + std::string(a.Current()) + "'", PrintRenderUsage);
        }
    }
    if (o.Input.empty()) return UsageError("no FILE given", PrintRenderUsage);
    if (o.Output.empty()) o.Output = std::filesystem::path(o.Input).stem().string() + ".wav";
    return std::nullopt;
}

int CannotWrite(const std::string& path, int error) {
    std::fprintf(stderr, "zqplay: cannot write %s: %s\n", path.c_str(), std::strerror(error));
    return ExitFailure;
}

// A temporary file beside the output (or in the temporary folder for
// standard output), removed again unless it was kept.
class TTemporaryFile {
public:
    ~TTemporaryFile() {
        if (!Path.empty()) unlink(Path.c_str());
    }
    bool Create(const std::string& output) {
        std::filesystem::path dir;
        if (output == StandardOutput) {
            dir = std::filesystem::temp_directory_path(Error);
            if (Error) return false;
        } else {
            dir = std::filesystem::path(output).parent_path();
        }
        std::string pattern = (dir / ".zqplay-render-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd < 0) return false;
        Path = name.data();
        // mkstemp keeps the file private; the finished file gets the
        // permissions any newly written file would.
        const mode_t mask = umask(0);
        umask(mask);
        const bool ok = fchmod(fd, static_cast<mode_t>(0666) & ~mask) == 0;
        close(fd);
        return ok;
    }
    // Hands the file over to its final name.
    bool Keep(const std::string& output) {
        const bool ok = rename(Path.c_str(), output.c_str()) == 0;
        if (ok) Path.clear();
        return ok;
    }
    std::string Path;
    std::error_code Error;
};

bool CopyToStandardOutput(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    std::array<char, 65536> chunk{};
    bool ok = true;
    for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0;)
        ok = ok && std::fwrite(chunk.data(), 1, got, stdout) == got;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    return std::fflush(stdout) == 0 && ok;
}

}  // namespace

void PrintRenderUsage(std::FILE* out) {
    std::fputs(
        "usage: zqplay render [-o OUT.wav] [--seconds S] [--loops N] [-v] [settings] FILE\n"
        "\n"
        "Renders FILE to a 16-bit stereo WAV file.\n"
        "\n"
        "  -o, --output OUT   the WAV file to write (default: FILE's name with .wav,\n"
        "                     in the current folder; '-' for standard output); never\n"
        "                     FILE itself\n"
        "  --seconds S        render exactly S seconds (a decimal number, at most 1800)\n"
        "  --loops N          without --seconds: go on through N more loops of the song\n"
        "                     (default 0: stop where the song first comes back to an\n"
        "                     order it already played; never more than 30 minutes)\n"
        "  -v, --verbose      say what was written\n",
        out);
    PrintPlaybackOptions(out);
    std::fputs(
        "\n"
        "Options also take the form --option=value; '--' ends the options.\n"
        "Exit status: 0 written, 1 FILE cannot be read or loaded or OUT cannot be\n"
        "written, 2 wrong usage, 130 interrupted.\n",
        out);
}

int RunRender(std::span<char* const> args) {
    TRenderOptions o;
    if (const auto status = Parse(args, o)) return *status;

    zqplayer::Player player;
    ApplyPlaybackOptions(o.Playback, player);
    player.SetRepeat(o.Seconds ? ZQP_REPEAT_FOREVER : o.Loops);
    TInputFile input;
    if (const int status = OpenModule(o.Input, input, player); status != ExitOk) return status;
    if (o.Output != StandardOutput && IsSameFile(input, o.Output)) {
        std::fprintf(stderr, "zqplay: %s is the input; choose another output with -o\n", o.Output.c_str());
        return ExitFailure;
    }

    const long rate = o.Playback.Exact ? 44100 : o.Playback.Rate;
    const uint64_t cap = static_cast<uint64_t>(ZQP_MAX_PASS_SECONDS) * static_cast<uint64_t>(rate);
    const uint64_t wanted = o.Seconds ? static_cast<uint64_t>(std::llround(*o.Seconds * static_cast<double>(rate))) : cap;

    TTemporaryFile temp;
    TWavWriter wav;
    if (!temp.Create(o.Output) || !wav.Open(temp.Path, static_cast<uint32_t>(rate), OutputChannels, 16))
        return CannotWrite(o.Output, temp.Error ? temp.Error.value() : errno);

    Interrupted = false;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const bool terminal = isatty(fileno(stderr)) != 0;
    const auto start = std::chrono::steady_clock::now();
    auto lastShown = start;
    bool progressShown = false;
    std::vector<short> block(static_cast<size_t>(FramesPerCall * OutputChannels));
    std::vector<uint8_t> bytes(static_cast<size_t>(FramesPerCall * BytesPerFrame));
    uint64_t done = 0;
    int status = ExitOk;
    while (done < wanted && !Interrupted) {
        const long ask = static_cast<long>(std::min<uint64_t>(FramesPerCall, wanted - done));
        const long got = player.Render(std::span<short>(block.data(), static_cast<size_t>(ask * OutputChannels)));
        if (got <= 0) break;
        // WAV data is little-endian.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(bytes.data(), block.data(), static_cast<size_t>(got * BytesPerFrame));
        } else {
            for (size_t i = 0; i < static_cast<size_t>(got * OutputChannels); ++i) {
                const auto v = static_cast<uint16_t>(block[i]);
                bytes[2 * i] = static_cast<uint8_t>(v);
                bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
        if (!wav.Write(bytes.data(), static_cast<uint32_t>(got * BytesPerFrame))) {
            status = CannotWrite(o.Output, errno);
            break;
        }
        done += static_cast<uint64_t>(got);
        const auto now = std::chrono::steady_clock::now();
        if (terminal && now - start > std::chrono::duration<double>(ProgressAfterSeconds) &&
            now - lastShown > std::chrono::milliseconds(200)) {
            std::fprintf(stderr, "\rrendering %s: %.1f s", o.Input.c_str(), static_cast<double>(done) / static_cast<double>(rate));
            std::fflush(stderr);
            lastShown = now;
            progressShown = true;
        }
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (progressShown) std::fputs("\r\x1b[K", stderr);
    if (Interrupted) return ExitInterrupted;
    if (status != ExitOk) return status;
    if (!wav.Close()) return CannotWrite(o.Output, errno);
    if (o.Output == StandardOutput) {
        if (!CopyToStandardOutput(temp.Path)) return CannotWrite("standard output", errno);
    } else if (!temp.Keep(o.Output)) {
        return CannotWrite(o.Output, errno);
    }
    if (o.Verbose) {
        const bool ended = o.Seconds || done < cap;
        std::fprintf(o.Output == StandardOutput ? stderr : stdout, "%s: %.2f s written to %s%s\n", o.Input.c_str(),
                     static_cast<double>(done) / static_cast<double>(rate), o.Output.c_str(),
                     ended ? "" : " (the song did not loop within 30 minutes)");
    }
    return ExitOk;
}

}  // namespace zq::tool
