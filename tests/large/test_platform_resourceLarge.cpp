#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_bytes.h"
#include "platform/w_resource.h"

namespace {

struct Found {
    const char* bytes;
    DWORD size;
};

Found FindBytes(const char* name, const char* type) {
    HRSRC resource = FindResourceA(nullptr, name, type);
    HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
    if (loaded == nullptr) return {nullptr, 0};
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, resource)};
}

// A resource past 2 GiB, as large as a setup archive can be, links; it and the one behind it read
// back whole.
TEST(PlatformResourceLarge, ResourcePastTwoGiBReadsBack) {
    const Found huge = FindBytes("HUGE", "BIN");
    ASSERT_NE(nullptr, huge.bytes);
    ASSERT_EQ(RIV_LARGE_RESOURCE_SIZE, huge.size);
    EXPECT_EQ(0, std::memcmp(huge.bytes, "RIV-HEAD", 8));
    EXPECT_EQ(0, std::memcmp(huge.bytes + huge.size - 8, "RIV-TAIL", 8));
    EXPECT_EQ(0, huge.bytes[0x80000000u]);  // the hole, past 2 GiB

    const Found greeting = FindBytes("GREETING", "TEXT");
    ASSERT_NE(nullptr, greeting.bytes);
    EXPECT_EQ(ReadFileBytes(std::string(RIV_TEST_DATA) + "/resource/greeting.txt"),
              std::string(greeting.bytes, greeting.size));
}

}  // namespace
