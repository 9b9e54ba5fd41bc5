// Terminal-safe texts.
#include "tools/zqplay/terminal_text.h"

#include "tools/zqplay/json_writer.h"

namespace zq::tool {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsC1(unsigned char c) { return c >= 0x80 && c < 0xA0; }

// The length of the well-formed UTF-8 character at the start of `text`, or 0.
size_t Utf8Length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || length > text.size()) return 0;
    return json::IsUtf8(text.substr(0, length)) ? length : 0;
}

}  // namespace

std::string_view ModuleName(std::string_view field) { return field.substr(0, field.find('\0')); }

std::string ModuleText(std::string_view text, bool utf8) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // C1 too: a UTF-8 terminal may take U+009B as the start of a sequence.
        if (IsControl(c) || IsC1(c))
            out.push_back('.');
        else if (utf8 || c < 0x80)
            json::AppendLatin1(out, c);
        else
            out.push_back('?');
    }
    return out;
}

std::string FileNameText(std::string_view name) {
    std::string out;
    size_t i = 0;
    while (i < name.size()) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            out.push_back(IsControl(c) ? '.' : static_cast<char>(c));
            ++i;
            continue;
        }
        const size_t length = Utf8Length(name.substr(i));
        if (length == 2 && c == 0xC2 && IsC1(static_cast<unsigned char>(name[i + 1]))) {
            out.push_back('.');  // U+0080..U+009F
        } else if (length > 0) {
            out.append(name.substr(i, length));
        } else {
            // Not UTF-8: a byte of some 8-bit name, kept unless it is C1.
            out.push_back(IsC1(c) ? '.' : static_cast<char>(c));
            i += 1;
            continue;
        }
        i += length;
    }
    return out;
}

}  // namespace zq::tool
