// libsndfile, loaded at run time and only for the types zqplay does not
// write itself (FLAC, Ogg Vorbis, Opus). Linked, it would bring in every
// codec it knows on each run, a WAV render or an info included.
#pragma once

#include <sndfile.h>

#include <string>

namespace zq::tool {

struct TSndfile {
    decltype(&sf_open) Open;
    decltype(&sf_close) Close;
    decltype(&sf_command) Command;
    decltype(&sf_strerror) StrError;
    decltype(&sf_error_number) ErrorNumber;
    decltype(&sf_writef_short) WritefShort;
    decltype(&sf_writef_float) WritefFloat;
};

// ZQPLAY_SNDFILE_LIBRARY in the environment names another file than the
// usual run-time name (a test points it at one that is not there).
inline constexpr const char* SndfileLibraryName = "libsndfile.so.1";

// libsndfile's functions, loaded on the first call and kept for the
// process; null with `error` set to a sentence for the user without it.
const TSndfile* LoadSndfile(std::string& error);

}  // namespace zq::tool
