// A private X server (Xvfb) of a chosen screen size for the window tests, so that the work area
// is exactly that screen and no window manager moves a window; and a look at a top-level window
// from the X server's side. DISPLAY points at the server before GTK opens a display. A test
// skips when Xvfb is not installed or does not start.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class PrivateDisplay {
public:
    // Starts the server once per process (a second call only answers whether it runs).
    static bool Start(int width, int height) {
        static PrivateDisplay display(width, height);
        return display.m_pid > 0;
    }

private:
    PrivateDisplay(int width, int height) {
        int fds[2];
        if (pipe(fds) != 0) return;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // only the write end is the server's
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",    "0",
                              screen.c_str(), "-nolisten",  "tcp",      "-terminate", NULL};
        posix_spawn_file_actions_t quiet;  // its notes on display numbers in use
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        const bool spawned =
            posix_spawnp(&pid, "Xvfb", &quiet, NULL, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&quiet);
        close(fds[1]);
        std::string number;
        pollfd ready = {fds[0], POLLIN, 0};
        char c;
        while (spawned && poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!spawned) return;
        if (number.empty()) {
            kill(pid, SIGKILL);
            waitpid(pid, NULL, 0);
            return;
        }
        m_pid = pid;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);            // no accessibility bus for a test's windows
        setenv("GSETTINGS_BACKEND", "memory", 1);  // nor a settings daemon for its dialogs
    }
    ~PrivateDisplay() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, NULL, 0);
    }

    pid_t m_pid = -1;
};

// A top-level window as the X server sees it.
struct XWindowState {
    bool found = false;
    bool mapped = false;
    int x = 0, y = 0, width = 0, height = 0;
};

inline XWindowState LookAtWindow(const char* title) {
    XWindowState state;
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) return state;
    ::Window root, parent, *children = NULL;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !state.found; ++i) {
        char* name = NULL;
        if (XFetchName(display, children[i], &name) && name != NULL && std::string(name) == title) {
            XWindowAttributes attributes;
            XGetWindowAttributes(display, children[i], &attributes);
            state = {true,
                     attributes.map_state == IsViewable,
                     attributes.x,
                     attributes.y,
                     attributes.width,
                     attributes.height};
        }
        if (name != NULL) XFree(name);
    }
    if (children != NULL) XFree(children);
    XCloseDisplay(display);
    return state;
}

// Looks again until accept(state) holds (another client's requests reach the server in their
// own time); returns the last state seen.
template <class Accept>
XWindowState AwaitWindow(const char* title, Accept accept) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    XWindowState state = LookAtWindow(title);
    while (!accept(state) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = LookAtWindow(title);
    }
    return state;
}

// The colours (0xRRGGBB) the X server shows in a rectangle of the screen, row by row; empty
// when the server cannot be reached.
inline std::vector<uint32_t> ScreenPixels(int x, int y, int width, int height) {
    std::vector<uint32_t> pixels;
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) return pixels;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
    if (image != NULL) {
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
}
