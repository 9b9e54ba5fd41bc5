// The library's version and the English texts of its result values.
#include "zqplayer/zqplayer.h"

extern "C" {

// The macro is expanded when the library is built, so a program can compare this with the
// ZQP_VERSION of its own header.
long zqp_version(void) { return ZQP_VERSION; }

const char* zqp_version_string(void) { return ZQP_VERSION_STRING; }

// Each text is a string literal: it stays valid without a player, and the caller must not free it.
const char* zqp_error_message(int error) {
    switch (error) {
        case ZQP_OK: return "no error";
        case ZQP_ERROR_CANNOT_READ: return "cannot read the file";
        case ZQP_ERROR_NOT_A_MODULE: return "not a module";
        case ZQP_ERROR_DAMAGED: return "damaged or unsupported module";
        case ZQP_ERROR_TOO_LARGE: return "too large to be a module";
        case ZQP_ERROR_OUT_OF_MEMORY: return "out of memory";
        case ZQP_ERROR_INVALID_ARGUMENT: return "invalid argument";
        case ZQP_ERROR_NO_SONG: return "no song loaded";
        case ZQP_ERROR_INTERNAL: return "internal error";
        // An unlisted value still gets a text, so the result is never null.
        default: return "unknown error";
    }
}

}  // extern "C"
