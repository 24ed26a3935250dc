// One installed file written into a held folder: its bytes, mode, times and read-back, written
// beside its place and put there in its turn, the places it refuses, and several threads writing
// at once.
#include "platform/ext_installedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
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
#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "scoped_modes.h"
#include "temp_folder.h"
#include "user_places.h"

namespace fs = std::filesystem;

namespace {

// Writes bytes beside name below held; *readBack := what the read-back saw.
bool WriteBeside(const HeldFolder& held, const InstalledNames& names, const char* name,
                 const std::string& bytes, PendingInstalledFile* pending,
                 std::string* readBack = nullptr, uint32_t accessTime = 1000000000u,
                 uint32_t modifyTime = 1200000000u) {
    const InstalledFile file = {name, reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<uint32_t>(bytes.size()), accessTime, modifyTime};
    std::string seen;
    const bool written = WriteInstalledFile(
        held, names, file,
        [&seen](const uint8_t* piece, size_t size) {
            seen.append(reinterpret_cast<const char*>(piece), size);
        },
        nullptr, pending);
    if (readBack != nullptr) *readBack = seen;
    return written;
}

// Writes bytes as name below held and puts the file in its place.
bool Write(const HeldFolder& held, const InstalledNames& names, const char* name,
           const std::string& bytes, std::string* readBack = nullptr,
           uint32_t accessTime = 1000000000u, uint32_t modifyTime = 1200000000u) {
    PendingInstalledFile pending;
    return WriteBeside(held, names, name, bytes, &pending, readBack, accessTime, modifyTime) &&
           PlaceInstalledFile(held, names, name, pending);
}

// The names in folder, sorted: a temporary left beside a file shows here.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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
    const InstalledNames names;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    std::string readBack;
    ASSERT_TRUE(Write(held, names, "data\\maps\\sea.map", bytes, &readBack, 86400u, 4000000000u));
    EXPECT_TRUE(bytes == readBack) << "the read-back differs";
    const std::string path = top / "Data/maps/sea.map";
    const struct stat info = StatusOf(path);
    EXPECT_EQ(86400, info.st_atim.tv_sec);
    EXPECT_EQ(4000000000, info.st_mtim.tv_sec);
    EXPECT_TRUE(bytes == ReadFileBytes(path));
    // Written again, in another letter case: the file is replaced, and an empty file reads back
    // as nothing.
    ASSERT_TRUE(Write(held, names, "DATA/maps/SEA.map", "", &readBack));
    EXPECT_EQ("", readBack);
    EXPECT_EQ(0, StatusOf(path).st_size);
    EXPECT_EQ(std::vector<std::string>{"sea.map"}, Names(top / "Data/maps"));
}

TEST(InstalledFileTest, ProgramsBecomeExecutableLessTheUmask) {
    TempFolder top;
    HeldFolder held;
    const InstalledNames names;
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
        EXPECT_TRUE(Write(held, names, "file", c.bytes));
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
    const InstalledNames names;
    ASSERT_TRUE(held.Open(held_path.c_str()));
    for (const char* name :
         {"linked\\secret", "linked\\new.txt", "data\\link.txt", "data\\fifo", "data\\folder",
          "missing\\file.txt", "..\\outside\\secret", "data\\..", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Write(held, names, name, "bytes"));
    }
    EXPECT_EQ("secret", ReadFileBytes(top / "outside/secret"));
    EXPECT_EQ(std::vector<std::string>{"secret"}, Names(top / "outside"));
    EXPECT_EQ((std::vector<std::string>{"data", "linked"}), Names(held_path));
    EXPECT_EQ((std::vector<std::string>{"fifo", "folder", "link.txt"}), Names(held_path + "/data"));
    EXPECT_TRUE(fs::is_fifo(held_path + "/data/fifo"));
}

