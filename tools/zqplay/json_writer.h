// A small streaming JSON writer for zqplay's machine-readable output. Texts
// from module files are arbitrary bytes; they are taken as Latin-1 (the
// trackers' usual code page), so every byte maps to one character and the
// output is always valid UTF-8.
#pragma once

#include <cstdint>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zq::json {

// Appends one Latin-1 byte as UTF-8.
inline void AppendLatin1(std::string& out, unsigned char c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace detail {

// Quotes and escapes the text; bytes from 0x80 up are copied as they are
// when `highAsIs` (the text is UTF-8), otherwise taken as Latin-1. The C1
// controls are escaped like the C0 ones: the same value, but nothing a
// terminal showing the output could take for the start of a sequence.
inline std::string QuoteBytes(std::string_view text, bool highAsIs) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        auto c = static_cast<unsigned char>(ch);
        if (highAsIs && c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            c = static_cast<unsigned char>(text[++i]);  // U+0080..U+009F, written as escapes below
        const bool c1 = c >= 0x80 && c < 0xA0 && (ch != static_cast<char>(c) || !highAsIs);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F || c1) {
                    out += "\\u00";
                    out.push_back(Hex[c >> 4]);
                    out.push_back(Hex[c & 0xF]);
                } else if (c >= 0x80 && highAsIs) {
                    out.push_back(ch);
                } else {
                    AppendLatin1(out, c);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace detail

// Whether the bytes are well-formed UTF-8: no stray or missing continuation
// bytes, overlong forms, surrogates, or values past U+10FFFF.
inline bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (more >= text.size() - i) return false;  // cut short
        for (size_t k = 1; k <= more; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
        }
        i += more + 1;
    }
    return true;
}

// A module's text as a quoted JSON string (its bytes taken as Latin-1).
inline std::string Quote(std::string_view text) { return detail::QuoteBytes(text, false); }

// A text of this system, such as a file name, as a quoted JSON string: kept
// as it is when it is UTF-8, else taken as Latin-1 so that the output stays
// valid.
inline std::string QuoteSystemText(std::string_view text) { return detail::QuoteBytes(text, IsUtf8(text)); }

// Builds one JSON document; commas and nesting are tracked here so the
// callers only name keys and values.
class TWriter {
public:
    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }

    // Inside an object: the key of the next value.
    void Key(std::string_view key) {
        Separate();
        Out += Quote(key);
        Out += ": ";
        PendingKey = true;
    }

    void String(std::string_view value) { Value(Quote(value)); }
    void SystemText(std::string_view value) { Value(QuoteSystemText(value)); }
    void Int(int64_t value) { Value(std::to_string(value)); }
    void Bool(bool value) { Value(value ? "true" : "false"); }
    void Null() { Value("null"); }
    // Three decimals: enough for durations, and never an exponent or NaN.
    void Double(double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", std::isfinite(value) ? value : 0.0);
        Value(text);
    }

    const std::string& Text() const { return Out; }

private:
    void Separate() {
        if (PendingKey) {
            PendingKey = false;
            return;
        }
        if (!First.empty()) {
            if (!First.back()) Out += ", ";
            First.back() = false;
        }
    }
    void Value(const std::string& text) {
        Separate();
        Out += text;
    }
    void Open(char bracket) {
        Separate();
        Out.push_back(bracket);
        First.push_back(true);
    }
    void Close(char bracket) {
        if (!First.empty()) First.pop_back();
        Out.push_back(bracket);
    }

    std::string Out;
    std::vector<bool> First;  // per open container: nothing written into it yet
    bool PendingKey = false;
};

}  // namespace zq::json
