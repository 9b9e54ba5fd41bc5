// Terminal-safe texts.
#include "tools/zqplay/terminal_text.h"

#include "tools/zqplay/json_writer.h"

namespace zq::tool {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string ModuleText(std::string_view text, bool utf8) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // C1 too: a UTF-8 terminal may take U+009B as the start of a sequence.
        if (IsControl(c) || (c >= 0x80 && c < 0xA0))
            out.push_back('.');
        else if (utf8 || c < 0x80)
            json::AppendLatin1(out, c);
        else
            out.push_back('?');
    }
    return out;
}

std::string FileNameText(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (IsControl(static_cast<unsigned char>(c))) c = '.';
    return out;
}

}  // namespace zq::tool
