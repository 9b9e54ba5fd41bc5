// What the intro's X tests cannot do with the standard X tools:
//   x_probe close WINDOW   asks WINDOW to close the way a window manager's
//                          close button does: a WM_DELETE_WINDOW client
//                          message (xdotool's windowclose destroys the window
//                          behind its owner's back instead, which no user can do)
//   x_probe cursor         prints "visible" or "hidden": whether the cursor
//                          shown at the pointer's place has any opaque pixel
// WINDOW is decimal or 0x hexadecimal. Exit status 1 when the display cannot
// be opened or the request fails, 2 for wrong usage.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int AskToClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return sent != 0 ? 0 : 1;
}

int PrintCursorState(Display* display) {
    int eventBase = 0;
    int errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
        std::fprintf(stderr, "x_probe: the X server has no XFIXES extension\n");
        return 1;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == nullptr) return 1;
    bool opaque = false;
    const size_t count = static_cast<size_t>(image->width) * image->height;
    for (size_t i = 0; i < count && !opaque; ++i) opaque = (image->pixels[i] >> 24) != 0;  // ARGB
    XFree(image);
    std::puts(opaque ? "visible" : "hidden");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
    const bool cursor = argc == 2 && std::strcmp(argv[1], "cursor") == 0;
    if (!close && !cursor) {
        std::fprintf(stderr, "usage: x_probe close WINDOW | x_probe cursor\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_probe: cannot open the display\n");
        return 1;
    }
    const int status = close ? AskToClose(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0))) : PrintCursorState(display);
    XCloseDisplay(display);
    return status;
}
