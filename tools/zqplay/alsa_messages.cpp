// Silencing ALSA's error output. SDL loads ALSA itself when it uses it, so
// zqplay neither links ALSA nor needs its headers: it finds the library the
// same way, by its run-time name, and sets the handler there. The library is
// loaded once per process, so SDL's later load gets the same handler.
#include "tools/zqplay/alsa_messages.h"

#include <dlfcn.h>

namespace zq::tool {

namespace {

// The shape of ALSA's error handler (snd_lib_error_handler_t): a printf-like
// function with the place in ALSA's source first.
using TAlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using TSetHandler = int (*)(TAlsaErrorHandler);

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceAlsaMessages() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;  // no ALSA: nothing to silence
    const auto set = reinterpret_cast<TSetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(IgnoreAlsaError);
    // The handle stays open: closing it could unload ALSA, and its handler
    // with it, before SDL loads it.
}

}  // namespace zq::tool
