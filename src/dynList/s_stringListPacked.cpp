// StringList::ReadPackedFile: adds the strings of a packed data file (PackerUI) whose
// unpacked body is a run of NUL-terminated strings; a last string without its NUL is taken
// too, and a string longer than 1023 characters keeps its first 1023 (one entry per string,
// so that positions in the list stay those of the file). encodedCrc, when not 0, pins the
// file: EncodeInt of the CRC-32 of the whole packed file. Returns the count afterwards; -1,
// with nothing added, for a broken file (checksum not as pinned, or not unpackable), which
// with showError is reported through Log::Error; 0 after an exception.
#include <cstring>

#include "common/s_bits.h"
#include "common/s_log.h"
#include "dynList/s_stringList.h"
#include "memsafe/s_tracked.h"
#include "packer/s_packerUI.h"

#define TRACE_UNIT "dynList/s_stringList"

int32_t StringList::ReadPackedFile(const char* path, uint32_t encodedCrc, bool showError) {
    TRACE_BEGIN
    g_log.Write(2, TRACE_UNIT, __LINE__, "reading strings from archive: %s", path);
    uint8_t* data = nullptr;
    uint32_t length = 0;
    bool broken = encodedCrc != 0 && g_packer.FileCrc(path) != DecodeInt(encodedCrc);
    if (!broken) broken = g_packer.UnpackFileToBuffer(path, &data, &length) != PackerUI::kOk;
    if (broken) {
        if (showError) {
            g_log.Error(false, TRACE_UNIT, __LINE__,
                        "A data file is broken: %s. Please reinstall the software.", path);
        }
        return -1;
    }
    char piece[StringEntry::kTextSize];
    for (uint32_t start = 0; start < length;) {
        const uint8_t* end = static_cast<const uint8_t*>(memchr(data + start, 0, length - start));
        uint32_t stop = end != nullptr ? static_cast<uint32_t>(end - data) : length;
        uint32_t kept = stop - start < sizeof piece - 1 ? stop - start : sizeof piece - 1;
        memcpy(piece, data + start, kept);
        piece[kept] = '\0';
        Add(piece);
        start = stop + 1;
    }
    DeleteTrackedArray(data, TRACE_UNIT, __LINE__);
    return static_cast<int32_t>(GetCount());
    TRACE_END(0)
}
