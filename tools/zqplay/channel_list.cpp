// Parsing channel lists.
#include "tools/zqplay/channel_list.h"

#include <optional>

namespace zq::tool {

namespace {

// A channel number 1..MaxPatternChannels, digits only.
std::optional<int> ChannelNumber(std::string_view text) {
    // Three digits keep n at 999 or less, and "0001" is refused despite its value.
    if (text.empty() || text.size() > 3) return std::nullopt;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > MaxPatternChannels) return std::nullopt;
    return n;
}

}  // namespace

bool ParseChannelList(std::string_view text, TChannelSet& set) {
    TChannelSet found;
    for (;;) {
        const size_t comma = text.find(',');
        // Without a comma, npos makes substr take all the remaining text.
        const std::string_view item = text.substr(0, comma);
        const size_t dash = item.find('-');
        const auto first = ChannelNumber(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : ChannelNumber(item.substr(dash + 1));
        // An empty item, as in "1,,2" or after a trailing comma, yields no number and fails the
        // whole list.
        if (!first || !last || *last < *first) return false;
        // Channels count from 1 and bits from 0: "3-5" sets bits 2, 3 and 4.
        for (int c = *first; c <= *last; ++c) found.set(static_cast<size_t>(c - 1));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // Merged only once every item has parsed, so a bad list leaves set unchanged.
    set |= found;
    return true;
}

}  // namespace zq::tool
