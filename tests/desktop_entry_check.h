// Runs desktop-file-validate on a desktop entry: its output followed by "status N" (the exit
// status), so a clean entry gives exactly "status 0\n".
#pragma once

#include <cstdio>
#include <string>

inline std::string ValidateDesktopEntry(const std::string& path) {
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    FILE* pipe = popen(("desktop-file-validate " + quoted + "' 2>&1; echo status $?").c_str(), "r");
    if (!pipe) return "cannot run desktop-file-validate";
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
}
