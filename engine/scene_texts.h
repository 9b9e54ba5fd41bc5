// The words on the intro's screen.
#pragma once

#include <string_view>

namespace zq {

inline constexpr std::string_view CreditLine = "Zolquent of KMW";
inline constexpr std::string_view SecondLine = "Rocking the scene since 1995";
inline constexpr std::string_view ThirdLine = "This file was downloaded at";

// The credits scroller: one line of 255 characters (1,530 pixels), read as it
// passes; its restart point is tied to that width.
inline constexpr std::string_view ScrollerText =
    "KMW proudly presents Zolquenttro, a little intro with a tune of its own. "
    "More releases at www.kmw.example.org, files at ftp.example.com. "
    "Greetings to Ravelin, Nyxa, Tombola, Pixelfee, Grumbold and scene.example.org. "
    "Code Zolquent, music Ravelin, gfx Nyxa.";

// The wavy address line: 27 characters, centred for that length.
inline constexpr std::string_view DownloadAddress = "www.kmw.example.org/intros/";

static_assert(CreditLine.size() == 15);
static_assert(SecondLine.size() == 28);
static_assert(ScrollerText.size() == 255);
static_assert(DownloadAddress.size() == 27);

}  // namespace zq
