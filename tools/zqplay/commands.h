// The table of zqplay's commands. Each command lives in its own file and
// provides a runner and its usage text; main.cpp only dispatches.
#pragma once

#include <cstdio>
#include <span>
#include <string>

namespace zq::tool {

// Exit statuses shared by all commands.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;  // a file could not be read or loaded
inline constexpr int ExitUsage = 2;    // wrong options or arguments
inline constexpr int ExitInterrupted = 130;  // Ctrl-C, as terminal programs end on SIGINT

struct TCommand {
    const char* Name;
    const char* Synopsis;  // one line for the overview
    int (*Run)(std::span<char* const> args);  // the arguments after the command name
    void (*PrintUsage)(std::FILE* out);
};

// The general usage (all commands), for --help and for usage errors.
void PrintMainUsage(std::FILE* out);

// Prints "zqplay: <message>" and the command's usage to stderr; returns ExitUsage.
int UsageError(const std::string& message, void (*printUsage)(std::FILE*));

}  // namespace zq::tool
