// The manual page against the tool: every option, command and exit status
// that `zqplay ... --help` names is in docs/zqplay.1, and groff reads the
// page without a warning.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/zqplay_fixture.h"

namespace zq {
namespace {

namespace fs = std::filesystem;

const fs::path ManPage = fs::path(ZQ_SOURCE_DIR) / "docs" / "zqplay.1";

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

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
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
        if (Joining.count(line.substr(0, line.find(' ')))) {
            std::string joined;
            for (const std::string& w : MacroArguments(line)) joined += w;
            line = joined;
        }
        text += line + '\n';
    }
    ReplaceAll(text, "\\-", "-");
    for (const char* escape : {"\\fB", "\\fI", "\\fR", "\\fP", "\\&", "\\|"}) ReplaceAll(text, escape, "");
    return text;
}

bool IsNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Option names (-o, --seconds) that a usage text mentions anywhere: one or
// two hyphens and a letter, not inside a word (16-bit, Ctrl-C).
std::set<std::string> OptionsIn(const std::string& usage) {
    std::set<std::string> names;
    for (size_t i = 0; i < usage.size(); ++i) {
        if (usage[i] != '-' || (i > 0 && IsNameCharacter(usage[i - 1]))) continue;
        size_t end = i + (usage.compare(i, 2, "--") == 0 ? 2 : 1);
        if (end >= usage.size() || !std::isalpha(static_cast<unsigned char>(usage[end]))) continue;
        while (end < usage.size() && (std::isalnum(static_cast<unsigned char>(usage[end])) || usage[end] == '-')) ++end;
        names.insert(usage.substr(i, end - i));
        i = end;
    }
    return names;
}

bool MentionsOption(const std::string& text, const std::string& name) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const size_t after = at + name.size();
        if ((at == 0 || !IsNameCharacter(text[at - 1])) && (after == text.size() || !IsNameCharacter(text[after])))
            return true;
    }
    return false;
}

// Exit statuses a usage text lists after "Exit status:": numbers that start
// the list, an item after a comma, or a line.
std::set<std::string> ExitStatusesIn(const std::string& usage) {
    std::set<std::string> statuses;
    const size_t at = usage.find("Exit status:");
    if (at == std::string::npos) return statuses;
    const std::string part = usage.substr(at, usage.find("\n\n", at) - at);
    for (size_t i = 1; i < part.size(); ++i) {
        const bool itemStart = part[i - 1] == '\n' || (i >= 2 && part[i - 1] == ' ' && (part[i - 2] == ':' || part[i - 2] == ','));
        if (!itemStart || !std::isdigit(static_cast<unsigned char>(part[i]))) continue;
        size_t end = i;
        while (end < part.size() && std::isdigit(static_cast<unsigned char>(part[end]))) ++end;
        if (end < part.size() && part[end] == ' ') statuses.insert(part.substr(i, end - i));
    }
    return statuses;
}

class Manual : public test::ZqplayFixture {
protected:
    void SetUp() override {
        test::ZqplayFixture::SetUp();
        if (IsSkipped()) return;
        Roff = test::Slurp(ManPage);
        ASSERT_FALSE(Roff.empty()) << ManPage;
        Text = ReadableText(Roff);
    }

    std::string Help(const std::string& command) const {
        std::vector<std::string> args;
        if (!command.empty()) args.push_back(command);
        args.push_back("--help");
        const test::TRun r = Run(args);
        EXPECT_EQ(r.Status, 0) << command;
        return r.Out;
    }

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

// The overview's command lines ("  info [--json] FILE...   ...") each have a
// subsection.
TEST_F(Manual, HasASectionForEveryCommand) {
    std::istringstream lines(Help(""));
    std::string line;
    int commands = 0;
    while (std::getline(lines, line)) {
        if (!line.starts_with("  ")) continue;
        const size_t end = line.find(' ', 2);
        const std::string name = line.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; })) continue;
        EXPECT_NE(Roff.find("\n.SS \"" + name + " "), std::string::npos) << name;
        ++commands;
    }
    EXPECT_GE(commands, 3);
}

// Well-formed for man(1): the NAME line whatis(1) reads, the sections a
// reader looks for, and not one warning from groff at its strictest.
TEST_F(Manual, IsWellFormed) {
    const std::string nameLine = "\n.SH NAME\nzqplay \\- ";
    const size_t name = Roff.find(nameLine);
    ASSERT_NE(name, std::string::npos);
    EXPECT_NE(Roff[name + nameLine.size()], '\n');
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
