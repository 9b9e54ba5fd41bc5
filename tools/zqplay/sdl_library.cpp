/*
 * Binds SDL's functions at run time: Load opens the library and Find fills the TSdl table one
 * pointer at a time, then LoadSdl hands the table out. The outcome, good or bad, is kept in one
 * static, so a failed load is not tried again and later calls give the same message. Callers get a
 * complete table or null, as one missing symbol fails the load.
 */
#include "tools/zqplay/sdl_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace zq::tool {

namespace {

template <typename F>
void Find(void* library, const char* name, F& function, std::string& missing) {
    // The cast takes its type from the field being filled, so the compiler cannot notice a name
    // paired with the wrong field. Only the first missing name is kept for the message.
    function = reinterpret_cast<F>(dlsym(library, name));
    if (function == nullptr && missing.empty()) missing = name;
}

struct TLoaded {
    TSdl Sdl{};
    bool Ok = false;
    std::string Error;
};

TLoaded Load() {
    TLoaded l;
    const char* forced = std::getenv("ZQPLAY_SDL_LIBRARY");
    // A variable set to an empty string counts as unset.
    const char* name = forced != nullptr && *forced != '\0' ? forced : SdlLibraryName;
    // The handle stays open for the process: SDL keeps threads and handlers
    // that must not lose their code under them.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        l.Error = std::string("playing needs the SDL2 library (") + name + "), which is not installed";
        return l;
    }
    std::string missing;
    TSdl& s = l.Sdl;
    Find(library, "SDL_SetHint", s.SetHint, missing);
    Find(library, "SDL_Init", s.Init, missing);
    Find(library, "SDL_Quit", s.Quit, missing);
    Find(library, "SDL_GetError", s.GetError, missing);
    Find(library, "SDL_OpenAudioDevice", s.OpenAudioDevice, missing);
    Find(library, "SDL_CloseAudioDevice", s.CloseAudioDevice, missing);
    Find(library, "SDL_PauseAudioDevice", s.PauseAudioDevice, missing);
    Find(library, "SDL_GetAudioDeviceStatus", s.GetAudioDeviceStatus, missing);
    Find(library, "SDL_QueueAudio", s.QueueAudio, missing);
    Find(library, "SDL_GetQueuedAudioSize", s.GetQueuedAudioSize, missing);
    Find(library, "SDL_ClearQueuedAudio", s.ClearQueuedAudio, missing);
    Find(library, "SDL_PumpEvents", s.PumpEvents, missing);
    Find(library, "SDL_PeepEvents", s.PeepEvents, missing);
    if (!missing.empty()) {
        // Too old an SDL2 (audio queueing came in 2.0.4).
        l.Error = std::string("the SDL2 library (") + name + ") lacks " + missing + "; playing needs SDL 2.0.4 or newer";
        return l;
    }
    l.Ok = true;
    return l;
}

}  // namespace

const TSdl* LoadSdl(std::string& error) {
    // Initialised once, even when threads make the first call together; the returned pointer
    // points into it.
    static const TLoaded loaded = Load();
    if (!loaded.Ok) {
        error = loaded.Error;
        return nullptr;
    }
    return &loaded.Sdl;
}

}  // namespace zq::tool
