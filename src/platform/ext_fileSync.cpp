#include "platform/ext_fileSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/native.h"

// The thread starts last, once the members it reads are made.
WriteBehind::WriteBehind() : m_helper(&WriteBehind::Work, this) {}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ending = true;
    }
    m_wake.notify_one();
    m_helper.join();
}

void WriteBehind::Start(const char* path) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_paths.emplace_back(path);
    }
    m_wake.notify_one();
}

// Submitting the writes costs processor time (on a virtual machine a good deal per file): here
// it is spent beside the installation rather than in its midst.
void WriteBehind::Work() {
    for (;;) {
        std::string path;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_wake.wait(guard, [this] { return m_ending || !m_paths.empty(); });
            if (m_paths.empty()) return;
            path.swap(m_paths.front());
            m_paths.pop_front();
        }
        WriteOut(path);
    }
}

// A FIFO put in the file's place meanwhile must not hold the helper, and with it the
// installation's end, up.
void WriteBehind::WriteOut(const std::string& path) {
    const int fd = Native::OpenRegularFile(path.c_str());
    if (fd < 0) return;
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    close(fd);
}

bool FlushFileSystem(const char* folder) {
    const std::string native = Native::Path(folder);
    const int fd =
        native.empty() ? -1 : open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = syncfs(fd) == 0;
    close(fd);
    return synced;
}
