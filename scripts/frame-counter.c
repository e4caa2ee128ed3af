/* Counts the frames that reach the screen, from outside the program: X damage on the root
 * window (with its inferiors), one frame per burst of damage events. Under Xvfb with no window
 * manager only the measured program draws.
 *   frame-counter SECONDS      prints the number of frames seen in that time
 *   frame-counter --close WIN  asks window WIN to close, as a window manager does */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int close_window(Display* display, Window window) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    return 0;
}

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "frame-counter: no display\n");
        return 1;
    }
    if (argc == 3 && strcmp(argv[1], "--close") == 0)
        return close_window(display, (Window)strtoul(argv[2], NULL, 0));
    if (argc != 2) {
        fprintf(stderr, "usage: frame-counter SECONDS | --close WINDOW\n");
        return 2;
    }
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(display, &event_base, &error_base)) {
        fprintf(stderr, "frame-counter: no DAMAGE extension\n");
        return 1;
    }
    Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
    XSync(display, False);
    /* Creating the damage object reports the whole screen once: not a frame. */
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
    }
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    const double end = now() + atof(argv[1]);
    /* A frame's pixels can arrive as several damage events; those less than 4 ms apart are
     * one frame (a frame every 16 ms is the fastest the program asks for). */
    const double burst_gap = 0.004;
    double last = -1;
    long frames = 0;
    int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != event_base + XDamageNotify) continue;
            const double at = now();
            if (at > end) break;
            if (last < 0 || at - last > burst_gap) ++frames;
            last = at;
            XDamageSubtract(display, damage, None, None);
        }
        const double left = end - now();
        if (left <= 0) break;
        fd_set read_set;
        FD_ZERO(&read_set);
        FD_SET(fd, &read_set);
        struct timeval timeout = {(long)left, (long)((left - (long)left) * 1e6)};
        select(fd + 1, &read_set, NULL, NULL, &timeout);
    }
    printf("%ld\n", frames);
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return 0;
}
