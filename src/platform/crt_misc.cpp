// Text comparison and local time of the runtime subset.
#include "platform/crt.h"

#include <errno.h>
#include <time.h>

namespace {

// Folds only ASCII A to Z, so bytes of 0x80 and above compare by their raw value.
int LowerAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

}  // namespace

int _stricmp(const char* a, const char* b) {
    if (!a || !b) {
        errno = EINVAL;
        return _NLSCMPERROR;
    }
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    // Stops at a's terminator or at the first folded difference; b's terminator differs from any
    // nonzero byte of a, so it ends the loop too.
    while (*x && LowerAscii(*x) == LowerAscii(*y)) {
        ++x;
        ++y;
    }
    // For "abc" and "ABD" this gives 'c' minus 'd', that is -1.
    return LowerAscii(*x) - LowerAscii(*y);
}

char* _strtime(char* buffer) {
    if (!buffer) {
        errno = EINVAL;
        return nullptr;
    }
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // A size of 9 holds "HH:MM:SS" and its terminator, so buffer must have at least 9 bytes.
    strftime(buffer, 9, "%H:%M:%S", &local);
    return buffer;
}

void _tzset() {
    tzset();
}

long CrtTimezone() {
    // Calling tzset first makes a changed TZ show in the global that is read next.
    tzset();
    return timezone;
}

int CrtDaylight() {
    tzset();
    return daylight;
}

char** CrtTzname() {
    tzset();
    return tzname;
}
