// Durability of written files, for the installation engine: Windows flushes one volume through
// a volume handle; here the file system that holds a folder is synced as a whole, one call for
// any number of files written into it. Before that, each complete file can be handed to a
// helper thread that starts its writing out, so the disk works while the next file is unpacked
// and neither the flush nor the unpacking waits for it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

class HeldFolder;

class WriteBehind {
public:
    // Files waiting for the helper at most: one handed over beyond them is started by the thread
    // that hands it over, so that open descriptors stay few however far the helper falls behind.
    static constexpr size_t kMaxWaiting = 64;

    // Starts the writing out of an open file, and nothing more.
    using WriteOut = void (*)(int fd);
    static void StartWritingOut(int fd);

    // writeOut: how each file's writing out is started (tests hold the helper up in it).
    explicit WriteBehind(WriteOut writeOut = StartWritingOut);
    // Waits until every file handed over has been started, then ends the helper thread.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Hands over fd, an open file's descriptor, which the helper closes once it has started the
    // file's writing out, and returns at once, or, where kMaxWaiting files wait already, once this
    // thread has done so itself; any thread may call it. A hint only: what stays unwritten
    // FlushFileSystem writes.
    void Start(int fd);

private:
    void Work();

    const WriteOut m_writeOut;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<int> m_files;  // handed over, not yet started
    bool m_ending = false;
    std::thread m_helper;
};

// Writes every byte of the file system holding folder to its disk. false when nothing is held
// or the file system reports a write error.
bool FlushFileSystem(const HeldFolder& folder);
