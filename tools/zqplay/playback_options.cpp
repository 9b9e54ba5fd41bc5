// Parsing and applying the shared playback options.
#include "tools/zqplay/playback_options.h"

#include <array>
#include <string_view>

namespace zq::tool {

namespace {

// The position of a name is the number kept in Interpolation and handed to SetInterpolation, so
// "cubic" gives 2. Reordering the names changes which method is chosen.
constexpr std::array<std::string_view, 4> InterpolationNames = {"nearest", "linear", "cubic", "sinc"};

}  // namespace

bool ParseSubsong(std::string_view text, TSubsongChoice& choice) {
    constexpr long MaxSubsong = 256;  // one per order position at most
    long number = 0;
    if (text == "all") {
        choice = {1, true};
        return true;
    }
    // ParseWhole gets only the upper limit here, so 0 is turned away by the second test. A refused
    // text leaves the choice as it was.
    if (!ParseWhole(text, MaxSubsong, number) || number < 1) return false;
    choice = {static_cast<int>(number), false};
    return true;
}

bool ParsePlaybackOption(TArguments& args, TPlaybackOptions& o, std::optional<std::string>& error) {
    const std::string_view name = args.Name();
    if (name == "--exact") {
        if (args.HasInlineValue()) error = "--exact takes no value";
        o.Exact = true;
        return true;
    }
    // Foreign options must leave before Value() is called, or the argument after them could be
    // taken as a value that belongs to another parser.
    if (name != "--interpolation" && name != "--ramping" && name != "--separation" && name != "--rate") return false;
    const std::optional<std::string> v = args.Value();
    if (name == "--interpolation") {
        for (size_t i = 0; i < InterpolationNames.size(); ++i)
            if (v && *v == InterpolationNames[i]) {
                o.Interpolation = static_cast<int>(i);
                return true;
            }
        error = "--interpolation needs nearest, linear, cubic or sinc";
    } else if (name == "--ramping") {
        if (v && (*v == "on" || *v == "off"))
            o.Ramping = *v == "on";
        else
            error = "--ramping needs on or off";
    } else if (name == "--separation") {
        long percent = 0;
        if (v && ParseWhole(*v, 200, percent))
            o.Separation = static_cast<int>(percent);
        else
            error = "--separation needs a whole number of percent from 0 to 200";
    } else {
        long rate = 0;
        // The rate goes into a local first, so a bad one such as 7999 sets the error and leaves
        // the earlier rate in place.
        if (v && ParseWhole(*v, ZQP_MAX_RATE, rate) && rate >= ZQP_MIN_RATE)
            o.Rate = rate;
        else
            error = "--rate needs a whole number of frames per second from 8000 to 65535";
    }
    // True even when an error was set: it says that the option was recognised, and the caller has
    // to look at the error separately.
    return true;
}

void ApplyPlaybackOptions(const TPlaybackOptions& o, zqplayer::Player& player) {
    // With --exact the other settings are passed over, wherever they stood on the command line.
    if (o.Exact) {
        player.SetExact();
        return;
    }
    // Every value was checked while parsing.
    player.SetOutput(o.Rate, 2);
    player.SetInterpolation(o.Interpolation);
    player.SetRamping(o.Ramping);
    player.SetSeparation(o.Separation);
}

long OutputRate(const TPlaybackOptions& o) {
    // A throwaway player gets the same settings as the real ones and is asked for its rate. If it
    // reports none above 0, the rate from the options stands in.
    zqplayer::Player player;
    ApplyPlaybackOptions(o, player);
    const long rate = zqp_output_rate(player.Handle());
    return rate > 0 ? rate : o.Rate;
}

void PrintPlaybackOptions(std::FILE* out) {
    std::fputs(
        "  --interpolation nearest|linear|cubic|sinc\n"
        "                     how samples are resampled (default sinc)\n"
        "  --ramping on|off   short volume ramps against clicks (default on)\n"
        "  --separation PERCENT\n"
        "                     stereo width, 0 (mono) to 200; 100 pans as the song\n"
        "                     does (default 100)\n"
        "  --rate HZ          output rate, 8000 to 65535 (default 44100)\n"
        "  --exact            exact: nearest-frame mixing as the intro plays it, bit\n"
        "                     for bit: 44,100 Hz, no ramps, only VATM songs panned\n",
        out);
}

}  // namespace zq::tool
