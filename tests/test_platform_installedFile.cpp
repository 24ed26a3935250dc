// One installed file written into a held folder: its bytes, mode, times and read-back, the places
// it refuses, and several threads writing at once.
#include "platform/ext_installedFile.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "platform/ext_fileMode.h"
#include "platform/ext_heldFolder.h"
#include "scoped_modes.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Writes bytes as name below held; *readBack := what the read-back saw.
bool Write(const HeldFolder& held, const char* name, const std::string& bytes,
           std::string* readBack = nullptr, uint32_t accessTime = 1000000000u,
           uint32_t modifyTime = 1200000000u) {
    const InstalledFile file = {name, reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<uint32_t>(bytes.size()), accessTime, modifyTime};
    std::string seen;
    const bool written = WriteInstalledFile(
        held, file,
        [&seen](const uint8_t* piece, size_t size) {
            seen.append(reinterpret_cast<const char*>(piece), size);
        },
        nullptr);
    if (readBack != nullptr) *readBack = seen;
    return written;
}

struct stat StatusOf(const std::string& path) {
    struct stat info = {};
    lstat(path.c_str(), &info);
    return info;
}

TEST(InstalledFileTest, BytesReadBackTimesAndModeArrive) {
    TempFolder top;
    fs::create_directories(top / "Data/maps");
    HeldFolder held;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    std::string readBack;
    ASSERT_TRUE(Write(held, "data\\maps\\sea.map", bytes, &readBack, 86400u, 4000000000u));
    EXPECT_TRUE(bytes == readBack) << "the read-back differs";
    const std::string path = top / "Data/maps/sea.map";
    const struct stat info = StatusOf(path);
    EXPECT_EQ(86400, info.st_atim.tv_sec);
    EXPECT_EQ(4000000000, info.st_mtim.tv_sec);
    EXPECT_TRUE(bytes == ReadFileBytes(path));
    // Written again: the file is emptied first, and an empty file reads back as nothing.
    ASSERT_TRUE(Write(held, "DATA/maps/sea.map", "", &readBack));
    EXPECT_EQ("", readBack);
    EXPECT_EQ(0, StatusOf(path).st_size);
}

