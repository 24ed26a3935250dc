// The setup archive reader on archives packed by the build tool's library from small client
// folders made here, on damaged copies of them, and on the archive linked into this test.
#include "main/u_setupRessource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/s_file.h"
#include "common/s_log.h"
#include "dynList/s_stringList.h"
#include "file_bytes.h"
#include "main/u_setupFile.h"
#include "main/u_setupLanguage.h"
#include "memsafe/s_tracked.h"
#include "packer/s_packerCore.h"
#include "platform/native.h"
#include "platform/win32.h"
#include "registry_sandbox.h"
#include "system/s_crc32.h"
#include "system/s_registry.h"
#include "temp_folder.h"
#include "tester_manifest.h"
#include "tools/setupArchiveBuilder.h"

// The fields the accessors do not show.
struct SetupRessourcePeer {
    // Returns the header words in the order the manifest's word array uses, so a test can compare
    // them in one step; the fixture's {1, 0, 1, 1500, 7, 0, 42} reads back in that order.
    static std::vector<uint32_t> Words(const SetupRessource& r) {
        return {r.m_beta,  r.m_testFlag, r.m_writeRegistry, r.m_version,
                r.m_build, r.m_update,   r.m_reserved};
    }
    // Folder names sit in the archive's string list as a run of m_folderCount entries starting at
    // index m_folderFirst, so each is fetched with ListText in stored order.
    static std::vector<std::string> Folders(SetupRessource& r) {
        std::vector<std::string> folders;
        for (uint32_t i = 0; i < r.m_folderCount; ++i)
            folders.push_back(r.ListText(r.m_folderFirst + i));
        return folders;
    }
    // Gives a cursor over the loaded bytes that starts at the archive's first file entry, so a
    // test can walk the entries on its own, apart from the archive's own reading.
    static SetupFileCursor FileTable(const SetupRessource& r) {
        return SetupFileCursor(r.m_data, r.m_size, r.m_fileTable);
    }
    static uint32_t FileCount(const SetupRessource& r) { return r.m_fileCount; }
    static uint32_t FileTableOffset(const SetupRessource& r) { return r.m_fileTable; }
    static uint64_t TotalPacked(const SetupRessource& r) { return r.m_totalPacked; }
    static bool HasStrings(const SetupRessource& r) { return r.m_strings != nullptr; }
    // A never-loaded or released archive has no string list, and counts as zero strings.
    static uint32_t StringCount(const SetupRessource& r) {
        return r.m_strings ? r.m_strings->GetCount() : 0;
    }
};

