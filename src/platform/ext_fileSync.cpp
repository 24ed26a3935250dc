#include "platform/ext_fileSync.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/ext_heldFolder.h"

// The thread starts last, once the members it reads are made.
WriteBehind::WriteBehind(WriteOut writeOut)
    : m_writeOut(writeOut), m_helper(&WriteBehind::Work, this) {}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ending = true;
    }
    m_wake.notify_one();
    m_helper.join();
}

void WriteBehind::StartWritingOut(int fd) {
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void WriteBehind::Start(int fd) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_files.size() < kMaxWaiting) {
        m_files.push_back(fd);
        guard.unlock();
        m_wake.notify_one();
        return;
    }
    guard.unlock();
    // The helper is behind: this thread starts the file itself.
    m_writeOut(fd);
    close(fd);
}

// Submitting the writes costs processor time (on a virtual machine a good deal per file): here
// it is spent beside the installation rather than in its midst.
void WriteBehind::Work() {
    for (;;) {
        int fd;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_wake.wait(guard, [this] { return m_ending || !m_files.empty(); });
            if (m_files.empty()) return;
            fd = m_files.front();
            m_files.pop_front();
        }
        m_writeOut(fd);
        close(fd);
    }
}

bool FlushFileSystem(const HeldFolder& folder) {
    return folder.IsOpen() && syncfs(folder.Fd()) == 0;
}
