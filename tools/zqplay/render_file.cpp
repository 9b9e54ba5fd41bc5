// One module file to sound files. Without --seconds a render ends where the
// library says the song ends: where it first comes back to an order it
// already played (after --loops more passes), never after more than 30
// minutes. Muting a channel leaves the song's timing alone, so every stem
// of a song is exactly as long as its full render.
#include "tools/zqplay/render_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/zqplay/commands.h"
#include "tools/zqplay/input_file.h"
#include "tools/zqplay/temporary_file.h"
#include "tools/zqplay/terminal_text.h"

namespace zq::tool {

namespace {

constexpr long FramesPerCall = 4096;
constexpr int StemDigits = 2;

void CannotWrite(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "zqplay: cannot write %s: %s\n", FileNameText(path).c_str(), FileNameText(reason).c_str());
}

// The channels that sound: the --solo ones (or all), less the --mute ones,
// within the song's channels.
TChannelSet AudibleChannels(const TRenderOptions& o, int channels) {
    TChannelSet audible = o.Solo ? *o.Solo : TChannelSet().set();
    audible &= ~o.Muted;
    for (size_t c = static_cast<size_t>(std::max(channels, 0)); c < audible.size(); ++c) audible.reset(c);
    return audible;
}

struct TOneRender {
    bool Ok = false;
    bool Written = false;  // a file was kept (a silent stem is not)
    bool Silent = true;
    uint64_t Frames = 0;
};

// Renders the loaded song to `output` and hands the file over to its name;
// a stem that stays silent throughout is dropped (an IT song has 64 pattern
// channels, most of them often unused). Samples go through the type the
// file stores, so float files hold the library's own float values.
template <typename Sample>
TOneRender RenderTo(zqplayer::Player& player, const TRenderOptions& o, const std::string& input,
                    const std::string& output, TRenderProgress& progress, bool isStem, bool countProgress) {
    TOneRender r;
    // The file takes the output the handle gives.
    const long rate = zqp_output_rate(player.Handle());
    const int channels = zqp_output_channels(player.Handle());
    if (rate <= 0 || channels <= 0) {
        CannotWrite(output, "the library has no output format");
        return r;
    }
    const uint64_t cap = static_cast<uint64_t>(ZQP_MAX_PASS_SECONDS) * static_cast<uint64_t>(rate);
    const uint64_t wanted = o.Seconds ? static_cast<uint64_t>(std::llround(*o.Seconds * static_cast<double>(rate))) : cap;

    TTemporaryFile temp;
    TSoundFileWriter writer;
    if (!temp.Create(output)) {
        CannotWrite(output, temp.Error.message());
        return r;
    }
    if (!writer.Open(temp.Path(), o.Format, rate, channels, o.Float)) {
        CannotWrite(output, writer.Error());
        return r;
    }
    std::vector<Sample> block(static_cast<size_t>(FramesPerCall * channels));
    while (r.Frames < wanted && !progress.Stop) {
        const long ask = static_cast<long>(std::min<uint64_t>(FramesPerCall, wanted - r.Frames));
        const long got = player.Render(std::span<Sample>(block.data(), static_cast<size_t>(ask * channels)));
        if (got < 0) {
            // The file would end early: not the song's end, but a failure.
            CannotWrite(output, "the library failed: " + std::string(zqplayer::ErrorMessage(static_cast<int>(got))));
            return r;
        }
        if (got == 0) break;
        const std::span<const Sample> samples(block.data(), static_cast<size_t>(got * channels));
        if (r.Silent) r.Silent = std::all_of(samples.begin(), samples.end(), [](Sample v) { return v == 0; });
        if (!writer.Write(samples)) {
            CannotWrite(output, writer.Error());
            return r;
        }
        r.Frames += static_cast<uint64_t>(got);
        if (countProgress) progress.Frames += static_cast<uint64_t>(got);
    }
    if (progress.Stop) return r;
    if (r.Frames == 0 && o.Start > 0) {
        std::fprintf(stderr, "zqplay: %s: --start %g s is past the song's end\n", FileNameText(input).c_str(), o.Start);
        return r;
    }
    if (isStem && r.Silent) {
        r.Ok = true;
        if (o.Verbose)
            std::printf("%s: nothing sounds in %s, not written\n", FileNameText(input).c_str(), FileNameText(output).c_str());
        return r;
    }
    if (!writer.Close()) {
        CannotWrite(output, writer.Error());
        return r;
    }
    if (!temp.Keep(output)) {
        CannotWrite(output == StandardOutput ? "standard output" : output, temp.Error.message());
        return r;
    }
    r.Ok = true;
    r.Written = true;
    if (o.Verbose) {
        const bool ended = o.Seconds || r.Frames < cap;
        std::fprintf(output == StandardOutput ? stderr : stdout, "%s: %.2f s written to %s%s\n", FileNameText(input).c_str(),
                     static_cast<double>(r.Frames) / static_cast<double>(rate), FileNameText(output).c_str(),
                     ended ? "" : " (the song did not loop within 30 minutes)");
    }
    return r;
}

}  // namespace

namespace {

std::string NumberedName(const std::string& output, const char* tag, int number) {
    const std::filesystem::path path(output);
    char text[16];
    std::snprintf(text, sizeof text, ".%s%0*d", tag, StemDigits, number);
    return (path.parent_path() / (path.stem().string() + text + path.extension().string())).string();
}

}  // namespace

