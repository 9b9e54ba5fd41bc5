// The tool's argument walker and number parsers.
#include "tools/zqplay/arguments.h"

#include <cstdlib>

namespace zq::tool {

// Steps through the arguments one by one and turns option values into numbers. Next classifies an
// entry and splits off any `=value`; Value then returns that part or consumes the following entry,
// so a repeated call without `=` would take yet another. The parsers write their result only on
// success.
bool TArguments::Next() {
    if (Started) ++Index;
    Started = true;
    if (Index >= Args.size()) return false;
    const std::string_view a(Args[Index]);
    Inline.reset();
    Option = false;
    CurrentName = a;
    if (!OptionsDone && a == "--") {
        OptionsDone = true;
        return Next();
    }
    if (!OptionsDone && a.size() > 1 && a[0] == '-') {
        Option = true;
        const size_t eq = a.find('=');
        if (a.starts_with("--") && eq != std::string_view::npos) {
            CurrentName = a.substr(0, eq);
            Inline = std::string(a.substr(eq + 1));
        }
    }
    return true;
}

std::optional<std::string> TArguments::Value() {
    if (Inline) return Inline;
    if (Index + 1 >= Args.size()) return std::nullopt;
    // Index moves onto the value, so the following Next steps past it; even a value starting with
    // '-' is taken.
    return std::string(Args[++Index]);
}

bool ParseDecimal(std::string_view text, double& value) {
    size_t digits = 0;
    size_t dots = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++dots;
        else
            return false;
    }
    // Testing digits first keeps front and back off empty text; "5." and ".5" are both refused.
    if (digits == 0 || dots > 1 || text.front() == '.' || text.back() == '.') return false;
    value = std::strtod(std::string(text).c_str(), nullptr);
    return true;
}

bool ParsePositiveDecimal(std::string_view text, double& value) {
    double v = 0.0;
    if (!ParseDecimal(text, v) || !(v > 0.0)) return false;
    value = v;
    return true;
}

bool ParseWhole(std::string_view text, long max, long& value) {
    // Nine digits at most keep v within 999999999, which fits a 32-bit long.
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    value = v;
    return true;
}

}  // namespace zq::tool
