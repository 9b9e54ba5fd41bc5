// The resource table: the blocks the build embedded (cmake/embed.cmake), by name and type.
#include "engine/resources.h"

#include <array>
#include <cstddef>

namespace zq {

// Finds embedded byte blocks by an exact match on both name and type. A static table pairs each
// block's pointer with the address of its size, a linear search returns a view of the matching
// entry, and the icon helper puts a length check on top of that search. The spans point straight
// at the linked-in data, so no block is copied and the caller frees nothing.
extern const unsigned char ZqLogoResource[];
extern const std::size_t ZqLogoResource_size;
extern const unsigned char ZqFontResource[];
extern const std::size_t ZqFontResource_size;
extern const unsigned char ZqIconResource[];
extern const std::size_t ZqIconResource_size;

namespace {

struct TResourceEntry {
    std::string_view Name;
    std::string_view Type;
    const unsigned char* Data;
    // Kept as an address, so the size is read at lookup and not when the table is built.
    const std::size_t* Size;
};

const std::array<TResourceEntry, 3>& ResourceTable() {
    static const std::array<TResourceEntry, 3> table = {{
        {LogoResourceName, DemoResourceType, ZqLogoResource, &ZqLogoResource_size},
        {FontResourceName, DemoResourceType, ZqFontResource, &ZqFontResource_size},
        {IconResourceName, IconResourceType, ZqIconResource, &ZqIconResource_size},
    }};
    return table;
}

}  // namespace

std::span<const uint8_t> TLinkedResources::FindResource(std::string_view name, std::string_view type) const {
    for (const TResourceEntry& e : ResourceTable())
        if (e.Name == name && e.Type == type) return {e.Data, *e.Size};
    return {};
}

std::span<const uint8_t> FindIconResource(const IResourceLookup& resources) {
    const auto bytes = resources.FindResource(IconResourceName, IconResourceType);
    // Only 32 * 32 * 4 = 4096 bytes pass; the empty span of a failed lookup is turned away here
    // too.
    if (bytes.size() != static_cast<size_t>(IconWidth) * IconHeight * 4) return {};
    return bytes;
}

}  // namespace zq
