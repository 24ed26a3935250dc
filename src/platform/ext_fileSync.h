// Durability of written files, for the installation engine: Windows flushes one volume through
// a volume handle; here the file system that holds a folder is synced as a whole, one call for
// any number of files written into it. Before that, each complete file can be handed to a
// helper thread that starts its writing out, so the disk works while the next file is unpacked
// and neither the flush nor the unpacking waits for it.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class WriteBehind {
public:
    WriteBehind();
    // Waits until every file handed over has been started, then ends the helper thread.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Hands the file at path (a Windows path) over and returns at once. A hint only: a path
    // that is no regular file, or a symbolic link, is left alone, and what stays unwritten
    // FlushFileSystem writes.
    void Start(const char* path);

private:
    void Work();
    static void WriteOut(const std::string& path);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::string> m_paths;  // handed over, not yet started
    bool m_ending = false;
    std::thread m_helper;
};

// Writes every byte of the file system holding folder (a Windows path) to its disk (syncfs on a
// descriptor of the folder, opened without following a final symbolic link). false when the
// folder cannot be opened or the file system reports a write error.
bool FlushFileSystem(const char* folder);
