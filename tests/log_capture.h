// g_log written into a file of its own for as long as this object lives, then switched off.
#pragma once

#include <string>

#include "common/s_log.h"
#include "file_bytes.h"
#include "temp_folder.h"

class LogCapture {
public:
    explicit LogCapture(int level = 1) : m_path(m_folder / "test.log") {
        g_log.Open(level, -1, m_path.c_str(), true, 0);
    }
    ~LogCapture() { g_log.Open(-1, -1, m_path.c_str(), false, 0); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged so far.
    std::string Text() const { return ReadFileBytes(m_path); }
    // How often text was logged so far (overlapping finds count).
    int Count(const std::string& text) const {
        const std::string log = Text();
        int found = 0;
        for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1))
            ++found;
        return found;
    }
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

private:
    TempFolder m_folder;
    std::string m_path;
};
