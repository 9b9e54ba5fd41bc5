// `zqplay render`: module files to sound files, one after another or on
// several threads (one library handle each). Every file's outcome is its
// own: a failing file is reported and the others go on.
#include "tools/zqplay/render.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <zqplayer/zqplayer.hpp>

#include "tools/zqplay/arguments.h"
#include "tools/zqplay/commands.h"
#include "tools/zqplay/render_file.h"
#include "tools/zqplay/render_options.h"
#include "tools/zqplay/temporary_file.h"
#include "tools/zqplay/terminal_text.h"

namespace zq::tool {

namespace {

namespace fs = std::filesystem;

constexpr double ProgressAfterSeconds = 1.0;
// This is also the longest a signal goes unnoticed by the waiting main thread, since the handler
// wakes nobody.
constexpr auto ProgressInterval = std::chrono::milliseconds(200);
constexpr long MaxLoops = 1000;
constexpr long MaxJobs = 64;

// Points at the progress object on RunRender's stack while the renders run, and is null otherwise.
// The handler has no other way to reach it.
TRenderProgress* ActiveProgress = nullptr;
std::atomic<int> EndSignal{0};

// The signals that end a program: each one stops the renders, whose
// temporary files then go, and the exit status names it.
constexpr std::array<int, 4> EndSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only the first signal is kept, because the exchange succeeds just while EndSignal is 0: SIGTERM
// followed by SIGINT still ends with the status for SIGTERM. The handler only sets flags;
// messages, cleaning up and waking threads are left to ordinary code.
void OnSignal(int signal) {
    int none = 0;
    EndSignal.compare_exchange_strong(none, signal);
    if (ActiveProgress) ActiveProgress->Stop = true;
}

// An output that exists and is no plain file (a device such as /dev/null,
// a FIFO) is written in place; its name says nothing of a format.
bool IsSpecialFile(const std::string& path) {
    std::error_code error;
    // Links are followed, so a link to a device counts as the device. A path that does not exist
    // is not special and will be created as a normal file.
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

// Whether `output` is one of the inputs (also through a link).
const std::string* InputAt(const TRenderOptions& o, const std::string& output) {
    std::error_code error;
    // Both files must exist before they are compared, as equivalence is only defined for existing
    // files. An output still to be created therefore matches no input, and an error on one input
    // just moves on to the next.
    for (const std::string& input : o.Inputs)
        if (fs::exists(output, error) && fs::exists(input, error) && fs::equivalent(input, output, error)) return &input;
    return nullptr;
}

bool LooksLikeFolder(const std::string& output) {
    std::error_code error;
    // The trailing slash is enough for a folder that does not exist yet; PlanOutputs makes it
    // later.
    return output.ends_with('/') || fs::is_directory(output, error);
}

// Fills the options and returns nothing when rendering may go on. Any value returned is the exit
// status to end with, which is success for --help. Checks that depend on several options wait
// until all arguments are read, so their order does not matter.
std::optional<int> Parse(std::span<char* const> args, TRenderOptions& o) {
    const auto usage = [](const std::string& message) { return UsageError(message, PrintRenderUsage); };
    std::optional<TSoundFormat> asked;
    bool rateGiven = false;
    TArguments a(args);
    while (a.Next()) {
        const std::string_view name = a.Name();
        if (!a.IsOption()) {
            o.Inputs.emplace_back(a.Current());
            continue;
        }
        std::optional<std::string> error;
        // Noted apart from the value, because a given 44100 looks the same as the default, and
        // Opus replaces the rate only when none was asked for.
        if (name == "--rate") rateGiven = true;
        if (ParsePlaybackOption(a, o.Playback, error)) {
            if (error) return usage(*error);
        } else if (name == "-h" || name == "--help") {
            PrintRenderUsage(stdout);
            return ExitOk;
        } else if (name == "-o" || name == "--output") {
            const auto v = a.Value();
            if (!v || v->empty()) return usage(std::string(name) + " needs a file or folder name");
            o.Output = *v;
        } else if (name == "--format") {
            const auto v = a.Value();
            asked = v ? SoundFormatOfExtension(*v) : std::nullopt;
            if (!asked) return usage("--format needs one of " + KnownExtensions());
        } else if (name == "--seconds") {
            const auto v = a.Value();
            double s = 0;
            if (!v || !ParsePositiveDecimal(*v, s) || s > ZQP_MAX_PASS_SECONDS)
                return usage("--seconds needs a number of seconds above 0 and at most 1800");
            o.Seconds = s;
        } else if (name == "--start") {
            const auto v = a.Value();
            if (!v || !ParseDecimal(*v, o.Start) || o.Start > ZQP_MAX_PASS_SECONDS)
                return usage("--start needs a number of seconds from 0 to 1800");
        } else if (name == "--loops") {
            const auto v = a.Value();
            if (!v || !ParseWhole(*v, MaxLoops, o.Loops)) return usage("--loops needs a whole number from 0 to 1000");
        } else if (name == "-j" || name == "--jobs" || (name.starts_with("-j") && !name.starts_with("--"))) {
            // In "-j4" the number is the rest of the name, "4". The test for 'j' in second place
            // keeps "--jobs", which is also longer than two characters, on the path that takes a
            // separate value.
            const auto v = name.size() > 2 && name[1] == 'j' ? std::optional<std::string>(name.substr(2)) : a.Value();
            if (!v || !ParseWhole(*v, MaxJobs, o.Jobs) || o.Jobs < 1)
                return usage("-j needs a whole number of threads from 1 to 64");
        } else if (name == "--mute" || name == "--solo") {
            const auto v = a.Value();
            // Solo has to hold a set before channels can be parsed into it. It is refilled with a
            // copy of what it held, so a second --solo starts from the channels of the first
            // instead of an empty set.
            TChannelSet& set = name == "--mute" ? o.Muted : o.Solo.emplace(o.Solo.value_or(TChannelSet()));
            if (!v || !ParseChannelList(*v, set))
                return usage(std::string(name) + " needs channel numbers from 1 to 256, such as 1,3-5");
        } else if (name == "--subsong") {
            const auto v = a.Value();
            if (!v || !ParseSubsong(*v, o.Subsong)) return usage("--subsong needs a sub-song number from 1, or 'all'");
        } else if (name == "--stems" && !a.HasInlineValue()) {
            // Flags match only without "=value", so "--stems=yes" falls through to the unknown
            // option message.
            o.Stems = true;
        } else if (name == "--float" && !a.HasInlineValue()) {
            o.Float = true;
        } else if ((name == "-v" || name == "--verbose") && !a.HasInlineValue()) {
            o.Verbose = true;
        } else {
            return usage("unknown option '" + std::string(a.Current()) + "'");
        }
    }
    if (o.Inputs.empty()) return usage("no FILE given");

    // Where the files go, and in which format.
    if (o.Output == StandardOutput) {
        // One stream can hold only one sound file, so everything that would produce several is
        // refused here.
        if (o.Inputs.size() > 1 || o.Stems || o.Subsong.All)
            return usage("'-o -' takes one FILE, and neither --stems nor --subsong all");
        if (asked && *asked != TSoundFormat::Wav) return usage("standard output gets WAV only");
    } else if (!o.Output.empty() && LooksLikeFolder(o.Output)) {
        o.OutputIsFolder = true;
    } else if (!o.Output.empty()) {
        if (o.Inputs.size() > 1) return usage("with several FILEs, -o names a folder (end it with '/')");
        // Checked before anything is opened for writing, since rendering onto the module would
        // destroy the source.
        if (InputAt(o, o.Output)) return usage(o.Output + " is the input; choose another output with -o");
        const bool special = IsSpecialFile(o.Output);
        if (special && (o.Stems || o.Subsong.All))
            return usage("--stems and --subsong all write several files: -o names a file or a folder");
        // A name without an extension, or a device, takes --format (WAV by default).
        const std::optional<TSoundFormat> format =
            special || fs::path(o.Output).extension().empty() ? asked.value_or(TSoundFormat::Wav) : SoundFormatOfPath(o.Output);
        if (!format) return usage("unknown output type '" + o.Output + "'; known: " + KnownExtensions());
        // For example, --format ogg with -o song.flac is refused. Where the name gave no type, the
        // format was taken from --format itself, so the two cannot differ.
        if (asked && *asked != *format) return usage("--format does not match the extension of " + o.Output);
        asked = format;
    }
    o.Format = asked.value_or(TSoundFormat::Wav);
    if (o.Float && !FormatTakesFloat(o.Format))
        return usage("--float is for WAV only: FLAC stores 16 bits, and Ogg Vorbis and Opus encode the same samples either way");
    // This has to come before the rate is worked out below. A rate the user gave is kept and
    // checked instead, and --exact keeps its own.
    if (o.Format == TSoundFormat::Opus && !rateGiven && !o.Playback.Exact) o.Playback.Rate = OpusDefaultRate;
    // The library's answer is used, not Playback.Rate, because --exact ignores that field. The
    // format check and the conversion of frames to seconds both rely on it.
    o.Rate = OutputRate(o.Playback);
    if (!FormatTakesRate(o.Format, o.Rate)) {
        if (o.Playback.Exact)
            return usage("Opus cannot store " + std::to_string(o.Rate) + " Hz, the rate of --exact; choose .wav, .flac or .ogg");
        return usage("Opus takes --rate 8000, 12000, 16000, 24000 or 48000 only");
    }
    return std::nullopt;
}

// Each input's output name. Two inputs that would write the same file are
// refused before anything is rendered.
std::optional<int> PlanOutputs(const TRenderOptions& o, std::vector<std::string>& outputs) {
    const std::string extension(ExtensionOf(o.Format));
    // The folder is made before the names are compared, so that links in its path can be resolved.
    if (o.OutputIsFolder) {
        std::error_code error;
        fs::create_directories(o.Output, error);
        if (error) {
            std::fprintf(stderr, "zqplay: cannot write %s: %s\n", FileNameText(o.Output).c_str(), error.message().c_str());
            return ExitFailure;
        }
    }
    // Maps each output path to the input that claimed it. The pointers refer to strings in
    // o.Inputs, which does not change while the map lives.
    std::map<fs::path, const std::string*> taken;
    for (const std::string& input : o.Inputs) {
        std::string out;
        if (!o.Output.empty() && !o.OutputIsFolder)
            out = o.Output;
        else
            out = ((o.OutputIsFolder ? fs::path(o.Output) : fs::path()) / (fs::path(input).stem().string() + extension)).string();
        if (out != StandardOutput) {
            std::error_code error;
            // Different spellings of one path, through "..", or a linked folder, become the same
            // key. If that fails, the name as written serves as the key.
            const fs::path key = fs::weakly_canonical(fs::absolute(out), error);
            // Nothing is overwritten on a clash: a/song.xm and b/song.mod both give song.wav, and
            // the entry found still names the first, for the message.
            const auto [at, fresh] = taken.emplace(error ? fs::path(out) : key, &input);
            if (!fresh)
                return UsageError(*at->second + " and " + input + " would both be written to " + out +
                                      "; render them into different folders",
                                  PrintRenderUsage);
        }
        // Names are added in the order of the inputs, so one index serves both lists.
        outputs.push_back(std::move(out));
    }
    return std::nullopt;
}

}  // namespace

void PrintRenderUsage(std::FILE* out) {
    std::fputs(
        "usage: zqplay render [options] [settings] FILE...\n"
        "\n"
        "Renders each FILE to a stereo sound file: .wav (16-bit, or 32-bit float\n"
        "with --float), .flac (16-bit), .ogg (Vorbis) or .opus.\n"
        "\n"
        "  -o, --output OUT   one FILE: the file to write, its type by its extension\n"
        "                     ('-' for a WAV on standard output; a name without an\n"
        "                     extension, or a device such as /dev/null, is written\n"
        "                     as --format says); never FILE itself.\n"
        "                     A name ending in '/' or an existing folder: each\n"
        "                     FILE's render goes there as NAME.EXT (the folder is\n"
        "                     made if missing). Default: NAME.EXT in the current\n"
        "                     folder. Two FILEs with the same NAME are refused.\n"
        "  --format wav|flac|ogg|opus\n"
        "                     the type where -o names no file, or one without an\n"
        "                     extension (default wav)\n"
        "  --float            32-bit float WAV (the same sample values; WAV only)\n"
        "  --seconds S        render exactly S seconds (a decimal number, at most 1800)\n"
        "  --start S          begin S seconds into the song (exact; with --seconds, a\n"
        "                     window of the song)\n"
        "  --loops N          without --seconds: go on through N more loops of the song\n"
        "                     (default 0: stop where the song first comes back to an\n"
        "                     order it already played; never more than 30 minutes)\n"
        "  --mute LIST        silence these pattern channels (from 1: 1,3-5)\n"
        "  --solo LIST        only these channels sound (a song with none of them\n"
        "                     fails); --mute applies after --solo\n"
        "  --subsong N|all    render sub-song N (from 1; 1, the default, is the song\n"
        "                     from the first order), or each into NAME.sNN.EXT\n"
        "  --stems            one file per pattern channel, NAME.chNN.EXT, every\n"
        "                     other channel muted, each as long as the full render;\n"
        "                     only channels --solo and --mute leave sounding, and\n"
        "                     none that stays silent all through\n"
        "  -j, --jobs N       render on N threads at once, one file each or, with\n"
        "                     --stems, also stems of one file (default 1)\n"
        "  -v, --verbose      say what was written\n"
        "\n"
        "Opus stores 8000, 12000, 16000, 24000 or 48000 Hz only: .opus renders at\n"
        "48000 Hz unless --rate names one of those (not with --exact).\n"
        "With several FILEs a summary line ends the output (files, seconds of music,\n"
        "time taken).\n"
        "\n"
        "settings:\n",
        out);
    // The shared settings are printed between the two halves of the text, directly under the
    // "settings:" heading that ends the first half.
    PrintPlaybackOptions(out);
    std::fputs(
        "\n"
        "Options also take the form --option=value; '--' ends the options.\n"
        "Exit status: 0 all written, 1 a FILE cannot be read or loaded or its output\n"
        "cannot be written, or it would write nothing (the other FILEs are still\n"
        "rendered), 2 wrong usage, 130 Ctrl-C (128 + the signal for SIGTERM,\n"
        "SIGHUP and SIGQUIT); no partial or temporary file is left.\n",
        out);
}

// Parses, plans the names, then lets workers empty a queue of tasks while this thread shows
// progress. Results are read only after all workers have been joined.
int RunRender(std::span<char* const> args) {
    TRenderOptions o;
    if (const auto status = Parse(args, o)) return *status;
    std::vector<std::string> outputs;
    if (const auto status = PlanOutputs(o, outputs)) return *status;

    TRenderProgress progress;
    // Sized once, with a slot per input. Threads write to different slots and the vector never
    // grows, so these writes need no lock.
    std::vector<TFileOutcome> outcomes(o.Inputs.size());
    // Work is a queue of tasks: a file to read and plan (no job yet), or one
    // part of a planned file. A file's further parts (its stems) go to the
    // front, so idle threads help with them before starting new files.
    struct TTask {
        size_t File = 0;
        std::shared_ptr<TFileJob> Job;
        size_t Part = 0;
    };
    std::deque<TTask> queue;
    for (size_t i = 0; i < o.Inputs.size(); ++i) queue.push_back({i, nullptr, 0});
    // An empty queue does not mean the end, because a file being planned may still add its stems.
    // Only when this count reaches 0 can no more work appear, and waiting workers may leave.
    size_t unfinished = queue.size();  // tasks queued or running
    std::mutex lock;
    std::condition_variable changed;
    size_t done = 0;  // files
    // Takes the lock itself, so it must be called without holding it: locking a std::mutex twice
    // on one thread is not allowed.
    const auto finishFile = [&](size_t file, TFileOutcome outcome) {
        outcomes[file] = outcome;
        std::lock_guard<std::mutex> hold(lock);
        ++done;
    };
    const auto work = [&] {
        // Each worker keeps one player for all its tasks. The settings are applied once, before
        // the first song is loaded.
        zqplayer::Player player;
        ApplyPlaybackOptions(o.Playback, player);
        for (;;) {
            TTask task;
            {
                std::unique_lock<std::mutex> hold(lock);
                // Stop is part of the condition, but setting it wakes nobody; the main thread
                // sends the wake-up after it has seen the flag.
                changed.wait(hold, [&] { return !queue.empty() || unfinished == 0 || progress.Stop; });
                if (queue.empty() || progress.Stop) return;
                task = std::move(queue.front());
                queue.pop_front();
            }
            // Remembered before the job is filled in. It is true when this player has just
            // prepared the file, and false for a part from the queue, which another thread's
            // player may have prepared.
            const bool loaded = !task.Job;
            if (!task.Job) {
                task.Job = PrepareFile(player, o, o.Inputs[task.File], outputs[task.File]);
                if (!task.Job || task.Job->Parts.empty()) {
                    // No job means the file failed. A job without parts counts as done with 0
                    // frames.
                    finishFile(task.File, {task.Job != nullptr, 0});
                    std::lock_guard<std::mutex> hold(lock);
                    --unfinished;
                    changed.notify_all();
                    continue;
                }
                std::lock_guard<std::mutex> hold(lock);
                // Part 0 is kept for this thread. The rest are pushed from last to first, so they
                // come off the front in rising order: with 4 parts, the queue starts 1, 2, 3.
                for (size_t part = task.Job->Parts.size() - 1; part > 0; --part) queue.push_front({task.File, task.Job, part});
                // The task in hand is already counted, so 4 parts add 3. This happens under the
                // same lock as the pushes, before a worker can take one of them.
                unfinished += task.Job->Parts.size() - 1;
                changed.notify_all();
            }
            // A failed part marks the whole file as failed, but its other parts are still
            // rendered.
            if (!RenderPart(player, o, *task.Job, task.Part, loaded, progress)) task.Job->Failed = true;
            // Only the thread that finishes the last part reports the file. Failed must be set
            // before the count goes down, or that thread could miss it.
            if (--task.Job->PartsLeft == 0) {
                // Every stem stayed silent: the job wrote nothing, which is no success.
                const bool wroteNothing = !task.Job->Failed && !task.Job->Written && !progress.Stop;
                if (wroteNothing)
                    std::fprintf(stderr, "zqplay: %s: no channel sounds, so no stem was written\n",
                                 FileNameText(task.Job->Input).c_str());
                finishFile(task.File, {!task.Job->Failed && !wroteNothing, task.Job->Frames.load()});
            }
            std::lock_guard<std::mutex> hold(lock);
            // Comes last, after the outcome is stored, so a count of 0 means every file's result
            // is in place.
            --unfinished;
            changed.notify_all();
        }
    };

    // Set before the handlers are installed, so that a signal arriving at once already finds
    // something to stop.
    ActiveProgress = &progress;
    for (const int signal : EndSignals) std::signal(signal, OnSignal);
    // A reader that goes away (`-o - | head`) makes a write fail, which is
    // reported and cleaned up like any other.
    std::signal(SIGPIPE, SIG_IGN);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    // Stems give even one file work for every thread.
    const size_t threadCount = o.Stems ? static_cast<size_t>(o.Jobs) : std::min(static_cast<size_t>(o.Jobs), o.Inputs.size());
    // Progress, on a terminal, for renders that take a while.
    const bool terminal = isatty(fileno(stderr)) != 0;
    // One worker and no progress to show: the work runs on this thread, which
    // spares a short render the start of a thread and of its own heap.
    const bool onThisThread = threadCount == 1 && !terminal;
    // A single worker cannot get stuck waiting here: when its queue is empty, no other thread
    // holds a task, so the count is 0 as well.
    if (onThisThread)
        work();
    else
        for (size_t t = 0; t < threadCount; ++t) threads.emplace_back(work);

    const double rate = static_cast<double>(o.Rate);
    bool progressShown = false;
    if (!onThisThread) {
        std::unique_lock<std::mutex> hold(lock);
        // The wait returns false on each timeout, which runs the body, and true when all is done
        // or stopped. The lock is held in the body, so the count of finished files can be read
        // there.
        while (!changed.wait_for(hold, ProgressInterval, [&] { return unfinished == 0 || progress.Stop; })) {
            if (!terminal || std::chrono::steady_clock::now() - start < std::chrono::duration<double>(ProgressAfterSeconds))
                continue;
            // Frames of all files and stems add up here: 441,000 frames at 44,100 Hz show as 10.0
            // s.
            const double seconds = static_cast<double>(progress.Frames.load()) / rate;
            if (o.Inputs.size() == 1)
                std::fprintf(stderr, "\rrendering %s: %.1f s", FileNameText(o.Inputs[0]).c_str(), seconds);
            else
                std::fprintf(stderr, "\rrendering: %zu of %zu files done, %.1f s of music", done, o.Inputs.size(), seconds);
            std::fflush(stderr);
            progressShown = true;
        }
    }
    // A stop request must wake the threads waiting for work.
    {
        // A worker may have tested the condition just before Stop was set and not be asleep yet.
        // Taking the lock first makes sure it is either waiting, and gets the wake-up, or will
        // test again.
        std::lock_guard<std::mutex> hold(lock);
        changed.notify_all();
    }
    for (std::thread& t : threads) t.join();
    // The default handlers return before the pointer is cleared and the progress object goes out
    // of scope.
    for (const int signal : EndSignals) std::signal(signal, SIG_DFL);
    ActiveProgress = nullptr;
    // Returns to the line's start and clears it, so the next message does not land on leftover
    // progress text.
    if (progressShown) std::fputs("\r\x1b[K", stderr);
    // A stop without a recorded signal counts as an interruption. Otherwise the status names the
    // signal: SIGTERM is 15, which gives 143.
    if (progress.Stop) return EndSignal == SIGINT || EndSignal == 0 ? ExitInterrupted : 128 + EndSignal;

    const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t failed = 0;
    uint64_t frames = 0;
    for (const TFileOutcome& f : outcomes) {
        failed += f.Ok ? 0 : 1;
        frames += f.Frames;
    }
    // With the sound on standard output the summary goes to standard error, since text mixed into
    // the WAV data would spoil it.
    if (o.Inputs.size() > 1 || o.Verbose)
        std::fprintf(o.Output == StandardOutput ? stderr : stdout, "%zu file%s rendered, %zu failed, %.1f s of music in %.2f s\n",
                     o.Inputs.size() - failed, o.Inputs.size() - failed == 1 ? "" : "s", failed,
                     static_cast<double>(frames) / rate, taken);
    return failed == 0 ? ExitOk : ExitFailure;
}

}  // namespace zq::tool
