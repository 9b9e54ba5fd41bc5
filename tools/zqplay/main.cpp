// zqplay: the command-line face of the player. main only picks a command
// from the table; each command is its own file.
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <span>
#include <string>
#include <string_view>

#include <zqplayer/zqplayer.h>

#include "tools/zqplay/commands.h"
#include "tools/zqplay/info.h"
#include "tools/zqplay/play.h"
#include "tools/zqplay/render.h"
#include "tools/zqplay/terminal_text.h"

namespace zq::tool {

namespace {

constexpr std::array<TCommand, 3> Commands = {{
    {"info", "[--json] FILE...   show what module files hold", RunInfo, PrintInfoUsage},
    {"render", "[-o OUT|DIR/] [--start S] [--seconds S] [--stems] [-j N] [options] FILE...\n"
               "         render to .wav, .flac, .ogg or .opus files",
     RunRender, PrintRenderUsage},
    {"play", "[--repeat N|forever] [--start S] [--shuffle] [settings] FILE...\n"
             "         play through the sound device (also: zqplay FILE...)",
     RunPlay, PrintPlayUsage},
}};

}  // namespace

void PrintMainUsage(std::FILE* out) {
    std::fputs("usage: zqplay <command> [options] FILE...\n\ncommands:\n", out);
    for (const TCommand& c : Commands) std::fprintf(out, "  %s %s\n", c.Name, c.Synopsis);
    std::fputs(
        "\n"
        "  -h, --help   show this help; 'zqplay <command> --help' shows a command's options\n"
        "  --version    show the versions of zqplay and of the library it uses\n"
        "\n"
        "settings (render and play): --interpolation nearest|linear|cubic|sinc,\n"
        "  --ramping on|off, --separation PERCENT, --rate HZ, --exact\n"
        "  (defaults: sinc, ramping on, 100 %, 44100 Hz)\n"
        "  --exact: nearest-frame mixing as the intro plays it\n"
        "\n"
        "Formats: MOD, S3M, XM, IT and VATM.\n"
        "Exit status: 0 success, 1 a file cannot be read, loaded or written,\n"
        "2 wrong usage, 130 Ctrl-C (128 + the signal for the other signals that\n"
        "end it).\n",
        out);
}

int UsageError(const std::string& message, void (*printUsage)(std::FILE*)) {
    // One line says what is wrong; the whole usage would push it off the
    // screen. Messages quote arguments, which may be file names.
    std::string help = "zqplay --help";
    for (const TCommand& c : Commands)
        if (c.PrintUsage == printUsage) help = std::string("zqplay ") + c.Name + " --help";
    std::fprintf(stderr, "zqplay: %s\nzqplay: see '%s'\n", FileNameText(message).c_str(), help.c_str());
    return ExitUsage;
}

}  // namespace zq::tool

int main(int argc, char** argv) {
    using namespace zq::tool;
    const std::span<char* const> args(argv + 1, static_cast<size_t>(argc > 0 ? argc - 1 : 0));
    if (args.empty()) {
        // Nothing asked: the overview is the answer.
        std::fputs("zqplay: no command given\n\n", stderr);
        PrintMainUsage(stderr);
        return ExitUsage;
    }

    const std::string_view first(args[0]);
    if (first == "-h" || first == "--help") {
        PrintMainUsage(stdout);
        return ExitOk;
    }
    if (first == "--version") {
        std::printf("zqplay %s (library %s)\n", ZQP_VERSION_STRING, zqp_version_string());
        return ExitOk;
    }
    for (const TCommand& c : Commands)
        if (first == c.Name) return c.Run(args.subspan(1));

    if (first.size() > 1 && first[0] == '-' && first != "--")
        return UsageError("unknown option '" + std::string(first) + "'", PrintMainUsage);
    // A file in place of a command: `zqplay FILE...` plays. A name that
    // exists, or looks like a path (no command has a '/' or a '.'), is a
    // file, so that a missing one is reported as missing.
    std::error_code error;
    const bool looksLikePath = first.find_first_of("/.") != std::string_view::npos;
    if (first == "--" || looksLikePath || std::filesystem::exists(std::string(first), error)) return RunPlay(args);
    return UsageError("unknown command '" + std::string(first) + "'", PrintMainUsage);
}
