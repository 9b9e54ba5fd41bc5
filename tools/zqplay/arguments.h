// Walking a command's arguments the way every command of the tool reads
// them: options before and among the files, `--option=value` or
// `--option value`, and `--` to end the options.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zq::tool {

class TArguments {
public:
    explicit TArguments(std::span<char* const> args) : Args(args) {}

    // Moves to the next argument; false at the end.
    bool Next();
    // The current argument is an option (it starts with '-', is not "-"
    // alone, and no "--" came before it).
    bool IsOption() const { return Option; }
    // The option's name ("--seconds" of "--seconds=2"), or the argument itself.
    std::string_view Name() const { return CurrentName; }
    // The option's value: after '=', else the next argument (taken). None
    // when there is none.
    std::optional<std::string> Value();
    // True when the option came with "=value" although it takes none.
    bool HasInlineValue() const { return Inline.has_value(); }
    const char* Current() const { return Args[Index]; }

private:
    std::span<char* const> Args;
    size_t Index = 0;
    bool Started = false;
    bool OptionsDone = false;
    bool Option = false;
    std::string_view CurrentName;
    std::optional<std::string> Inline;
};

// A decimal number from 0 up ("0", "2", "0.5"; no sign, exponent, hex or infinity).
bool ParseDecimal(std::string_view text, double& value);
// The same, above 0.
bool ParsePositiveDecimal(std::string_view text, double& value);
// A whole decimal number 0 ..= max.
bool ParseWhole(std::string_view text, long max, long& value);

}  // namespace zq::tool
