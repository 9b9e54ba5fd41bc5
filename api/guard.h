// Nothing may throw across the C interface: every entry point runs its body
// through Guarded, which turns an exhausted allocator into an error value.
#pragma once

#include <new>

#include "zqplayer/zqplayer.h"

namespace zq::api {

template <typename TResult, typename TBody>
TResult Guarded(TResult onOutOfMemory, TBody body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return onOutOfMemory;
    } catch (...) {
        return onOutOfMemory;
    }
}

}  // namespace zq::api
