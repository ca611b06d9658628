// The X display connection under SDL's X11 driver: the window thread sleeps on it (and on a
// wake descriptor other threads write to) instead of on SDL's own wait, and its loss is
// noticed instead of ending the process inside Xlib or spinning on a dead socket.
//
// Why not SDL_WaitEventTimeout: its X11 wait wakes through a second X connection, so any
// thread that wakes it can meet the dead server first and Xlib's default handler then exits
// from that thread. Here a wake is a write to an eventfd, which works with or without a server.
//
// Losing the server: the poll sees the socket hang up, or an Xlib call on the window thread
// meets the closed socket first and calls the IO error handlers. The exit handler of our
// display returns (libX11 allows it since 1.7) and marks the connection lost; from then on the
// shell makes no SDL video call that would touch the display, and the pump posts WM_CLOSE.
#include "platform/shell/shell_internal.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace shell::detail {
namespace {

std::atomic<bool> lost{false};
Display* watched = nullptr;  // window thread only
bool found_quiet = false;    // window thread only: the wait that just ended saw nothing arrive
int wake_fd = -1;            // made once, kept for the life of the process

int on_io_error(Display* display)
{
    // Every display of the process comes here. Ours goes on through the exit handler below;
    // any other (a message box's, say) then meets Xlib's default exit handler, as before.
    if (display == watched) {
        lost = true;
    } else {
        std::fprintf(stderr, "Connection to the X display lost.\n");
    }
    return 0;
}

void on_io_error_exit(Display*, void*)
{
    // Returning leaves the display marked as failed; nothing touches it again.
    lost = true;
}

bool make_wake_fd()
{
    if (wake_fd < 0) {
        wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    return wake_fd >= 0;
}

void drain_wakes()
{
    std::uint64_t count = 0;
    while (read(wake_fd, &count, sizeof count) > 0) {
    }
}

} // namespace

bool watch_display_connection(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr || !make_wake_fd()) {
        return false;
    }
    if (watched != info.info.x11.display) {
        watched = info.info.x11.display;
        lost = false;
        XSetIOErrorHandler(on_io_error);
        XSetIOErrorExitHandler(watched, on_io_error_exit, nullptr);
    }
    return true;
}

void set_window_class(SDL_Window* window, const std::string& name)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    std::string instance = name;
    std::string window_class = name;
    XClassHint hint{instance.data(), window_class.data()};
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
}

bool window_manager_running()
{
    if (watched == nullptr || lost) {
        return true;  // not X11: full screen stays SDL's business
    }
    // An EWMH window manager names its check window on the root.
    const Atom check = XInternAtom(watched, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(watched, DefaultRootWindow(watched), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data);
    const bool running = status == Success && type == XA_WINDOW && count == 1;
    if (data != nullptr) {
        XFree(data);
    }
    return running;
}

bool display_lost() { return lost.load(); }

bool display_waits() { return watched != nullptr; }

void wait_display(int wait_ms)
{
    // The wake, the display's connection, and /dev/input while no gamepad is open.
    pollfd fds[3] = {{wake_fd, POLLIN, 0}, {-1, 0, 0}, {gamepad_plug_descriptor(), POLLIN, 0}};
    found_quiet = false;
    if (!lost) {
        // Events Xlib read already (while waiting for a reply, say) would not wake the poll.
        if (XEventsQueued(watched, QueuedAfterFlush) > 0 || lost) {
            return;
        }
        fds[1] = {ConnectionNumber(watched), POLLIN | POLLRDHUP, 0};
    }
    // poll passes over entries whose descriptor is negative.
    int ready = poll(fds, 3, wait_ms);
    if (ready > 0) {
        if ((fds[0].revents & POLLIN) != 0) {
            drain_wakes();
        }
        if (fds[1].fd >= 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0) {
            lost = true;
        }
        if ((fds[2].revents & POLLIN) != 0) {
            gamepad_plug_noticed();
        }
    }
    found_quiet = fds[1].fd >= 0 && fds[1].revents == 0;
}

bool display_has_input()
{
    // Right after a wait that saw nothing arrive, the queues it looked at before sleeping are
    // still empty. Otherwise Xlib's queue and the socket: events Xcb took in behind a reply
    // (a present's sync) are not seen here, but the next wait reads them before it sleeps.
    if (std::exchange(found_quiet, false) || lost) {
        return false;
    }
    if (XQLength(watched) > 0) {
        return true;
    }
    pollfd fd{ConnectionNumber(watched), POLLIN | POLLRDHUP, 0};
    return poll(&fd, 1, 0) > 0;
}

void wake_display_wait()
{
    if (wake_fd >= 0) {
        const std::uint64_t one = 1;
        // A full counter already wakes the wait; nothing else can fail here worth handling.
        [[maybe_unused]] ssize_t written = write(wake_fd, &one, sizeof one);
    }
}

} // namespace shell::detail

namespace shell {

bool DisplayLost() { return detail::display_lost(); }

} // namespace shell
