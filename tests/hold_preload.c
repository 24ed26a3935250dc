// Preloaded (LD_PRELOAD) into the installer by tests and the screenshot script: it holds the
// program where it opens a chosen file to write, so that a page or a moment of the installation
// stays on screen. RIV_TEST_HOLD names the files, separated by ':', each matched as the end of
// the opened path on a folder boundary ("bin/config.exe:readme_english.txt"). At such an open
// the library creates "<path>.held", then waits until "<path>.go" exists before it opens the
// file; once "<path>.go" exists, opens of that path pass at once. A file written as a hidden
// temporary beside it (".<name>.riv-temp-XXXXXX", renamed over it once whole) is held as itself,
// where its temporary is opened.
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE  // the library defines open itself
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*OpenAt)(int, const char*, int, ...);

// The function this library stands in front of.
static void* Next(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

static int Writes(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

static int Chosen(const char* path) {
    const char* names = getenv("RIV_TEST_HOLD");
    if (names == NULL || path == NULL) return 0;
    const size_t length = strlen(path);
    while (*names != '\0') {
        const char* end = strchrnul(names, ':');
        const size_t size = (size_t)(end - names);
        if (size > 0 && size <= length && memcmp(path + length - size, names, size) == 0 &&
            (size == length || path[length - size - 1] == '/'))
            return 1;
        names = *end == ':' ? end + 1 : end;
    }
    return 0;
}

// The whole path an open names: relative to an open folder, that folder's path before it.
static int WholePath(int folder, const char* path, char* whole, size_t size) {
    if (folder == AT_FDCWD || path[0] == '/')
        return (size_t)snprintf(whole, size, "%s", path) < size;
    char link[64], place[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    const ssize_t length = readlink(link, place, sizeof place - 1);
    if (length < 0) return 0;
    place[length] = '\0';
    return (size_t)snprintf(whole, size, "%s/%s", place, path) < size;
}

// Where path is a temporary (".<name>.riv-temp-XXXXXX"), turns it into the path of its file.
static void FileOfTemporary(char* path) {
    static const char marker[] = ".riv-temp-";
    const size_t unique = 6;
    char* name = strrchr(path, '/');
    name = name != NULL ? name + 1 : path;
    const size_t length = strlen(name), tail = sizeof marker - 1 + unique;
    if (name[0] != '.' || length <= tail + 1 ||
        memcmp(name + length - tail, marker, sizeof marker - 1) != 0)
        return;
    memmove(name, name + 1, length - tail - 1);
    name[length - tail - 1] = '\0';
}

// Whether an open of name, relative to folder, with flags writes a chosen file; *path := that
// file's whole path.
static int WritesChosen(int flags, int folder, const char* name, char* path, size_t size) {
    if (name == NULL || !Writes(flags) || !WholePath(folder, name, path, size)) return 0;
    FileOfTemporary(path);
    return Chosen(path);
}

// Holds the caller at a chosen path until the test lets it go; errno is left as it was.
static void Hold(int flags, int folder, const char* name) {
    const int saved = errno;
    char path[PATH_MAX];
    if (!WritesChosen(flags, folder, name, path, sizeof path)) {
        errno = saved;
        return;
    }
    char held[PATH_MAX], go[PATH_MAX];
    if ((size_t)snprintf(held, sizeof held, "%s.held", path) >= sizeof held ||
        (size_t)snprintf(go, sizeof go, "%s.go", path) >= sizeof go) {
        errno = saved;
        return;
    }
    if (access(go, F_OK) != 0) {
        const int marker =
            ((OpenAt)Next("openat"))(AT_FDCWD, held, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (marker >= 0) close(marker);
        const struct timespec pause = {0, 10 * 1000 * 1000};
        while (access(go, F_OK) != 0) nanosleep(&pause, NULL);
    }
    errno = saved;
}

// The mode argument exists only when the flags create a file.
static mode_t ModeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t)
                                                                      : 0;
}

// Each entry opens through the next openat: open(path) is openat(AT_FDCWD, path).
#define RIV_HOLD(name, next, parameters, folder)                \
    int name parameters {                                       \
        va_list arguments;                                      \
        va_start(arguments, flags);                             \
        const mode_t mode = ModeOf(flags, arguments);           \
        va_end(arguments);                                      \
        Hold(flags, folder, path);                              \
        return ((OpenAt)Next(next))(folder, path, flags, mode); \
    }

RIV_HOLD(open, "openat", (const char* path, int flags, ...), AT_FDCWD)
RIV_HOLD(open64, "openat64", (const char* path, int flags, ...), AT_FDCWD)
RIV_HOLD(openat, "openat", (int folder, const char* path, int flags, ...), folder)
RIV_HOLD(openat64, "openat64", (int folder, const char* path, int flags, ...), folder)