// A file waits beside its place, the old one there untouched, until it is put there or taken
// back; once there, it stays.
TEST(InstalledFileTest, FilesWaitBesideTheirPlaceUntilPutThere) {
    TempFolder top;
    fs::create_directories(top / "data");
    WriteFileBytes(top / "data/Old.txt", "old");
    HeldFolder held;
    const InstalledNames names;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    PendingInstalledFile replacing, fresh, dropped;
    ASSERT_TRUE(WriteBeside(held, names, "data\\old.txt", "new", &replacing));
    ASSERT_TRUE(WriteBeside(held, names, "data\\fresh.txt", "fresh", &fresh));
    ASSERT_TRUE(WriteBeside(held, names, "data\\dropped.txt", "dropped", &dropped));
    EXPECT_EQ("old", ReadFileBytes(top / "data/Old.txt"));
    EXPECT_EQ(4u, Names(top / "data").size());  // Old.txt and three temporaries
    EXPECT_TRUE(DiscardInstalledFile(held, names, "data\\dropped.txt", dropped));
    EXPECT_FALSE(DiscardInstalledFile(held, names, "data\\dropped.txt", dropped));
    ASSERT_TRUE(PlaceInstalledFile(held, names, "data\\old.txt", replacing));
    ASSERT_TRUE(PlaceInstalledFile(held, names, "data\\fresh.txt", fresh));
    // Once in its place, a file is no longer taken back.
    EXPECT_FALSE(DiscardInstalledFile(held, names, "data\\old.txt", replacing));
    EXPECT_FALSE(DiscardInstalledFile(held, names, "data\\fresh.txt", fresh));
    EXPECT_EQ("new", ReadFileBytes(top / "data/Old.txt"));
    EXPECT_EQ("fresh", ReadFileBytes(top / "data/fresh.txt"));
    EXPECT_EQ((std::vector<std::string>{"Old.txt", "fresh.txt"}), Names(top / "data"));
}

