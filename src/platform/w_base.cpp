// The last-error code, the tick count and the command line.
#include "platform/w_base.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/native.h"

namespace {

// Thread-local, so each thread starts with ERROR_SUCCESS and never sees another thread's
// SetLastError.
thread_local DWORD t_lastError = ERROR_SUCCESS;

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    return length > 0 ? std::string(buffer.data(), size_t(length)) : std::string();
}

// The arguments after the program's name, from /proc/self/cmdline (NUL-separated).
std::vector<std::string> Arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    // Each NUL ends one argument, so a trailing NUL adds no empty one: "prog\0a\0" gives "prog" (0
    // to 4), then "a" (5 to 6), then start 7 equals the size and the loop ends.
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        arguments.push_back(
            all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The program's own name is dropped here because BuildCommandLine takes it from /proc/self/exe
    // instead.
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

std::string BuildCommandLine() {
    std::string program = Native::ToWin1252Lossy(ExecutablePath());
    for (char& c : program)
        if (c == '/') c = '\\';
    std::string line = "\"" + program + "\"";
    for (const std::string& argument : Arguments()) line += " " + Native::ToWin1252Lossy(argument);
    return line;
}

}  // namespace

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD code) {
    t_lastError = code;
}

DWORD GetTickCount() {
    // CLOCK_BOOTTIME counts from the system's start and goes on during suspend, as on Windows.
    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Seconds and nanoseconds both become milliseconds: 12 s and 500000000 ns give 12500; the
    // DWORD cast keeps the low 32 bits, hence the wrap.
    return DWORD(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

LPSTR GetCommandLineA() {
    // Built once, on the first call; being static, the returned pointer stays valid for the whole
    // process.
    static std::string line = BuildCommandLine();
    return &line[0];
}
