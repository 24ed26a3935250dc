/*
 * Tests StringList::ReadPackedFile on files written by the packer, where NUL bytes separate the
 * entries in the unpacked body. The fixture routes message boxes to a recorder, so error reports
 * can be checked instead of shown. It also puts one entry in the list first, so every test sees
 * that reading appends. A pin built with EncodeInt from the packed file's CRC must match. A broken
 * or missing file returns -1 and leaves the list as it was.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/s_bits.h"
#include "dynList/s_stringList.h"
#include "packer/s_packerUI.h"
#include "platform/win32.h"
#include "temp_folder.h"

namespace {

// Texts of the message boxes shown, in order; shared by every test, so SetUp and each case clear
// it first.
std::vector<std::string> g_boxTexts;

// Records the text instead of showing a box and answers IDOK as if the user confirmed.
int RecordBox(HWND, const char* text, const char*, UINT) {
    g_boxTexts.push_back(text);
    return IDOK;
}

class ReadPackedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_boxTexts.clear();
        // The previous handler is kept so TearDown can put it back after the test.
        m_previousBox = SetMessageBoxHandler(RecordBox);
        m_list.Add("before");
    }
    void TearDown() override { SetMessageBoxHandler(m_previousBox); }

    // A packed file whose unpacked body is body.
    std::string PackedFile(const std::string& body) {
        std::string path = m_dir / "strings.pck";
        // EXPECT rather than ASSERT: a failed pack is reported but the path is still returned, and
        // the read that follows then fails as well.
        EXPECT_EQ(PackerUI::kOk,
                  g_packer.PackBufferToFile(reinterpret_cast<const uint8_t*>(body.data()),
                                            static_cast<uint32_t>(body.size()), path.c_str()));
        return path;
    }

    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (StringList::Node* node = m_list.GetFirst(); node != nullptr; node = node->GetNext())
            texts.push_back(node->GetData()->text);
        return texts;
    }

    TempFolder m_dir;
    MessageBoxHandler m_previousBox;
    StringList m_list{2, "strings"};
};

TEST_F(ReadPackedFileTest, StringsOfAFileWithTheRightPin) {
    // The explicit length keeps the NULs, and the NUL pair in the middle yields one empty entry.
    std::string path = PackedFile(std::string("ab\0\0cd", 6));
    // The pin is built from the file as written, so it matches.
    const uint32_t pin = EncodeInt(g_packer.FileCrc(path.c_str()));
    // The count covers the whole list: 1 prior entry + 3 read = 4.
    EXPECT_EQ(4, m_list.ReadPackedFile(path.c_str(), pin, true));
    EXPECT_EQ((std::vector<std::string>{"before", "ab", "", "cd"}), Texts());
    EXPECT_TRUE(g_boxTexts.empty());
}

// One entry per string: a final NUL adds no empty entry, a string longer than 1023
// characters keeps its first 1023. Pin 0 checks nothing.
TEST_F(ReadPackedFileTest, StringEndsAndLongStrings) {
    std::string path = PackedFile(std::string(2000, 'x') + '\0' + "last" + '\0');
    EXPECT_EQ(3, m_list.ReadPackedFile(path.c_str(), 0, true));
    EXPECT_EQ((std::vector<std::string>{"before", std::string(1023, 'x'), "last"}), Texts());
}

// A broken file adds nothing and gives -1, with the report only when asked for.
TEST_F(ReadPackedFileTest, BrokenFiles) {
    std::string packed = PackedFile(std::string("ab\0cd", 5));
    const uint32_t rightPin = EncodeInt(g_packer.FileCrc(packed.c_str()));
    std::string notPacked = m_dir / "plain.txt";
    // Written as plain text, so the packer does not recognise its format.
    std::ofstream(notPacked) << "ab\ncd\n plain text, not a packed data file";
    struct Case {
        const char* name;
        std::string path;
        uint32_t pin;
        bool showError;
    };
    // Flipping one bit of the right pin makes it wrong, and the missing file is tried only
    // quietly.
    const Case cases[] = {
        {"wrong pin", packed, rightPin ^ 0x10, true},
        {"wrong pin, quiet", packed, rightPin ^ 0x10, false},
        {"wrong format", notPacked, 0, true},
        {"wrong format, quiet", notPacked, 0, false},
        {"missing file", m_dir / "missing.pck", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so that only this case's report is compared.
        g_boxTexts.clear();
        EXPECT_EQ(-1, m_list.ReadPackedFile(c.path.c_str(), c.pin, c.showError));
        EXPECT_EQ(std::vector<std::string>{"before"}, Texts());
        if (c.showError) {
            // Exactly one box per failure, naming the path.
            EXPECT_EQ(std::vector<std::string>{"A data file is broken: " + c.path +
                                               ". Please reinstall the software."},
                      g_boxTexts);
        } else {
            EXPECT_TRUE(g_boxTexts.empty());
        }
    }
}

}  // namespace
