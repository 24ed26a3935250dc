// Shared by the process, mutex and system tests: the helper program (process_helper.cpp) as a
// real second process, waiting for the files it writes, a home of its own for named mutexes,
// and a recorder of message boxes.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "temp_folder.h"

inline std::string HelperPath() {
    return RIV_PROCESS_HELPER;
}

// True once path exists (the helper writes its files whole), false after timeoutMs.
inline bool WaitForFile(const std::string& path, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline void Touch(const std::string& path) {
    std::ofstream(path) << "go";
}

// Sets (or, for NULL, removes) an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != NULL;
        if (m_had) m_old = old;
        if (value != NULL)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had;
};

// Named mutexes live in a fresh home for the test's life (their lock files in its
// .cache/rivareda/locks), so that a test never meets a real installer's mutex, nor another test's.
class LockHome {
public:
    LockHome() : m_variable("HOME", m_home.Str().c_str()) {
        std::filesystem::create_directories(Locks());
        std::filesystem::permissions(Locks(), std::filesystem::perms::owner_all);
    }
    // name in the lock folder.
    std::string operator/(const std::string& name) const { return Locks() + "/" + name; }
    std::string Locks() const { return m_home / ".cache/rivareda/locks"; }
    const TempFolder& Home() const { return m_home; }

private:
    TempFolder m_home;
    ScopedVariable m_variable;
};

// Records every box that MessageBoxA shows, answering IDOK; puts the old handler back.
class BoxRecorder {
public:
    struct Box {
        HWND owner;
        std::string caption;
        std::string text;
        UINT type;
    };

    BoxRecorder() {
        m_previous =
            SetMessageBoxHandler([this](HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
                boxes.push_back(Box{owner, caption, text, type});
                return IDOK;
            });
    }
    ~BoxRecorder() { SetMessageBoxHandler(m_previous); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<Box> boxes;

private:
    MessageBoxHandler m_previous;
};

// The helper started with CreateProcessA and the given words as its arguments; killed if it
// still runs when the object goes.
class HelperProcess {
public:
    explicit HelperProcess(const std::string& arguments) {
        std::string commandLine = "\"" + HelperPath() + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        m_started = CreateProcessA(HelperPath().c_str(), &commandLine[0], NULL, NULL, FALSE, 0,
                                   NULL, NULL, &startup, &m_info) != FALSE;
    }
    ~HelperProcess() {
        if (!m_started) return;
        DWORD code;
        if (!WaitExit(&code, 0)) {
            Kill();
            WaitExit(&code);
        }
        CloseHandle(m_info.hProcess);
        CloseHandle(m_info.hThread);
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool Started() const { return m_started; }
    const PROCESS_INFORMATION& Info() const { return m_info; }
    void Kill() { kill(pid_t(m_info.dwProcessId), SIGKILL); }

    // True with its exit code once it has ended; false while it still runs after timeoutMs.
    bool WaitExit(DWORD* code, int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (!GetExitCodeProcess(m_info.hProcess, code)) return false;
            if (*code != STILL_ACTIVE) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    bool m_started = false;
    PROCESS_INFORMATION m_info = {};
};
