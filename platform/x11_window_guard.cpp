// The X error handler that lets a vanished window pass quietly, and the
// unmapping SDL waits for.
#include "platform/x11_window_guard.h"

#include <X11/Xlib.h>

#include <atomic>

namespace zq {

namespace {

// Xlib's handler is process-wide, so its state is too.
using TErrorHandler = int (*)(Display*, XErrorEvent*);
TErrorHandler PreviousHandler = nullptr;
bool Installed = false;
std::atomic<uint64_t> Watched{0};
std::atomic<bool> Gone{false};

int OnXError(Display* display, XErrorEvent* error) {
    // A request about a destroyed window fails with BadWindow, or with
    // BadDrawable when it draws; extension requests (input, shared-memory
    // images) name the window the same way. A missing window is never a
    // reason to end the intro.
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        const uint64_t watched = Watched.load();
        if (watched != 0 && error->resourceid == watched) Gone = true;
        return 0;
    }
    // Once our window is gone, SDL keeps working from what it read about it
    // (attributes the server could not give, left unset), and whatever fails
    // of that is its fallout too.
    if (Gone.load()) return 0;
    return PreviousHandler != nullptr ? PreviousHandler(display, error) : 0;
}

}  // namespace

void InstallX11ErrorGuard() {
    if (Installed) return;
    PreviousHandler = XSetErrorHandler(&OnXError);
    // Someone installed this very handler before us: do not call it in a loop.
    if (PreviousHandler == &OnXError) PreviousHandler = nullptr;
    Installed = true;
}

void WatchX11Window(uint64_t window) {
    if (window == Watched.load()) return;
    Watched = window;
    Gone = false;
}

bool WatchedX11WindowGone() { return Gone.load(); }

void SyncX11Display(void* display) {
    if (display != nullptr) XSync(static_cast<Display*>(display), False);
}

void QueueX11Unmapped(void* display, uint64_t window) {
    if (display == nullptr || window == 0) return;
    XEvent event{};
    event.xunmap.type = UnmapNotify;
    event.xunmap.send_event = True;
    event.xunmap.display = static_cast<Display*>(display);
    event.xunmap.event = window;
    event.xunmap.window = window;
    event.xunmap.from_configure = False;
    XPutBackEvent(static_cast<Display*>(display), &event);
}

}  // namespace zq

