// The manual page against the tool: every option, command and exit status
// that `zqplay ... --help` names is in docs/zqplay.1, and groff reads the
// page without a warning.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zq {
namespace {

namespace fs = std::filesystem;

const fs::path ManPage = fs::path(ZQ_SOURCE_DIR) / "docs" / "zqplay.1";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output of a shell command (standard error with "2>&1"), and its status.
std::string Capture(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The words of a macro line, quotes honoured.
std::vector<std::string> MacroArguments(const std::string& line) {
    std::vector<std::string> words;
    size_t i = line.find(' ');
    while (i != std::string::npos && i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            word = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? end : end + 1;
        } else {
            const size_t end = line.find(' ', i);
            word = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end;
        }
        words.push_back(word);
    }
    return words;
}

// The page's text as a reader sees it, near enough to find option names:
// the font-alternating macros join their words, escapes for a hyphen become
// one, font changes and zero-width escapes go.
std::string ReadableText(const std::string& roff) {
    static const std::set<std::string> Joining = {".BI", ".BR", ".IB", ".IR", ".RB", ".RI"};
    std::istringstream lines(roff);
    std::string line;
    std::string text;
    while (std::getline(lines, line)) {
        if (line.starts_with(".\\\"")) continue;  // a comment
        const std::string macro = line.substr(0, line.find(' '));
        if (Joining.count(macro)) {
            std::string joined;
            for (const std::string& w : MacroArguments(line)) joined += w;
            line = joined;
        }
        text += line + '\n';
    }
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\[&|])"), "");
    return text;
}

// Option names (-o, --seconds) that a usage text mentions anywhere.
std::set<std::string> OptionsIn(const std::string& usage) {
    std::set<std::string> names;
    const std::regex option(R"((^|[^A-Za-z0-9_-])(--?[A-Za-z][A-Za-z0-9-]*))");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it)
        names.insert((*it)[2].str());
    return names;
}

bool MentionsOption(const std::string& text, const std::string& name) {
    const std::regex word("(^|[^A-Za-z0-9_-])" + std::regex_replace(name, std::regex("-"), "\\-") +
                          "($|[^A-Za-z0-9_-])");
    return std::regex_search(text, word);
}

// Exit statuses a usage text lists after "Exit status:".
std::set<std::string> ExitStatusesIn(const std::string& usage) {
    std::set<std::string> statuses;
    const size_t at = usage.find("Exit status:");
    if (at == std::string::npos) return statuses;
    const std::string part = usage.substr(at, usage.find("\n\n", at) - at);
    const std::regex status(R"((: |, |\n)(\d+) )");
    for (auto it = std::sregex_iterator(part.begin(), part.end(), status); it != std::sregex_iterator(); ++it)
        statuses.insert((*it)[2].str());
    return statuses;
}

class Manual : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef ZQPLAY_PATH
        GTEST_SKIP() << "zqplay is not built in this configuration";
#else
        Binary = ZQPLAY_PATH;
        Roff = ReadAll(ManPage);
        ASSERT_FALSE(Roff.empty()) << ManPage;
        Text = ReadableText(Roff);
#endif
    }

    std::string Help(const std::string& command) const {
        int status = -1;
        const std::string out = Capture("'" + Binary + "' " + command + " --help", status);
        EXPECT_EQ(status, 0) << command;
        return out;
    }

    std::string Binary;
    std::string Roff;
    std::string Text;
};

// An option added to a command without a word in the manual fails here.
TEST_F(Manual, DocumentsEveryOptionAndExitStatusTheHelpNames) {
    for (const std::string command : {"", "info", "render", "play"}) {
        SCOPED_TRACE("zqplay " + command + " --help");
        const std::string usage = Help(command);
        const std::set<std::string> options = OptionsIn(usage);
        EXPECT_FALSE(options.empty()) << "no option found; is the usage read right?\n" << usage;
        for (const std::string& name : options) EXPECT_TRUE(MentionsOption(Text, name)) << name << " is not in the manual";

        const std::set<std::string> statuses = ExitStatusesIn(usage);
        EXPECT_FALSE(statuses.empty()) << usage;
        const std::string exitSection = Roff.substr(Roff.find(".SH \"EXIT STATUS\""));
        for (const std::string& s : statuses)
            EXPECT_NE(exitSection.find("\n.B " + s + "\n"), std::string::npos) << "exit status " << s;
    }
}

TEST_F(Manual, HasASectionForEveryCommand) {
    const std::string usage = Help("");
    const std::regex commandLine(R"(\n  ([a-z]+) )");
    int commands = 0;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), commandLine); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str();
        EXPECT_NE(Roff.find("\n.SS \"" + name + " "), std::string::npos) << name;
        ++commands;
    }
    EXPECT_GE(commands, 3) << usage;
}

// Well-formed for man(1): the NAME line whatis(1) reads, the sections a
// reader looks for, and not one warning from groff at its strictest.
TEST_F(Manual, IsWellFormed) {
    EXPECT_TRUE(std::regex_search(Roff, std::regex(R"(\n\.SH NAME\nzqplay \\- \S)")));
    for (const char* section : {".SH SYNOPSIS", ".SH DESCRIPTION", ".SH \"EXIT STATUS\"", ".SH KEYS"})
        EXPECT_NE(Roff.find(std::string("\n") + section + "\n"), std::string::npos) << section;

    int status = -1;
    Capture("command -v groff >/dev/null", status);
    if (status != 0) GTEST_SKIP() << "groff is not installed";
    const std::string warnings = Capture("groff -man -Tutf8 -ww -z '" + ManPage.string() + "' 2>&1", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
}

}  // namespace
}  // namespace zq
