// Nothing may throw across the C interface: every entry point runs its body
// through Guarded, which turns an exhausted allocator into OUT_OF_MEMORY and
// any other exception into INTERNAL (or the given value where the result is
// no error code).
#pragma once

#include <new>
#include <type_traits>

#include "zqplayer/zqplayer.h"

namespace zq::api {

template <typename TResult, typename TBody>
TResult Guarded(TResult onOutOfMemory, TBody body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return onOutOfMemory;
    } catch (...) {
        // Anything else is the library's own fault, not the caller's memory.
        if constexpr (std::is_integral_v<TResult>)
            return static_cast<TResult>(ZQP_ERROR_INTERNAL);
        else
            return onOutOfMemory;
    }
}

}  // namespace zq::api
