// Runs the desktop's own tools on a desktop entry: desktop-file-validate, and GLib's launcher.
#pragma once

#include <cstdio>
#include <string>

// text quoted for the shell.
inline std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The output of command followed by "status N" (its exit status).
inline std::string RunForOutput(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1; echo status $?").c_str(), "r");
    if (!pipe) return "cannot run " + command;
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
}

// desktop-file-validate's verdict: a clean entry gives exactly "status 0\n".
inline std::string ValidateDesktopEntry(const std::string& path) {
    return RunForOutput("desktop-file-validate " + ShellQuoted(path));
}

// Opens the entry as GLib-based desktops do (gio launch), with folder first on PATH (stand-ins
// for the programs it starts, gio among them); "status 0\n" when GLib loaded and started it.
// What the started program prints goes nowhere.
inline std::string LaunchThroughGlib(const std::string& path, const std::string& folder) {
    return RunForOutput("{ gio=$(command -v gio) && PATH=" + ShellQuoted(folder) +
                        ":\"$PATH\" \"$gio\" launch " + ShellQuoted(path) + " 2>&1 >/dev/null; }");
}

// The entries of the applications menu of layout (a root menu file such as
// "gnome-applications.menu") as GNOME's menu library builds it (tests/menu_entries.py) from the
// environment's XDG places, with the folders configDirs and dataDirs ahead of the machine's: a
// line per entry, its sub-menus (each "name[its .directory file]", joined by '/'), a tab and its
// desktop file; then "status N".
inline std::string MenuThroughGnome(const std::string& layout, const std::string& configDirs,
                                    const std::string& dataDirs) {
    return RunForOutput(
        "XDG_CONFIG_DIRS=" + ShellQuoted(configDirs) +
        ":/etc/xdg XDG_DATA_DIRS=" + ShellQuoted(dataDirs) + ":/usr/share /usr/bin/python3 " +
        ShellQuoted(RIV_TEST_DATA "/../menu_entries.py") + " " + ShellQuoted(layout));
}