TEST(InstalledFileTest, ProgramsBecomeExecutableLessTheUmask) {
    TempFolder top;
    HeldFolder held;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    const struct {
        const char* what;
        std::string bytes;
        mode_t umask;
        bool allUsers;
        mode_t mode;
    } cases[] = {
        {"script", "#!/bin/sh\n", 022, false, 0755},
        {"script, umask 027", "#!/bin/sh\n", 027, false, 0750},
        {"script, umask 002", "#!", 002, false, 0755},
        {"ELF program",
         std::string("\x7F"
                     "ELF\x02\x01",
                     6),
         022, false, 0755},
        {"ELF magic cut short",
         "\x7F"
         "EL",
         022, false, 0644},
        {"a lone #", "#", 022, false, 0644},
        {"comment", "# not a script\n", 022, false, 0644},
        {"text, umask 002", "text", 002, false, 0644},
        {"text, umask 077", "text", 077, false, 0600},
        {"empty", "", 022, false, 0644},
        {"script for every user, umask 077", "#!/bin/sh\n", 077, true, 0755},
        {"text for every user, umask 027", "text", 027, true, 0644},
        {"text for every user, umask 002", "text", 002, true, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(top / "file", "old");
        chmod((top / "file").c_str(), 0600);  // a mode the file must lose
        const ScopedModes modes(c.umask, c.allUsers);
        EXPECT_TRUE(Write(held, "file", c.bytes));
        EXPECT_EQ(c.mode, StatusOf(top / "file").st_mode & 07777u);
    }
}

// Links and special files are refused unopened, folders are never made or reached through a
// link; nothing outside the held folder changes.
TEST(InstalledFileTest, RefusesWhatIsNoRegularFileBelowTheFolder) {
    TempFolder top;
    const std::string held_path = top / "held";
    fs::create_directories(held_path + "/data");
    fs::create_directories(top / "outside");
    WriteFileBytes(top / "outside/secret", "secret");
    fs::create_directory_symlink(top / "outside", held_path + "/linked");
    fs::create_symlink(top / "outside/secret", held_path + "/data/link.txt");
    ASSERT_EQ(0, mkfifo((held_path + "/data/fifo").c_str(), 0600));
    fs::create_directory(held_path + "/data/folder");
    HeldFolder held;
    ASSERT_TRUE(held.Open(held_path.c_str()));
    for (const char* name :
         {"linked\\secret", "linked\\new.txt", "data\\link.txt", "data\\fifo", "data\\folder",
          "missing\\file.txt", "..\\outside\\secret", "data\\..", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Write(held, name, "bytes"));
    }
    EXPECT_EQ("secret", ReadFileBytes(top / "outside/secret"));
    EXPECT_EQ(1u, std::distance(fs::directory_iterator(top / "outside"), fs::directory_iterator()));
    EXPECT_FALSE(fs::exists(held_path + "/missing"));
    EXPECT_TRUE(fs::is_fifo(held_path + "/data/fifo"));
}

// A file written ahead of its turn is made only where nothing holds its name; it can be told in
// its place, and taken back, but never something else put there.
TEST(InstalledFileTest, NewFilesAreMadeOnlyWhereNothingIsAndTakenBackOnlyThemselves) {
    TempFolder top;
    fs::create_directories(top / "data/folder");
    WriteFileBytes(top / "data/old.txt", "old");
    WriteFileBytes(top / "data/Case.txt", "old");
    fs::create_symlink(top / "data/old.txt", top / "data/link.txt");
    HeldFolder held;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    const auto writeNew = [&](const char* name, InstalledFileMark* mark) {
        const InstalledFile file = {name, reinterpret_cast<const uint8_t*>("new"), 3, 1, 2};
        return WriteNewInstalledFile(
            held, file, [](const uint8_t*, size_t) {}, nullptr, mark);
    };
    InstalledFileMark mark;
    for (const char* taken :
         {"data\\old.txt", "data\\case.txt", "data\\link.txt", "data\\folder"}) {
        SCOPED_TRACE(taken);
        errno = 0;
        EXPECT_FALSE(writeNew(taken, &mark));
        EXPECT_EQ(EEXIST, errno);
    }
    EXPECT_EQ("old", ReadFileBytes(top / "data/old.txt"));
    EXPECT_EQ("old", ReadFileBytes(top / "data/Case.txt"));
    EXPECT_TRUE(fs::is_symlink(top / "data/link.txt"));

    ASSERT_TRUE(writeNew("data\\new.txt", &mark));
    EXPECT_EQ("new", ReadFileBytes(top / "data/new.txt"));
    EXPECT_TRUE(InstalledFileStands(held, "data\\new.txt", mark));
    EXPECT_FALSE(InstalledFileStands(held, "data\\old.txt", mark));
    // Another file in its place is no longer it, and stays.
    fs::rename(top / "data/new.txt", top / "data/moved.txt");
    WriteFileBytes(top / "data/new.txt", "someone else's");
    EXPECT_FALSE(InstalledFileStands(held, "data\\new.txt", mark));
    EXPECT_FALSE(RemoveInstalledFile(held, "data\\new.txt", mark));
    EXPECT_EQ("someone else's", ReadFileBytes(top / "data/new.txt"));
    // Its folder swapped for a link to where it went: not reached through the link.
    fs::rename(top / "data/moved.txt", top / "data/new.txt");
    fs::rename(top / "data", top / "away");
    fs::create_directory_symlink(top / "away", top / "data");
    EXPECT_FALSE(InstalledFileStands(held, "data\\new.txt", mark));
    EXPECT_FALSE(RemoveInstalledFile(held, "data\\new.txt", mark));
    fs::remove(top / "data");
    fs::rename(top / "away", top / "data");
    EXPECT_TRUE(RemoveInstalledFile(held, "data\\new.txt", mark));
    EXPECT_FALSE(fs::exists(top / "data/new.txt"));
}

// A file written from a source: asked for its bytes in order, a bounded piece at a time, its
// mode from its first bytes; a source that fails ends the write with EIO, and a new file made
// for it is removed.
TEST(InstalledFileTest, FilesFromASourceArriveInBoundedPieces) {
    TempFolder top;
    HeldFolder held;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    const uint32_t size = 2 * kInstalledFilePiece + 3;
    std::string bytes = "#!" + std::string(size - 2, '\0');
    for (size_t i = 2; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    for (const uint32_t failAt : {0u, kInstalledFilePiece + 1, size}) {  // size: never fails
        SCOPED_TRACE(failAt);
        fs::remove(top / "big.bin");
        uint32_t given = 0;
        const PieceSource source = [&](uint8_t* piece, uint32_t length) {
            EXPECT_LE(length, kInstalledFilePiece);
            if (given + length > failAt && failAt != size) return false;
            std::copy(bytes.begin() + given, bytes.begin() + given + length, piece);
            given += length;
            return true;
        };
        const InstalledFile file = {"big.bin", nullptr, size, 1, 2, &source};
        std::string readBack;
        InstalledFileMark mark;
        errno = 0;
        const bool written = WriteNewInstalledFile(
            held, file,
            [&readBack](const uint8_t* piece, size_t length) {
                readBack.append(reinterpret_cast<const char*>(piece), length);
            },
            nullptr, &mark);
        if (failAt != size) {
            EXPECT_FALSE(written);
            EXPECT_EQ(EIO, errno);
            EXPECT_FALSE(fs::exists(top / "big.bin"));
            continue;
        }
        ASSERT_TRUE(written);
        EXPECT_TRUE(bytes == readBack) << "the read-back differs";
        EXPECT_TRUE(bytes == ReadFileBytes(top / "big.bin"));
        EXPECT_NE(0u, StatusOf(top / "big.bin").st_mode & S_IXUSR);
    }
}

// A stop that comes while a piece is given ends the file before the next one: the source is asked
// no further, and a new file made for it is removed. A stop after the last piece ends nothing.
TEST(InstalledFileTest, StopEndsAFileFromASourceBetweenTwoPieces) {
    TempFolder top;
    HeldFolder held;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    const uint32_t size = 3 * kInstalledFilePiece;
    const struct {
        uint32_t stopAt;  // the piece (from 1 on) during which the stop comes; 0: before the first
        uint32_t asked;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAt);
        std::atomic<bool> stop{c.stopAt == 0};
        uint32_t asked = 0;
        const PieceSource source = [&](uint8_t* piece, uint32_t length) {
            std::fill(piece, piece + length, uint8_t('x'));
            if (++asked == c.stopAt) stop = true;
            return true;
        };
        InstalledFile file = {"big.bin", nullptr, size, 1, 2, &source};
        file.stop = &stop;
        InstalledFileMark mark;
        errno = 0;
        const bool written = WriteNewInstalledFile(
            held, file, [](const uint8_t*, size_t) {}, nullptr, &mark);
        EXPECT_EQ(c.asked, asked);
        const bool whole = c.asked == 3;
        EXPECT_EQ(whole, written);
        if (!whole) {
            EXPECT_EQ(ECANCELED, errno);
        }
        EXPECT_EQ(whole, fs::exists(top / "big.bin"));
        fs::remove(top / "big.bin");
    }
}

// Threads writing files of their own at once each get their own bytes back and on the disk.
TEST(InstalledFileTest, ThreadsWriteFilesAtOnce) {
    TempFolder top;
    HeldFolder held;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    const int kThreads = 8, kFiles = 20;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int f = 0; f < kFiles; ++f) {
                const std::string name = std::to_string(t) + "_" + std::to_string(f);
                const std::string bytes(1000 + 997 * f, static_cast<char>('a' + t));
                std::string readBack;
                if (!Write(held, name.c_str(), bytes, &readBack) || readBack != bytes)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(0, failures[t]) << "thread " << t;
        for (int f = 0; f < kFiles; ++f)
            EXPECT_EQ(std::string(1000 + 997 * f, static_cast<char>('a' + t)),
                      ReadFileBytes(top / (std::to_string(t) + "_" + std::to_string(f))));
    }
}

}  // namespace