std::string StemName(const std::string& output, int channel) { return NumberedName(output, "ch", channel); }

std::string SubsongName(const std::string& output, int number) { return NumberedName(output, "s", number); }

std::shared_ptr<TFileJob> PrepareFile(zqplayer::Player& player, const TRenderOptions& o, const std::string& input,
                                      const std::string& output) {
    auto job = std::make_shared<TFileJob>();
    job->Input = input;
    for (int c = 0; c < MaxPatternChannels; ++c) player.Mute(c, false);
    player.SetRepeat(o.Seconds ? ZQP_REPEAT_FOREVER : o.Loops);
    // A render of the first sub-song needs no durations, and --start seeks
    // as well by running the ticks from the start: only the other sub-songs
    // need the song map, which would otherwise cost a run of the whole song.
    player.SetSongMap(o.Subsong.All || o.Subsong.Number > 1);
    // Stems and sub-songs each into a file of their own load the bytes again.
    if (OpenModule(input, job->File, player, o.Stems || o.Subsong.All) != ExitOk) return nullptr;

    const int channels = player.Channels();
    const TChannelSet audible = AudibleChannels(o, channels);
    // A render of no channel would write nothing but silence, or no file at all.
    if (audible.none()) {
        std::fprintf(stderr, "zqplay: %s: the song has %d channel%s (1-%d); %s leave%s none of them to render\n",
                     FileNameText(input).c_str(), channels, channels == 1 ? "" : "s", channels,
                     o.Solo && o.Muted.any() ? "--solo and --mute" : o.Solo ? "--solo" : "--mute", o.Solo && o.Muted.any() ? "" : "s");
        return nullptr;
    }
    const int subsongs = std::max(zqp_subsong_count(player.Handle()), 1);
    if (o.Subsong.Number > subsongs) {
        std::fprintf(stderr, "zqplay: %s: the module has %d sub-song%s; there is no sub-song %d\n", FileNameText(input).c_str(),
                     subsongs, subsongs == 1 ? "" : "s", o.Subsong.Number);
        return nullptr;
    }
    // Per sub-song (each into a file of its own with --subsong all): one
    // render of the mix, or one per sounding channel with every other muted.
    const int first = o.Subsong.All ? 0 : o.Subsong.Number - 1;
    const int last = o.Subsong.All ? subsongs - 1 : first;
    for (int s = first; s <= last; ++s) {
        const std::string name = o.Subsong.All ? SubsongName(output, s + 1) : output;
        if (o.Stems) {
            bool counts = true;
            for (size_t c = 0; c < static_cast<size_t>(channels); ++c)
                if (audible.test(c)) {
                    job->Parts.push_back({StemName(name, static_cast<int>(c) + 1), TChannelSet().set(c), s, counts});
                    counts = false;
                }
        } else {
            job->Parts.push_back({name, audible, s, true});
        }
    }
    for (const TRenderPart& part : job->Parts)
        if (part.Output != StandardOutput && IsSameFile(job->File, part.Output)) {
            std::fprintf(stderr, "zqplay: %s is the input; choose another output with -o\n", FileNameText(part.Output).c_str());
            return nullptr;
        }
    job->PartsLeft = job->Parts.size();
    return job;
}

bool RenderPart(zqplayer::Player& player, const TRenderOptions& o, TFileJob& job, size_t part, bool loaded,
                TRenderProgress& progress) {
    if (job.Failed) return false;
    const TRenderPart& p = job.Parts[part];
    for (int c = 0; c < MaxPatternChannels; ++c) player.Mute(c, !p.Sounding.test(static_cast<size_t>(c)));
    // Mutes act from the next tick mixed: every part but the one rendered
    // right after the first load starts from a fresh load, muted from its
    // first tick.
    if (!loaded) {
        player.SetRepeat(o.Seconds ? ZQP_REPEAT_FOREVER : o.Loops);
        if (player.Load(std::span<const unsigned char>(job.File.Bytes)) != ZQP_OK) {
            std::fprintf(stderr, "zqplay: %s: could not be loaded again\n", FileNameText(job.Input).c_str());
            return false;
        }
    }
    // A load starts at the first sub-song: the first part rendered right
    // after it needs no selection when that is its sub-song.
    if ((!loaded || p.Subsong != 0) && zqp_select_subsong(player.Handle(), p.Subsong) != ZQP_OK) {
        std::fprintf(stderr, "zqplay: %s: cannot select sub-song %d\n", FileNameText(job.Input).c_str(), p.Subsong + 1);
        return false;
    }
    if (o.Start > 0 && player.Seek(o.Start) != ZQP_OK) {
        std::fprintf(stderr, "zqplay: %s: cannot seek to %g s\n", FileNameText(job.Input).c_str(), o.Start);
        return false;
    }
    const TOneRender r = o.Float ? RenderTo<float>(player, o, job.Input, p.Output, progress, o.Stems, p.CountsFrames)
                                 : RenderTo<short>(player, o, job.Input, p.Output, progress, o.Stems, p.CountsFrames);
    if (p.CountsFrames) job.Frames += r.Frames;
    if (r.Written) job.Written = true;
    return r.Ok;
}

}  // namespace zq::tool
