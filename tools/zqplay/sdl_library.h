// SDL, loaded at run time and only by `play`. Linking it would make every
// zqplay run (a render, an info) load SDL and the sound, window and input
// libraries it pulls in, which costs more than the rest of a short render.
// SDL's header gives the types and the functions' shapes; the functions
// come from the library found by its run-time name.
#pragma once

#include <SDL.h>

#include <string>

namespace zq::tool {

struct TSdl {
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_Init) Init;
    decltype(&SDL_Quit) Quit;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
    decltype(&SDL_QueueAudio) QueueAudio;
    decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize;
    decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio;
    decltype(&SDL_PumpEvents) PumpEvents;
    decltype(&SDL_PeepEvents) PeepEvents;
};

// The run-time name looked for; ZQPLAY_SDL_LIBRARY in the environment
// names another file (a test points it at one that is not there).
inline constexpr const char* SdlLibraryName = "libSDL2-2.0.so.0";

// SDL's functions, loaded on the first call and kept for the process; null
// with `error` set to a sentence for the user when SDL cannot be loaded.
const TSdl* LoadSdl(std::string& error);

}  // namespace zq::tool
