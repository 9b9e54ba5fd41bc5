/*
 * Binds the libsndfile functions at run time, so they are needed only once LoadSndfile is called.
 * Load opens the library, Find looks up each symbol, and the result stays in a static that answers
 * all later calls. A missing library or symbol gives null and a message, never a partly filled
 * table.
 */
#include "tools/zqplay/sndfile_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace zq::tool {

namespace {

template <typename F>
void Find(void* library, const char* name, F& function, std::string& missing) {
    // F comes from the field passed in, so name and field must be changed together.
    function = reinterpret_cast<F>(dlsym(library, name));
    if (function == nullptr && missing.empty()) missing = name;
}

struct TLoaded {
    TSndfile Sndfile{};
    bool Ok = false;
    std::string Error;
};

TLoaded Load() {
    TLoaded l;
    const char* forced = std::getenv("ZQPLAY_SNDFILE_LIBRARY");
    // An empty variable falls back to the default name.
    const char* name = forced != nullptr && *forced != '\0' ? forced : SndfileLibraryName;
    // Kept open: a writer may still hold a file of it at exit.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        l.Error = std::string("this type needs the libsndfile library (") + name + "), which is not installed; .wav needs nothing";
        return l;
    }
    std::string missing;
    TSndfile& s = l.Sndfile;
    Find(library, "sf_open", s.Open, missing);
    Find(library, "sf_close", s.Close, missing);
    Find(library, "sf_command", s.Command, missing);
    Find(library, "sf_strerror", s.StrError, missing);
    Find(library, "sf_error_number", s.ErrorNumber, missing);
    Find(library, "sf_writef_short", s.WritefShort, missing);
    Find(library, "sf_writef_float", s.WritefFloat, missing);
    // Checked once after all lookups: if two names are absent, the message gives the one looked up
    // first.
    if (!missing.empty()) {
        l.Error = std::string("the libsndfile library (") + name + ") lacks " + missing;
        return l;
    }
    l.Ok = true;
    return l;
}

}  // namespace

const TSndfile* LoadSndfile(std::string& error) {
    // Changing the environment variable after the first call has no effect.
    static const TLoaded loaded = Load();
    if (!loaded.Ok) {
        error = loaded.Error;
        return nullptr;
    }
    return &loaded.Sndfile;
}

}  // namespace zq::tool
