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

// The text as a quoted JSON string.
inline std::string Quote(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out.push_back(Hex[c >> 4]);
                    out.push_back(Hex[c & 0xF]);
                } else {
                    AppendLatin1(out, c);
                }
        }
    }
    out.push_back('"');
    return out;
}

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
