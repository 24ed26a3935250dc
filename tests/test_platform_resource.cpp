/*
 * Tests the resource calls FindResourceA, LoadResource, LockResource and SizeofResource against
 * the program's table of linked resources, whose bytes must match fixture files below the test
 * data folder. A lookup goes from name and type to a handle, then through LoadResource and
 * LockResource to a pointer into the resource's bytes. Failed lookups must return null and set the
 * matching last-error code. Handles that are not table entries must be refused with
 * ERROR_INVALID_HANDLE.
 */
#include "platform/w_resource.h"

#include <gtest/gtest.h>

#include <string>

#include "file_bytes.h"

namespace {

// Fixtures lie in the resource folder below the test data directory that RIV_TEST_DATA names.
std::string ReadFixture(const std::string& name) {
    return ReadFileBytes(std::string(RIV_TEST_DATA) + "/resource/" + name);
}

// The bytes of a resource found through the four calls, as the installer loads its archive.
TEST(PlatformResource, LinkedResourcesHoldTheirFilesBytes) {
    const struct {
        const char* type;
        const char* name;
        const char* file;
    } cases[] = {
        {"TEXT", "GREETING", "greeting.txt"},
        {"text", "Greeting", "greeting.txt"},  // names and types ignore case
        {"BIN", "ALLBYTES", "allbytes.bin"},
        {"BIN", "EMPTY", "empty.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.name);
        HRSRC resource = FindResourceA(nullptr, c.name, c.type);
        ASSERT_NE(nullptr, resource);
        HGLOBAL loaded = LoadResource(nullptr, resource);
        ASSERT_NE(nullptr, loaded);
        const void* data = LockResource(loaded);
        ASSERT_NE(nullptr, data);
        const std::string expected = ReadFixture(c.file);
        // The size is checked before the compare, so the string built next reads no further than
        // the resource holds; the empty case passes with size 0 but still needs a non-null
        // pointer.
        ASSERT_EQ(expected.size(), SizeofResource(nullptr, resource));
        EXPECT_EQ(expected, std::string(static_cast<const char*>(data), expected.size()));
        // Mapped in place: every load hands out the same bytes.
        EXPECT_EQ(data,
                  LockResource(LoadResource(nullptr, FindResourceA(nullptr, c.name, c.type))));
    }
    // Checks the fixture's own length, so a truncated allbytes.bin cannot pass its case unnoticed.
    EXPECT_EQ(256u, ReadFixture("allbytes.bin").size());
}

TEST(PlatformResource, FailedLookupsSetTheirErrorCodes) {
    // A stack variable's address stands for a module handle that is not this program's, which must
    // fail with ERROR_RESOURCE_DATA_NOT_FOUND.
    int module = 0;
    const struct {
        HMODULE module;
        const char* name;
        const char* type;
        DWORD error;
    } cases[] = {
        {nullptr, "GREETING", "ICON", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {nullptr, "MISSING", "BIN", ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, "GREETING", "BIN",
         ERROR_RESOURCE_NAME_NOT_FOUND},  // the name lives under another type
        {nullptr, "GREETINGS", "TEXT", ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, "", "TEXT", ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, nullptr, "TEXT", ERROR_INVALID_PARAMETER},
        {nullptr, "GREETING", nullptr, ERROR_INVALID_PARAMETER},
        {reinterpret_cast<HMODULE>(&module), "GREETING", "TEXT", ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // The error is cleared first, so each case's code comes from its own failed call and not
        // from an earlier one.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(nullptr, FindResourceA(c.module, c.name, c.type)) << (c.name ? c.name : "NULL");
        EXPECT_EQ(c.error, GetLastError()) << (c.name ? c.name : "NULL");
    }
}

TEST(PlatformResource, HandlesNotFromTheTableAreRefused) {
    // This entry has the same type and name as a real one but another address, so handles must be
    // matched by identity with the table, not by content.
    ResourceEntry stranger = {"TEXT", "GREETING", nullptr, nullptr};
    HRSRC bad = reinterpret_cast<HRSRC>(&stranger);
    for (HRSRC resource : {bad, static_cast<HRSRC>(nullptr)}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(nullptr, LoadResource(nullptr, resource));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(0u, SizeofResource(nullptr, resource));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(nullptr, LockResource(resource));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    }
}

}  // namespace
