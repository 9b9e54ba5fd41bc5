// What happens on the X connection when our window goes away under us. Xlib hands
// every protocol error to one process-wide handler, and the one SDL installs
// ends the program with status 1 on any of them. But a window can vanish at
// any moment, whoever destroys it (a window manager's close, a crashing
// window manager, `xdotool windowclose`), while requests about it are still
// on their way: rendering, input grabs, its own destruction. Errors about a
// missing window therefore pass quietly (naming the watched window, they mark
// it gone); every other error still goes to the handler that was there before.
#pragma once

#include <cstdint>

namespace zq {

// Installs the handler once, in front of the one in place (SDL's).
void InstallX11ErrorGuard();

// The window whose errors mean it is gone; 0 for none. The last one stays
// watched after it is destroyed, for errors about it still on their way.
void WatchX11Window(uint64_t window);

// True once an error named the watched window.
bool WatchedX11WindowGone();

// Waits until the server has answered everything sent on `display` (an Xlib
// Display), so errors still on their way arrive while the guard is in place.
void SyncX11Display(void* display);

// For a window destroyed by someone else: queues on `display` the unmapping
// that SDL, still taking the window for shown, waits for when it destroys its
// side of it (the server sent none SDL took notice of, and never will now).
void QueueX11Unmapped(void* display, uint64_t window);

}  // namespace zq
