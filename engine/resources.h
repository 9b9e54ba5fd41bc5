// The program's resources: named byte blocks linked into the executable (the
// logo, the font and the window icon), found by name and type the way the
// scene asks for them. The scene only sees IResourceLookup, so tests can hand
// it blocks of their own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zq {

inline constexpr std::string_view DemoResourceType = "DEMO";
inline constexpr std::string_view LogoResourceName = "LOGO";
inline constexpr std::string_view FontResourceName = "FONT";

// The window icon: resource identifier 100, written "#100" as a name.
// 32 x 32 pixels, 4 bytes each in the order red, green, blue, alpha, rows from the top.
inline constexpr std::string_view IconResourceType = "ICON";
inline constexpr std::string_view IconResourceName = "#100";
inline constexpr uint16_t IconResourceId = 100;
inline constexpr int32_t IconWidth = 32;
inline constexpr int32_t IconHeight = 32;

class IResourceLookup {
public:
    virtual ~IResourceLookup() = default;
    // The bytes of the resource, or an empty span when there is none.
    virtual std::span<const uint8_t> FindResource(std::string_view name, std::string_view type) const = 0;
};

// The blocks the build linked into the program.
class TLinkedResources final : public IResourceLookup {
public:
    std::span<const uint8_t> FindResource(std::string_view name, std::string_view type) const override;
};

// The linked-in window icon (empty when it is missing or not 32 x 32 x 4 bytes).
std::span<const uint8_t> FindIconResource(const IResourceLookup& resources);

}  // namespace zq