// What changed at a file's place, or at its temporary, between its writing and its turn stays as
// it is: the file is not put there, and its temporary goes.
TEST(InstalledFileTest, APlaceChangedMeanwhileIsLeftAsItIs) {
    TempFolder top;
    const std::string data = top / "data";
    const struct {
        const char* what;
        const char* name;
        std::function<void(const std::string& temporary)> change;
        std::vector<std::string> left;  // in data afterwards
    } cases[] = {
        {"the old file swapped for another",
         "old.txt",
         [&](const std::string&) {
             WriteFileBytes(data + "/other", "someone else's");
             fs::rename(data + "/other", data + "/old.txt");
         },
         {"old.txt"}},
        {"the old file removed",
         "old.txt",
         [&](const std::string&) { fs::remove(data + "/old.txt"); },
         {}},
        {"a new name taken",
         "new.txt",
         [&](const std::string&) { WriteFileBytes(data + "/new.txt", "someone else's"); },
         {"new.txt", "old.txt"}},
        {"the temporary swapped for another file",
         "new.txt",
         [&](const std::string& temporary) {
             fs::rename(data + "/" + temporary, top / "moved");
             WriteFileBytes(data + "/" + temporary, "someone else's");
         },
         {"old.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        fs::create_directories(data);
        WriteFileBytes(data + "/old.txt", "old");
        HeldFolder held;
        const InstalledNames names;
        ASSERT_TRUE(held.Open(top.Str().c_str()));
        PendingInstalledFile pending;
        const std::string name = std::string("data\\") + c.name;
        ASSERT_TRUE(WriteBeside(held, names, name.c_str(), "new", &pending));
        c.change(pending.temporary);
        EXPECT_FALSE(PlaceInstalledFile(held, names, name.c_str(), pending));
        std::vector<std::string> left = Names(data);
        if (fs::exists(data + "/" + pending.temporary)) {
            EXPECT_EQ("someone else's", ReadFileBytes(data + "/" + pending.temporary));
            left.erase(std::find(left.begin(), left.end(), pending.temporary));
        }
        EXPECT_EQ(c.left, left);
        for (const std::string& file : left) EXPECT_NE("new", ReadFileBytes(data + "/" + file));
    }
}

// The file's folder swapped for a link to where it went: the file is neither put in place nor
// taken back through the link; it is taken back once the folder is back.
TEST(InstalledFileTest, NothingIsPlacedOrTakenBackThroughALinkedFolder) {
    TempFolder top;
    fs::create_directories(top / "data");
    HeldFolder held;
    const InstalledNames names;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    PendingInstalledFile pending;
    ASSERT_TRUE(WriteBeside(held, names, "data\\new.txt", "new", &pending));
    fs::rename(top / "data", top / "away");
    fs::create_directory_symlink(top / "away", top / "data");
    EXPECT_FALSE(PlaceInstalledFile(held, names, "data\\new.txt", pending));
    EXPECT_FALSE(DiscardInstalledFile(held, names, "data\\new.txt", pending));
    EXPECT_EQ(std::vector<std::string>{pending.temporary}, Names(top / "away"));
    fs::remove(top / "data");
    fs::rename(top / "away", top / "data");
    EXPECT_TRUE(DiscardInstalledFile(held, names, "data\\new.txt", pending));
    EXPECT_TRUE(Names(top / "data").empty());
}

// A file linked from elsewhere under a client file's name keeps its bytes and mode: the client
// file takes the name, the other file is never written through.
TEST(InstalledFileTest, AHardLinkElsewhereIsNeverWrittenThrough) {
    TempFolder top;
    fs::create_directories(top / "held");
    fs::create_directories(top / "outside");
    WriteFileBytes(top / "outside/secret", "secret");
    ASSERT_EQ(0, chmod((top / "outside/secret").c_str(), 0600));
    fs::create_hard_link(top / "outside/secret", top / "held/readme.txt");
    HeldFolder held;
    const InstalledNames names;
    ASSERT_TRUE(held.Open((top / "held").c_str()));
    const ScopedModes modes(022, false);
    ASSERT_TRUE(Write(held, names, "readme.txt", "read me"));
    EXPECT_EQ("read me", ReadFileBytes(top / "held/readme.txt"));
    EXPECT_EQ(0644u, StatusOf(top / "held/readme.txt").st_mode & 07777u);
    EXPECT_EQ("secret", ReadFileBytes(top / "outside/secret"));
    const struct stat secret = StatusOf(top / "outside/secret");
    EXPECT_EQ(0600u, secret.st_mode & 07777u);
    EXPECT_EQ(1u, secret.st_nlink);
}

// An old file is replaced as far as the caller may write it: its owner stays, an ordinary user
// replaces neither a file its mode keeps it from writing nor another user's, root any.
TEST(InstalledFileTest, OldFilesKeepTheirOwnerAndTheRuleOfWhoMayWriteThem) {
    const bool root = geteuid() == 0;
    const struct {
        const char* what;
        mode_t mode;
        bool others;  // the file is nobody's (made so only where the tests run as root)
        bool replaced;
    } cases[] = {
        {"own file", 0644, false, true},
        {"own read-only file", 0444, false, root},
        {"another user's file", 0666, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.others && !root) continue;  // needs root: gives the file to another user
        TempFolder top;
        WriteFileBytes(top / "file", "old");
        ASSERT_EQ(0, chmod((top / "file").c_str(), c.mode));
        if (c.others) {
            ASSERT_EQ(0, chown((top / "file").c_str(), kNobody, kNobody));
        }
        HeldFolder held;
        const InstalledNames names;
        ASSERT_TRUE(held.Open(top.Str().c_str()));
        const ScopedModes modes(022, false);
        EXPECT_EQ(c.replaced, Write(held, names, "file", "new"));
        const struct stat info = StatusOf(top / "file");
        EXPECT_EQ(c.replaced ? "new" : "old", ReadFileBytes(top / "file"));
        EXPECT_EQ(c.replaced ? 0644u : c.mode, info.st_mode & 07777u);
        EXPECT_EQ(c.others ? kNobody : geteuid(), info.st_uid);
        EXPECT_EQ(std::vector<std::string>{"file"}, Names(top.Str()));
    }
}

// An ordinary user, in a folder it may write, never takes another user's file's place.
TEST(InstalledFileTest, AnOrdinaryUserLeavesAnotherUsersFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: acts as a second user";
    TempFolder top;
    WriteFileBytes(top / "file", "root's");
    ASSERT_EQ(0, chmod((top / "file").c_str(), 0666));
    ASSERT_EQ(0, chmod(top.Str().c_str(), 0777));
    EXPECT_EQ(0, AsNobody([&] {
                  HeldFolder held;
                  const InstalledNames names;
                  return held.Open(top.Str().c_str()) && !Write(held, names, "file", "nobody's")
                             ? 0
                             : 1;
              }));
    EXPECT_EQ("root's", ReadFileBytes(top / "file"));
    EXPECT_EQ(std::vector<std::string>{"file"}, Names(top.Str()));
}

// A folder's names, read once, answer as the folder's listing does: a name as written, else the
// first spelling in byte order that differs in letter case only and is no link, else the name.
TEST(InstalledFileTest, FolderNamesAnswerAsTheListing) {
    TempFolder top;
    for (const char* folder : {"Games", "\xC3\x84rger"}) fs::create_directories(top / folder);
    for (const char* file : {"dup", "DUP", "Readme.TXT", "target", "b\xFF"})
        WriteFileBytes(top / file, "x");
    fs::create_symlink(top / "target", top / "Linked.txt");
    fs::create_symlink(top / "target", top / "LINK.TXT");
    WriteFileBytes(top / "link.Txt", "x");
    const Native::Descriptor fd(open(top.Str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.IsOpen());
    const struct {
        const char* name;
        const char* entry;
    } cases[] = {
        {"Games", "Games"},
        {"GAMES", "Games"},
        {"gAmEs", "Games"},
        {"\xC3\xA4RGER", "\xC3\x84rger"},  // an umlaut in upper and lower case
        {"Dup", "DUP"},                    // the first in byte order of two
        {"dup", "dup"},                    // as written
        {"readme.txt", "Readme.TXT"},
        {"linked.txt", "linked.txt"},  // a link only: never in another spelling
        {"Linked.txt", "Linked.txt"},  // as written
        {"link.txt", "link.Txt"},      // the file, not the link before it
        {"B\xFF", "B\xFF"},            // no UTF-8: no other spelling
        {"missing", "missing"},
    };
    const InstalledNames names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.entry, Native::EntryName(fd.Get(), c.name));
        EXPECT_EQ(c.entry, names.EntryName(fd.Get(), c.name));
    }
    // Read once: a name made meanwhile by somebody else is found only as written; the names the
    // installation makes join them.
    WriteFileBytes(top / "Late.txt", "x");
    EXPECT_EQ("late.txt", names.EntryName(fd.Get(), "late.txt"));
    EXPECT_EQ("Late.txt", names.EntryName(fd.Get(), "Late.txt"));
    HeldFolder held;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    ASSERT_TRUE(Write(held, names, "Made.txt", "made"));
    ASSERT_TRUE(MakeInstalledFolder(held, names, "Made"));
    EXPECT_EQ("Made.txt", names.EntryName(fd.Get(), "MADE.TXT"));
    EXPECT_EQ("Made", names.EntryName(fd.Get(), "made"));
    // What went since is no longer there to be found.
    fs::remove(top / "Readme.TXT");
    EXPECT_EQ("readme.txt", names.EntryName(fd.Get(), "readme.txt"));
}

// Folders are made where missing, found in any letter case where not, never through a link.
TEST(InstalledFileTest, FoldersAreMadeWhereMissing) {
    TempFolder top;
    fs::create_directories(top / "Data");
    fs::create_directories(top / "outside");
    fs::create_directory_symlink(top / "outside", top / "linked");
    WriteFileBytes(top / "file", "x");
    HeldFolder held;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    const InstalledNames names;
    const ScopedModes modes(077, true);
    for (const char* name : {"data", "DATA\\maps", "data\\Maps\\deep", "new"})
        EXPECT_TRUE(MakeInstalledFolder(held, names, name)) << name;
    for (const char* name : {"linked", "linked\\in", "file", "missing\\in", "..\\up", "data\\.."})
        EXPECT_FALSE(MakeInstalledFolder(held, names, name)) << name;
    EXPECT_TRUE(fs::is_directory(top / "Data/maps/deep"));
    EXPECT_EQ(0755u, StatusOf(top / "Data/maps").st_mode & 07777u);
    EXPECT_EQ((std::vector<std::string>{"Data", "file", "linked", "new", "outside"}),
              Names(top.Str()));
    EXPECT_TRUE(Names(top / "outside").empty());
}

// The temporaries of a file's name that a killed run left go when the file is written; another
// name's, and one a writer still holds, stay.
TEST(InstalledFileTest, TemporariesAKilledRunLeftGo) {
    TempFolder top;
    const std::vector<std::string> stale = {".file.riv-temp-AbC123", ".file.riv-temp-xyz789"};
    const std::string others = ".other.riv-temp-AbC123", held_ = ".file.riv-temp-Held00";
    for (const std::string& name : stale) WriteFileBytes(top / name, "stale");
    WriteFileBytes(top / others, "stale");
    WriteFileBytes(top / held_, "written");
    const Native::Descriptor holder(open((top / held_).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(0, flock(holder.Get(), LOCK_EX));
    HeldFolder held;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    const InstalledNames names;
    ASSERT_TRUE(Write(held, names, "file", "new"));
    EXPECT_EQ((std::vector<std::string>{held_, others, "file"}), Names(top.Str()));
}

// A file written from a source: asked for its bytes in order, a bounded piece at a time, its
// mode from its first bytes; a source that fails ends the write with EIO, and nothing is left of
// it.
TEST(InstalledFileTest, FilesFromASourceArriveInBoundedPieces) {
    TempFolder top;
    HeldFolder held;
    const InstalledNames names;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    const uint32_t size = 2 * kInstalledFilePiece + 3;
    std::string bytes = "#!" + std::string(size - 2, '\0');
    for (size_t i = 2; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    for (const uint32_t failAt : {0u, kInstalledFilePiece + 1, size}) {  // size: never fails
        SCOPED_TRACE(failAt);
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
        PendingInstalledFile pending;
        errno = 0;
        const bool written = WriteInstalledFile(
            held, names, file,
            [&readBack](const uint8_t* piece, size_t length) {
                readBack.append(reinterpret_cast<const char*>(piece), length);
            },
            nullptr, &pending);
        if (failAt != size) {
            EXPECT_FALSE(written);
            EXPECT_EQ(EIO, errno);
            EXPECT_TRUE(Names(top.Str()).empty());
            continue;
        }
        ASSERT_TRUE(written);
        ASSERT_TRUE(PlaceInstalledFile(held, names, "big.bin", pending));
        EXPECT_TRUE(bytes == readBack) << "the read-back differs";
        EXPECT_TRUE(bytes == ReadFileBytes(top / "big.bin"));
        EXPECT_NE(0u, StatusOf(top / "big.bin").st_mode & S_IXUSR);
    }
}

// A stop that comes while a piece is given ends the file before the next one: the source is asked
// no further, and nothing is left of the file. A stop after the last piece ends nothing.
TEST(InstalledFileTest, StopEndsAFileFromASourceBetweenTwoPieces) {
    TempFolder top;
    HeldFolder held;
    const InstalledNames names;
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
        PendingInstalledFile pending;
        errno = 0;
        const bool written = WriteInstalledFile(
            held, names, file, [](const uint8_t*, size_t) {}, nullptr, &pending);
        EXPECT_EQ(c.asked, asked);
        const bool whole = c.asked == 3;
        EXPECT_EQ(whole, written);
        if (!whole) {
            EXPECT_EQ(ECANCELED, errno);
        }
        EXPECT_EQ(whole, written && PlaceInstalledFile(held, names, "big.bin", pending));
        EXPECT_EQ(whole ? std::vector<std::string>{"big.bin"} : std::vector<std::string>{},
                  Names(top.Str()));
        fs::remove(top / "big.bin");
    }
}

// Threads writing files of their own at once each get their own bytes back and on the disk.
TEST(InstalledFileTest, ThreadsWriteFilesAtOnce) {
    TempFolder top;
    HeldFolder held;
    const InstalledNames names;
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
                if (!Write(held, names, name.c_str(), bytes, &readBack) || readBack != bytes)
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
