// Many names below a held folder judged from one listing of each folder: found as the file
// functions find them, letter case and links included.
#include "platform/ext_folderListings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "file_bytes.h"
#include "platform/ext_heldFolder.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(FolderListingsTest, NamesAreFoundAsTheFileFunctionsFindThem) {
    TempFolder top;
    fs::create_directories(top / "Data/Maps");
    WriteFileBytes(top / "Data/Maps/sea.map", "x");
    // Two spellings of one name: the first in byte order is the one found.
    ASSERT_EQ(0, mkfifo((top / "README.TXT").c_str(), 0600));
    WriteFileBytes(top / "Readme.txt", "x");
    // A link in another spelling is another name; one spelled as asked is what stands there.
    fs::create_symlink(top / "elsewhere", top / "NOTES.TXT");
    fs::create_symlink(top / "elsewhere", top / "link.txt");
    WriteFileBytes(top / "file", "x");
    fs::create_directory_symlink(top / "Data", top / "linked");
    HeldFolder held;
    ASSERT_TRUE(held.Open(top.Str().c_str()));
    FolderListings names(held);
    const struct {
        const char* name;
        ReplacementBlock block;
    } files[] = {
        {"data\\maps\\SEA.MAP", kReplacementFree},
        {"data/maps/new.map", kReplacementFree},
        {"missing\\x.txt", kReplacementFree},
        {"readme.txt", kReplacementNotRegular},
        {"notes.txt", kReplacementFree},
        {"link.txt", kReplacementNotRegular},
        {"file\\x.txt", kReplacementNotRegular},
        {"linked\\maps\\sea.map", kReplacementNotRegular},
        {"data\\maps", kReplacementNotRegular},
    };
    for (const auto& c : files) EXPECT_EQ(c.block, names.WhatBlocksReplacing(c.name)) << c.name;
    const struct {
        const char* name;
        bool folder;
    } folders[] = {{"DATA\\maps", true}, {"data\\new", true},  {"file", false},
                   {"linked", false},    {"file\\sub", false}, {"readme.txt", false}};
    for (const auto& c : folders) EXPECT_EQ(c.folder, names.CanBeFolder(c.name)) << c.name;
}

}  // namespace