namespace {

// One message box the code under test tried to show, kept by the fixture's handler in place of a
// dialog.
struct Box {
    std::string caption, text;
};

// The CRC-32 of the whole buffer; passing it to InitFromMemory makes the checksum match, so any
// refusal must come from the archive's structure.
uint32_t Crc(const std::vector<uint8_t>& bytes) {
    return g_crc32.Compute(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
}

// name is the entry name as stored, with backslashes; path is where the file is written on disk,
// with slashes. Both times are set on the file and expected back unchanged in its entry.
struct FixtureFile {
    const char* name;  // archive name
    const char* path;  // below the client folder
    std::string bytes;
    uint32_t accessTime, modifyTime;
};

// A small client and its manifest; the archive the build tool's library makes of them.
class SetupRessourceTest : public ::testing::Test {
protected:
    // The language object is created on first use and then kept across tests; language 0 is chosen
    // so every test starts with the first language's strings.
    void SetUp() override {
        if (g_setupLanguage == nullptr) g_setupLanguage = new SetupLanguage();
        g_setupLanguage->SetLanguage(0);
        // The handler records every box and answers IDOK, so a refusal shows up in m_boxes instead
        // of blocking the run; the earlier handler is kept so TearDown can put it back.
        m_previousBox = SetMessageBoxHandler([this](HWND, LPCSTR text, LPCSTR caption, UINT) {
            m_boxes.push_back({caption, text});
            return IDOK;
        });

        // Listed in the order the archive stores its entries, which the read-back test depends on.
        // The empty file checks a zero-length entry, the 3006-byte map checks real packing, and
        // 4000000000 checks a time above 2^31.
        m_files = {
            {"bin\\run.sh", "bin/run.sh", "#!/bin/sh\necho run\n", 1000000000u, 1200000000u},
            {"data\\empty.dat", "data/empty.dat", "", 1300000000u, 1300000001u},
            {"data\\maps\\sea.map", "data/maps/sea.map", std::string(3000, '~') + "island\n",
             86400u, 4000000000u},
            {"readme.txt", "readme.txt", "Read me.\n", 1600000000u, 1500000000u},
        };
        // An ASSERT inside SetUp ends the test before its body runs, so no test works on a client
        // whose file times did not take.
        for (const FixtureFile& file : m_files) {
            const std::string path = m_client / file.path;
            WriteFileBytes(path, file.bytes);
            ASSERT_TRUE(g_file.SetTimes(path.c_str(), file.accessTime, file.modifyTime)) << path;
        }

        // The German text is split after \xDF because a hex escape takes every hex digit that
        // follows it, so "\xDFe" would read as one escape.
        m_manifest = TesterManifest(m_client.Str(), {1, 0, 1, 1500, 7, 0, 42}, "Tester Group",
                                    {"Terms of use", "", "Accept them."},
                                    {"Nutzungsbedingungen", "", "Akzeptieren Sie sie, bitte.",
                                     "Gr\xFC\xDF"
                                     "e"});
    }

    // The archive is released here, while m_copy still holds the bytes it was loaded from. The
    // handler is restored because the recording lambda captures this fixture, which is about to be
    // destroyed.
    void TearDown() override {
        m_archive.Release();
        SetMessageBoxHandler(m_previousBox);
    }

    // Failure is reported with EXPECT, so a failed build still returns, with an empty vector; a
    // later Load of that vector is then refused.
    std::vector<uint8_t> Build() {
        std::vector<uint8_t> archive;
        std::vector<std::string> inputs;
        std::string error;
        EXPECT_TRUE(BuildSetupArchive(m_manifest, 1, nullptr, &archive, &inputs, &error)) << error;
        return archive;
    }

    // Loads size bytes of archive from a heap block of exactly that size, so that the sanitizer
    // sees every read past the end.
    bool Load(const std::vector<uint8_t>& archive, size_t size, uint32_t crc) {
        // reset frees the previous test copy, so each load reads its own block. A size of zero
        // still allocates a valid pointer. memcpy is skipped then, because an empty vector's
        // data() may be null.
        m_copy.reset(new uint8_t[size]);
        if (size != 0) std::memcpy(m_copy.get(), archive.data(), size);
        return m_archive.InitFromMemory(m_copy.get(), static_cast<uint32_t>(size), crc);
    }
    // Loads the whole archive with its matching CRC-32, so only structural damage can cause a
    // refusal.
    bool Load(const std::vector<uint8_t>& archive) {
        return Load(archive, archive.size(), Crc(archive));
    }

    // Exactly one error box, the archive's message with code.
    void ExpectCorrupted(int code, const std::string& what) {
        // ASSERT here returns only from this helper, not from the test. Clearing the boxes
        // afterwards lets each damage case in a loop expect exactly one box of its own.
        ASSERT_EQ(1u, m_boxes.size()) << what;
        EXPECT_EQ("Error!", m_boxes[0].caption) << what;
        EXPECT_EQ("The setup file is corrupted (" + std::to_string(code) + ")!", m_boxes[0].text)
            << what;
        m_boxes.clear();
    }

    // m_temp holds files the test writes, such as the log. m_client is the client folder the
    // archive is packed from.
    TempFolder m_temp;
    TempFolder m_client;
    std::vector<FixtureFile> m_files;
    SetupManifest m_manifest;
    // Value-initialized, so Release on an archive that was never loaded has nothing to free.
    SetupRessource m_archive{};
    std::unique_ptr<uint8_t[]> m_copy;
    std::vector<Box> m_boxes;
    MessageBoxHandler m_previousBox;
};

TEST_F(SetupRessourceTest, HeaderFieldsAndFileTableReadBack) {
    const std::vector<uint8_t> bytes = Build();
    ASSERT_TRUE(Load(bytes));
    EXPECT_TRUE(m_boxes.empty());

    // Every header word must read back exactly as the manifest gave it.
    EXPECT_EQ((std::vector<uint32_t>{1, 0, 1, 1500, 7, 0, 42}),
              SetupRessourcePeer::Words(m_archive));
    EXPECT_TRUE(m_archive.IsBeta());
    EXPECT_EQ(0u, m_archive.IsUpdate());
    EXPECT_FALSE(m_archive.IsInstalled());
    EXPECT_STREQ("Tester V1.500", m_archive.GetString(SetupFile::kTitle));
    // The general strings follow the title in index order, so string i comes from
    // manifest.general[i - 1]. One index past kDesktopTarget falls outside the table and yields
    // "=N/A=".
    for (uint32_t i = SetupFile::kInstallFolder; i <= SetupFile::kDesktopTarget; ++i)
        EXPECT_EQ(m_manifest.general[i - 1], m_archive.GetString(i)) << i;
    EXPECT_STREQ("=N/A=", m_archive.GetString(SetupFile::kDesktopTarget + 1));

    // Language and terms strings follow the global language, so the same archive is checked once
    // per language.
    for (uint32_t language = 0; language < 2; ++language) {
        g_setupLanguage->SetLanguage(language);
        for (uint32_t i = 0; i < SetupFile::kShortcutStringCount; ++i)
            EXPECT_EQ(m_manifest.shortcuts[language][i], m_archive.GetLanguageString(i));
        EXPECT_STREQ("=N/A=", m_archive.GetLanguageString(SetupFile::kShortcutStringCount));
        const std::vector<std::string>& terms = m_manifest.terms[language];
        ASSERT_EQ(terms.size(), m_archive.GetTermsLineCount());
        for (uint32_t i = 0; i < terms.size(); ++i) EXPECT_EQ(terms[i], m_archive.GetTermsLine(i));
        EXPECT_STREQ("=N/A=", m_archive.GetTermsLine(static_cast<uint32_t>(terms.size())));
    }
    // Title, 5 general, 16 shortcut strings, 3 + 4 terms lines, 3 folders.
    EXPECT_EQ(1u + 5 + 16 + 7 + 3, SetupRessourcePeer::StringCount(m_archive));
    // The folders come from the files' parent directories, stored with backslashes and in name
    // order. The folder data\maps is listed even though data itself holds only empty.dat.
    EXPECT_EQ((std::vector<std::string>{"bin", "data", "data\\maps"}),
              SetupRessourcePeer::Folders(m_archive));

    // Every entry in name order, with its sizes, CRC-32s and times, unpacking to the file's bytes.
    ASSERT_EQ(m_files.size(), SetupRessourcePeer::FileCount(m_archive));
    // Each ReadEntry moves the cursor past the entry's name, words and packed bytes, so the four
    // reads reach the table's end.
    SetupFileCursor cursor = SetupRessourcePeer::FileTable(m_archive);
    std::unique_ptr<PackerCore> packer(new PackerCore);
    uint64_t total = 0, packedTotal = 0;
    for (const FixtureFile& file : m_files) {
        SCOPED_TRACE(file.name);
        SetupFileEntry entry;
        ASSERT_TRUE(cursor.ReadEntry(&entry));
        EXPECT_STREQ(file.name, entry.name);
        const uint32_t size = static_cast<uint32_t>(file.bytes.size());
        EXPECT_EQ(size, entry.words[SetupFile::kUnpackedSize]);
        EXPECT_EQ(g_crc32.Compute(file.bytes.data(), size, true),
                  entry.words[SetupFile::kUnpackedCrc]);
        EXPECT_EQ(file.accessTime, entry.words[SetupFile::kAccessTime]);
        EXPECT_EQ(file.modifyTime, entry.words[SetupFile::kModifyTime]);
        const uint32_t packedSize = entry.words[SetupFile::kPackedSize];
        EXPECT_EQ(g_crc32.Compute(entry.packed, packedSize, true),
                  entry.words[SetupFile::kPackedCrc]);
        total += size;
        packedTotal += packedSize;
        // An empty file is stored with no packed bytes, so there is nothing to decode.
        if (size == 0) {
            EXPECT_EQ(0u, packedSize);
            continue;
        }
        uint8_t* unpacked = nullptr;
        // Decode allocates the output buffer itself, and it is freed with the tracked delete that
        // matches that allocation.
        ASSERT_TRUE(packer->Decode(entry.packed, packedSize, &unpacked, size));
        EXPECT_EQ(file.bytes, std::string(reinterpret_cast<char*>(unpacked), size));
        DeleteTrackedArray(unpacked, "test", __LINE__);
    }
    EXPECT_EQ(bytes.size(), cursor.GetOffset());  // nothing follows the last entry
    // Unpacked sizes 19 + 0 + 3007 + 9 make 3035, which must be the archive's reported total.
    EXPECT_EQ(total, m_archive.GetTotalSize());
    EXPECT_EQ(packedTotal, SetupRessourcePeer::TotalPacked(m_archive));
    EXPECT_LT(packedTotal, 1000u);  // the 3000 repeated bytes pack well
}

// The client folder is emptied and recreated, so the archive has zero folders and zero files. The
// header and strings are still there and still read.
TEST_F(SetupRessourceTest, ArchiveWithoutFilesOrFoldersLoads) {
    std::filesystem::remove_all(m_client.Path());
    std::filesystem::create_directories(m_client.Path());
    ASSERT_TRUE(Load(Build()));
    EXPECT_EQ(0u, SetupRessourcePeer::FileCount(m_archive));
    EXPECT_TRUE(SetupRessourcePeer::Folders(m_archive).empty());
    EXPECT_EQ(0u, m_archive.GetTotalSize());
    EXPECT_STREQ("Tester V1.500", m_archive.GetString(SetupFile::kTitle));
}

// Offsets of the archive's counts, from the manifest and the fixture's folders.
struct Layout {
    // Byte offsets of the two terms-count words, the folder-count word, the file-count word, and
    // the first file entry.
    uint32_t termsCount[2], folderCount, fileCount, firstEntry;
};

// Walks the layout the reader expects. First comes the title with its terminator, then the 4-byte
// header words, then the zero-terminated general and shortcut strings. After that, each language
// has a count word followed by its lines, then comes a count word and the folders, and finally a
// count word and the entries. The title "Tester V1.500" takes 14 bytes before the first header
// word.
Layout LayoutOf(const SetupManifest& manifest, const std::vector<std::string>& folders) {
    Layout layout;
    uint32_t offset =
        static_cast<uint32_t>(manifest.title.size() + 1 + 4 * SetupFile::kHeaderWordCount);
    for (const std::string& text : manifest.general)
        offset += static_cast<uint32_t>(text.size() + 1);
    for (const auto& language : manifest.shortcuts) {
        for (const std::string& text : language) offset += static_cast<uint32_t>(text.size() + 1);
    }
    for (uint32_t language = 0; language < 2; ++language) {
        layout.termsCount[language] = offset;
        offset += 4;
        for (const std::string& line : manifest.terms[language])
            offset += static_cast<uint32_t>(line.size() + 1);
    }
    layout.folderCount = offset;
    offset += 4;
    for (const std::string& folder : folders) offset += static_cast<uint32_t>(folder.size() + 1);
    layout.fileCount = offset;
    layout.firstEntry = offset + 4;
    return layout;
}

// Writes value little-endian at offset; 5 becomes 05 00 00 00. The offset must lie at least four
// bytes before the end, since nothing is checked.
void PutWord(std::vector<uint8_t>* bytes, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST_F(SetupRessourceTest, DamagedArchivesAreRefusedWithTheirCode) {
    const std::vector<uint8_t> good = Build();
    const Layout at = LayoutOf(m_manifest, {"bin", "data", "data\\maps"});
    ASSERT_TRUE(Load(good));
    // The computed layout must match where the reader itself found the file table, or the
    // offset-based damage below would hit the wrong bytes.
    ASSERT_EQ(at.firstEntry, SetupRessourcePeer::FileTableOffset(m_archive));
    // This is an offset, not a size: the first entry's name "bin\run.sh" takes 10 bytes plus a
    // terminator, and then the words follow at 4 bytes each.
    const uint32_t firstPackedSize =
        at.firstEntry + 11 + 4 * SetupFile::kPackedSize;  // after "bin\run.sh"

    // A case whose CRC does not match the damaged bytes must be refused with code -1. A case given
    // its own CRC passes the checksum and must be refused by the structural checks with code -2.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> damage;
        bool crcMatches;  // the expected CRC-32 is the damaged archive's own
        int code;
    } cases[] = {
        {"last byte changed", [](std::vector<uint8_t>* b) { b->back() ^= 0x01; }, false, -1},
        {"first byte changed", [](std::vector<uint8_t>* b) { (*b)[0] ^= 0x80; }, false, -1},
        {"a byte appended", [](std::vector<uint8_t>* b) { b->push_back(0); }, false, -1},
        {"empty archive", [](std::vector<uint8_t>* b) { b->clear(); }, true, -2},
        {"title without terminator", [](std::vector<uint8_t>* b) { b->resize(6); }, true, -2},
        {"cut inside the header words", [](std::vector<uint8_t>* b) { b->resize(14 + 4 * 3 + 2); },
         true, -2},
        {"cut inside the file table",
         [&](std::vector<uint8_t>* b) { b->resize(at.firstEntry + 15); }, true, -2},
        {"cut inside the last packed bytes", [](std::vector<uint8_t>* b) { b->pop_back(); }, true,
         -2},
        {"terms count too large",
         [&](std::vector<uint8_t>* b) { PutWord(b, at.termsCount[1], 0xFFFFFFFFu); }, true, -2},
        {"folder count too large",
         [&](std::vector<uint8_t>* b) { PutWord(b, at.folderCount, 0x7FFFFFFFu); }, true, -2},
        {"one file too many", [&](std::vector<uint8_t>* b) { PutWord(b, at.fileCount, 5); }, true,
         -2},
        {"file count too large",
         [&](std::vector<uint8_t>* b) { PutWord(b, at.fileCount, 0xFFFFFFFFu); }, true, -2},
        {"packed size wraps the offset",
         [&](std::vector<uint8_t>* b) { PutWord(b, firstPackedSize, 0xFFFFFFFFu); }, true, -2},
        {"packed size one past the end",
         [&](std::vector<uint8_t>* b) {
             // The last entry's packed size lies 8 bytes before its packed bytes (its CRC-32 between).
             SetupFileCursor cursor(b->data(), static_cast<uint32_t>(b->size()), at.firstEntry);
             // ASSERT in this lambda returns only from the lambda, leaving the archive undamaged,
             // which the load would then accept.
             SetupFileEntry entry;
             // All four entries are read so that entry ends up describing the last one.
             for (int i = 0; i < 4; ++i) ASSERT_TRUE(cursor.ReadEntry(&entry));
             const uint32_t size = entry.words[SetupFile::kPackedSize];
             // Since nothing follows the last entry, its packed bytes end at the archive's end,
             // and one more byte of size reaches past it.
             PutWord(b, static_cast<uint32_t>(entry.packed - b->data()) - 8, size + 1);
         },
         true, -2},
    };
    // Each case damages its own copy of the good archive, so no two kinds of damage ever meet in
    // one load.
    for (const auto& c : cases) {
        std::vector<uint8_t> damaged = good;
        c.damage(&damaged);
        const uint32_t crc = c.crcMatches ? Crc(damaged) : Crc(good);
        EXPECT_FALSE(Load(damaged, damaged.size(), crc)) << c.what;
        ExpectCorrupted(c.code, c.what);
        // The first load of the test succeeded, so finding no string list after a -1 refusal shows
        // that the refused load left none behind.
        if (c.code == -1) {
            EXPECT_FALSE(SetupRessourcePeer::HasStrings(m_archive)) << c.what;
        }
    }
}

// NameFault gives nullptr for an acceptable name and its fault text otherwise. "...", "..a" and
// "a.." are not exactly "." or "..", and "1:x" and "ab:c" pass because only one letter and a colon
// at the very start count as a drive.
TEST(SetupFileNames, OnlyNamesThatStayInsideTheirFolderAndFitOnDiskPass) {
    const std::string inside[] = {"a",
                                  "readme.txt",
                                  "bin\\run.sh",
                                  "bin/run.sh",
                                  "data\\maps\\sea.map",
                                  "...",
                                  "..a",
                                  "a..",
                                  ".hidden",
                                  "a\\.b",
                                  "1:x",
                                  "ab:c",
                                  "gr\xFCn \xA0~.map",
                                  std::string(254, 'n'),
                                  "d\\" + std::string(127, '\xFC') + "a",  // 255 bytes on disk
                                  "\x80\x8A\x9F\xFF",
                                  "rivareda.png"};
    // Names that reach the longest allowed: 254 characters in total, and 127 two-byte characters
    // plus "a", which make 255 UTF-8 bytes in one component.
    for (const std::string& name : inside)
        EXPECT_EQ(nullptr, SetupFile::NameFault(name.c_str())) << name;
    const struct {
        std::string name;
        const char* fault;
    } outside[] = {
        {"", "is empty"},
        {"\\escaped.t", "is absolute"},
        {"/tmp/escaped.t", "is absolute"},
        {"C:escaped.t", "starts with a drive letter"},
        {"z:\\escaped.t", "starts with a drive letter"},
        {"..", "has a '.' or '..' component"},
        {".", "has a '.' or '..' component"},
        {"..\\..\\..\\escaped.t", "has a '.' or '..' component"},
        {"data\\..\\..\\escaped.t", "has a '.' or '..' component"},
        {"data/../../escaped.t", "has a '.' or '..' component"},
        {"data\\.\\maps", "has a '.' or '..' component"},
        {"data\\..", "has a '.' or '..' component"},
        {"data\\\\maps", "has an empty component"},
        {"data\\", "has an empty component"},
        {"line\nbreak", "holds a control character"},
        {"tab\there", "holds a control character"},
        {"bell\x07", "holds a control character"},
        {"del\x7F", "holds a control character"},
        {"undefined\x81", "holds a control character"},
        {"d\\\x8D", "holds a control character"},
        {"\x8F.t", "holds a control character"},
        {"a\x90z", "holds a control character"},
        {"\x9D", "holds a control character"},
        {std::string(255, 'n'), "is longer than 254 characters"},
        {"d\\" + std::string(128, '\xFC'), "has a component longer than 255 bytes in UTF-8"},
        {std::string(86, '\x80') + "\\a", "has a component longer than 255 bytes in UTF-8"},
    };
    // The last two entries overrun a component, not the whole name. 128 × 2 = 256 bytes, and 86
    // three-byte characters make 258 bytes, while the whole names stay well under 254 characters.
    for (const auto& c : outside)
        EXPECT_STREQ(c.fault, SetupFile::NameFault(c.name.c_str())) << c.name;
}

// A component is measured as the platform writes it: of every byte above ASCII, as many as fill
// 255 bytes of UTF-8 pass, one more does not.
TEST(SetupFileNames, ComponentsAreMeasuredInTheirUtf8Form) {
    // Windows-1252 0x80..0x9F are U+0152..U+2122 (3 bytes of UTF-8) but for these, which lie
    // below U+0800 (2 bytes): ƒ ˆ Š Œ Ž ˜ š œ ž Ÿ. 0xA0..0xFF are U+00A0..U+00FF (2 bytes).
    const std::string twoBytesBelowA0 = "\x83\x88\x8A\x8C\x8E\x98\x9A\x9C\x9E\x9F";
    // Bytes the check refuses alone are skipped. For every other byte, fit copies pass and fit + 1
    // fail; 0xFC takes 2 bytes, so 127 copies (254) pass and 128 (256) fail, and 0x80 takes 3, so
    // 85 pass and 86 (258) fail.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        if (SetupFile::NameFault(one.c_str()) != nullptr) continue;  // the undefined bytes
        const size_t utf8Bytes =
            byte >= 0xA0 || twoBytesBelowA0.find(one) != std::string::npos ? 2 : 3;
        const size_t fit = SetupFile::kMaxComponentBytes / utf8Bytes;
        EXPECT_EQ(nullptr, SetupFile::NameFault(std::string(fit, one[0]).c_str())) << byte;
        EXPECT_STREQ("has a component longer than 255 bytes in UTF-8",
                     SetupFile::NameFault(std::string(fit + 1, one[0]).c_str()))
            << byte;
    }
}

// A link is written as its launcher, "<name>.desktop", which must fit in 255 bytes (the temporary
// it is written through is shortened to fit).
TEST(SetupFileNames, LinksAreMeasuredAsTheLauncherTheyAreWrittenAs) {
    // The link kind adds the launcher-length check on top of the checks every name gets.
    const auto linkFault = [](const std::string& name) {
        return SetupFile::NameFault(name.c_str(), SetupFile::NameKind::kLink);
    };
    const char* tooLong = "is longer than 255 bytes in UTF-8 as a launcher file";
    const struct {
        std::string name;
        const char* fault;
    } cases[] = {
        // Written as "<name>.desktop": 247 + 8 = 255.
        {std::string(247, 'l') + ".lnk", nullptr},
        {std::string(248, 'l') + ".lnk", tooLong},  // fits as stored
        {std::string(248, 'l') + ".LNK", tooLong},  // the ending in any case
        {std::string(247, 'l'), nullptr},           // no ending: ".desktop" appended
        {std::string(248, 'l'), tooLong},
        {"Sub\\" + std::string(246, 'l') + ".lnk", nullptr},  // 254 as stored
        {std::string(123, '\xFC') + "l.lnk", nullptr},        // 247 bytes of UTF-8
        {std::string(124, '\xFC') + ".lnk", tooLong},
        {"../x.lnk", "has a '.' or '..' component"},
    };
    // Worked sizes: "Sub\" + 246 + ".lnk" is 254 bytes as stored, and its last component becomes
    // 246 + 8 = 254. 123 × 2 + 1 = 247 bytes of UTF-8 give 255 as a launcher, while 124 × 2 = 248
    // give 256.
    for (const auto& c : cases) {
        EXPECT_STREQ(c.fault, linkFault(c.name)) << c.name;
    }
}

// The archive with the whole string from (its terminator included) replaced by to; the layout
// stays consistent, since nothing in the archive holds an offset.
std::vector<uint8_t> WithName(const std::vector<uint8_t>& archive, const std::string& from,
                              const std::string& to) {
    // Including the terminator makes only a whole stored string match, so "bin" does not hit
    // inside "bin\run.sh". Only the first match is changed; since the general strings come first,
    // "bin/run.sh" and "Tester.lnk" change as the desktop target and desktop link.
    const std::string whole(from.c_str(), from.size() + 1);
    std::vector<uint8_t> changed = archive;
    const auto at = std::search(changed.begin(), changed.end(), whole.begin(), whole.end());
    // A string that is not found is reported, and the archive is returned unchanged.
    EXPECT_NE(changed.end(), at) << from;
    if (at == changed.end()) return changed;
    // Only the text is removed; the terminator stays, and to is inserted before it.
    const auto next = changed.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
    changed.insert(next, to.begin(), to.end());
    return changed;
}

// Folder, file and link names are joined to folders the user chose: one that would lead out of
// its folder or could not be written there is refused at load time as a damaged archive, even
// when the CRC-32 matches.
TEST_F(SetupRessourceTest, NamesThatLeaveTheirFolderOrDoNotFitAreRefusedAtLoad) {
    const std::vector<uint8_t> good = Build();
    const struct {
        const char* what;
        const char* from;
        std::string to;
    } cases[] = {
        {"file climbing out", "data\\empty.dat", "..\\..\\..\\escaped.t"},
        {"file inside, then out", "data\\empty.dat", "data\\..\\..\\escaped.t"},
        {"absolute file", "bin\\run.sh", "/tmp/escaped.t"},
        {"file on a drive", "data\\maps\\sea.map", "C:\\escaped.t"},
        {"file with a control character", "bin\\run.sh", "bin\\run\r.sh"},
        {"empty file name", "data\\maps\\sea.map", ""},
        {"folder climbing out", "data\\maps", "data\\.."},
        {"absolute folder", "bin", "\\bin"},
        {"folder with an empty component", "data\\maps", "data\\\\maps"},
        {"desktop link climbing out", "Tester.lnk", "..\\..\\escaped.lnk"},
        {"English group link climbing out", "Tester Configuration.lnk", "../escaped.lnk"},
        {"German group link absolute", "Tester Deinstallation.lnk", "/tmp/escaped.lnk"},
        {"file name too long", "data\\empty.dat", "data\\" + std::string(250, 'e')},
        {"folder component too long on disk", "data\\maps", "data\\" + std::string(128, '\xE4')},
        {"file with an undefined byte", "bin\\run.sh", "bin\\run\x9D.sh"},
        {"desktop link with an undefined byte", "Tester.lnk", "Tester\x81.lnk"},
        // Fits as 252 bytes; written as 248 + ".desktop", 256 bytes.
        {"link too long as its launcher", "Tester Information.lnk", std::string(248, 'i') + ".lnk"},
        {"desktop target climbing out", "bin/run.sh", "../../../../usr/bin/xterm"},
        {"link target with an undefined byte", "bin/config.sh",
         "bin/con\x8D"
         "fig.sh"},
        {"link target with a newline", "readme.txt", "read\nme.txt"},
        {"absolute link target", "bin/uninstall.sh", "/usr/bin/xterm"},
    };
    // WithName changes the bytes, and Load computes the CRC of the changed archive, so each
    // refusal is the name check's own.
    for (const auto& c : cases) {
        EXPECT_FALSE(Load(WithName(good, c.from, c.to))) << c.what;
        ExpectCorrupted(-2, c.what);
    }
    // The same change to a harmless name loads: the refusal is the name's.
    EXPECT_TRUE(Load(WithName(good, "data\\empty.dat", "data\\..x.t")));
    EXPECT_TRUE(Load(WithName(good, "data\\empty.dat", "data\\" + std::string(249, 'e'))));
    EXPECT_TRUE(m_boxes.empty());
}

// Each prefix is loaded with its own CRC, so the checksum passes and the reader must notice the
// shortened structure itself. Size zero is included, and every cut must give code -2 with no read
// beyond the exact-size block.
TEST_F(SetupRessourceTest, EveryTruncationIsRefusedInsideItsBounds) {
    const std::vector<uint8_t> good = Build();
    for (size_t size = 0; size < good.size(); ++size) {
        const std::vector<uint8_t> prefix(good.begin(), good.begin() + size);
        EXPECT_FALSE(Load(good, size, Crc(prefix))) << size;
        ExpectCorrupted(-2, "cut at " + std::to_string(size));
    }
    // Bytes after the last entry are no damage.
    std::vector<uint8_t> longer = good;
    // Loaded with the CRC of the longer buffer, so the extra bytes are checked only as trailing
    // data.
    longer.insert(longer.end(), {1, 2, 3});
    EXPECT_TRUE(Load(longer));
    EXPECT_TRUE(m_boxes.empty());
}

// Loading twice into one object, releasing twice, and releasing an archive that was never loaded
// must all leave it consistent.
TEST_F(SetupRessourceTest, LoadsAgainAndReleasesOnce) {
    const std::vector<uint8_t> bytes = Build();
    ASSERT_TRUE(Load(bytes));
    ASSERT_TRUE(Load(bytes));  // the first load's list is freed, not leaked
    m_archive.Release();
    EXPECT_FALSE(SetupRessourcePeer::HasStrings(m_archive));
    m_archive.Release();
    SetupRessource empty{};
    empty.Release();
}

// An update archive proposes the folder of the earlier installation.
TEST_F(SetupRessourceTest, UpdateTakesTheRecordedFolderOrTheProgramsFolder) {
    // The update word is set before Build, so the packed header carries it.
    m_manifest.words[SetupFile::kUpdate] = 1;
    const std::vector<uint8_t> bytes = Build();
    const char kProductKey[] = "Software\\Tester";
    const char kVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
    const struct {
        const char* currentUser;  // InstallDir recorded for the current user (NULL: none)
        const char* allUsers;
        const char* expected;
    } cases[] = {
        {"/home/me/Games/Tester/", "/opt/Tester/", "/home/me/Games/Tester/"},
        {nullptr, "/opt/Tester/", "/opt/Tester/"},
        {nullptr, nullptr, "/srv/programs\\Tester"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh sandbox, so entries written for one case cannot reach the next.
        RegistrySandbox registry;
        ASSERT_TRUE(g_registry.CreateKey(HKEY_LOCAL_MACHINE, kVersionKey));
        ASSERT_TRUE(g_registry.SetString(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir",
                                         "/srv/programs"));
        const struct {
            HKEY root;
            const char* folder;
        } records[] = {{HKEY_CURRENT_USER, c.currentUser}, {HKEY_LOCAL_MACHINE, c.allUsers}};
        // A null folder writes no InstallDir at all, so the next source is what the lookup falls
        // back to.
        for (const auto& record : records) {
            if (record.folder == nullptr) continue;
            ASSERT_TRUE(g_registry.CreateKey(record.root, kProductKey));
            ASSERT_TRUE(
                g_registry.SetString(record.root, kProductKey, "InstallDir", record.folder));
        }
        // The current user's entry wins over the machine's. With neither, the folder is
        // ProgramFilesDir joined to the archive's "\Tester", giving "/srv/programs\Tester".
        ASSERT_TRUE(Load(bytes)) << c.expected;
        EXPECT_EQ(1u, m_archive.IsUpdate());
        EXPECT_STREQ(c.expected, m_archive.GetString(SetupFile::kInstallFolder));
        EXPECT_STREQ(
            "", m_archive.GetString(SetupFile::kStartMenuGroup));  // no start-menu group by default
        // The product name is still taken from the archive, even though the install folder was
        // taken from the registry.
        EXPECT_STREQ("Tester", m_archive.GetString(SetupFile::kProductName));
    }
    EXPECT_TRUE(m_boxes.empty());
}

// The archive the build made from its manifest, linked into this test as a resource.
TEST_F(SetupRessourceTest, EmbeddedArchiveLoadsFromTheResources) {
    SetupManifest manifest;
    std::string error;
    ASSERT_TRUE(ReadSetupManifest(RIV_SETUP_MANIFEST_PATH, &manifest, &error)) << error;
    const std::string log = m_temp / "_debug.log";
    // The log is opened into a temporary file so that Init's messages can be searched. It is
    // reopened right after Init, before any assertion can end the test.
    g_log.Open(2, -1, log.c_str(), true, 100000);
    const bool loaded = m_archive.Init();
    const std::string text = ReadFileBytes(log);
    g_log.Open(-1, -1, log.c_str(), false, 100000);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_NE(std::string::npos, text.find("initializing ressource data")) << text;
    // Init must log the title and the version and build words of the manifest the build used.
    const std::string found = "found installation for '" + manifest.title + "' V " +
                              std::to_string(manifest.words[SetupFile::kVersion]) + "/" +
                              std::to_string(manifest.words[SetupFile::kBuild]);
    EXPECT_NE(std::string::npos, text.find(found)) << text;
    EXPECT_EQ(manifest.title, m_archive.GetString(SetupFile::kTitle));
    std::vector<uint32_t> words(std::begin(manifest.words), std::end(manifest.words));
    EXPECT_EQ(words, SetupRessourcePeer::Words(m_archive));
    // An update archive takes its install folder from the registry, as the update test shows, so
    // the general strings are compared only when the update word is 0.
    if (manifest.words[SetupFile::kUpdate] == 0) {
        for (uint32_t i = SetupFile::kInstallFolder; i <= SetupFile::kDesktopTarget; ++i)
            EXPECT_EQ(manifest.general[i - 1], m_archive.GetString(i)) << i;
    }
    // SetUp chose language 0, so the first language's shortcuts are the ones expected.
    for (uint32_t i = 0; i < SetupFile::kShortcutStringCount; ++i)
        EXPECT_EQ(manifest.shortcuts[0][i], m_archive.GetLanguageString(i));
    EXPECT_EQ(manifest.terms[0].size(), m_archive.GetTermsLineCount());
}

}  // namespace
