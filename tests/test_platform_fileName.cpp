// Names measured as the disk holds them: UTF-8 bytes, not the program's characters.
#include "platform/ext_fileName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileNameTest, EachNameFitsInItsBytesOnTheDisk) {
    const std::string longest(255, 'x');
    const std::string umlauts(127, '\xFC');  // Windows-1252: two bytes each in UTF-8
    const struct {
        std::string path;
        bool fits;
    } cases[] = {
        {"/a/" + longest, true},
        {"/a/" + longest + "x", false},
        {longest + "/" + longest + "\\" + longest, true},
        {"\\" + longest + "x\\b", false},
        {"/" + umlauts + "a", true},                 // 255 bytes
        {"/" + umlauts + "\xFC", false},             // 256 bytes from 128 characters
        {"/\x80/" + std::string(85, '\x80'), true},  // the euro sign: three bytes
        {"/" + std::string(86, '\x80'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fits, NamesFitOnDisk(c.path.c_str())) << c.path.size() << " " << c.fits;
    EXPECT_FALSE(NamesFitOnDisk(nullptr));
}

}  // namespace
