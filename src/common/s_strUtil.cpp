/*
 * Implements g_strUtil's helpers for NUL-terminated char buffers: copying, appending, inserting
 * and cutting within a stated capacity, searching and comparing, and single-byte case mapping. The
 * case mapping covers ASCII plus the three capitals named kUpperAE, kUpperOE and kUpperUE and
 * their small forms. The file also formats numbers, versions and durations and shifts bytes
 * reversibly. NULL is mostly treated as empty text through Length and IsEmpty. Format,
 * FormatInt64, FormatVersion and ScrambleByPosition return the one m_scratch buffer, and
 * FormatInt64To and FormatDuration pass through FormatInt64, so each result lasts only until the
 * next of these calls.
 */
#include "common/s_strUtil.h"

#include "common/s_file.h"
#include "platform/crt.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

StrUtil g_strUtil;

namespace {

// Each small form lies exactly 0x20 above its capital, which ToUpper and ToLower rely on.
const unsigned char kUpperAE = 0xC4, kUpperOE = 0xD6, kUpperUE = 0xDC;
const unsigned char kLowerAE = 0xE4, kLowerOE = 0xF6, kLowerUE = 0xFC;
const unsigned char kSharpS = 0xDF, kSection = 0xA7;

bool IsEmpty(const char* s) {
    return s == nullptr || s[0] == '\0';
}

// Characters CopyN takes: count (0 or beyond the text: the text and its terminator), cut to
// the capacity less one.
uint32_t CopyLength(uint32_t size, const char* src, uint32_t count) {
    // size must be at least 1, and both callers return earlier on 0. Example: size 8 with "hello"
    // and count 0 gives 6 (text plus terminator); "hello world" is cut to 7.
    uint32_t full = static_cast<uint32_t>(strlen(src)) + 1;
    uint32_t n = (count == 0 || count > full) ? full : count;
    return n < size - 1 ? n : size - 1;
}

}  // namespace

// ---- length, copying and editing ----

int32_t StrUtil::Length(const char* s) const {
    return s == nullptr ? 0 : static_cast<int32_t>(strlen(s));
}

void StrUtil::Copy(char* dst, uint32_t size, const char* src, uint32_t count) {
    if (dst == nullptr || size == 0) return;
    uint32_t n = 0;
    if (src != nullptr) {
        n = CopyLength(size, src, count);
        memmove(dst, src, n);  // before clearing, so an overlapping source survives
    }
    // Zero-fills the whole rest of dst, and n is at most size-1, so the result is always
    // terminated. A NULL src leaves all zeros; "hello" with count 3 gives "hel".
    memset(dst + n, 0, size - n);
}

void StrUtil::CopyN(char* dst, uint32_t size, const char* src, uint32_t count) {
    if (dst == nullptr || src == nullptr || size == 0) return;
    uint32_t n = CopyLength(size, src, count);
    // Only the first n bytes of dst are written: the text up to its terminator, then zeros up to
    // n. Bytes beyond n keep their old values.
    uint32_t taken = static_cast<uint32_t>(strnlen(src, n));
    memmove(dst, src, taken);
    memset(dst + taken, 0, n - taken);
}

void StrUtil::Append(char* dst, uint32_t size, const char* src) {
    if (dst == nullptr || src == nullptr || size == 0) return;
    size_t used = strnlen(dst, size);
    if (used >= size) return;  // no terminator within the buffer: leave it alone
    // The room excludes the terminator, and src is cut silently: size 8, "abc" and "defgh" give
    // "abcdefg".
    size_t room = size - 1 - used;
    size_t n = strnlen(src, room);
    memmove(dst + used, src, n);
    dst[used + n] = '\0';
}

void StrUtil::AppendChar(char* s, uint32_t size, char ch) {
    if (s == nullptr || size == 0) return;
    size_t len = strnlen(s, size);
    // Needs room for the character and a new terminator: with size 8, a length of 6 grows to 7,
    // and a length of 7 is left unchanged.
    if (len + 1 >= size) return;
    s[len] = ch;
    s[len + 1] = '\0';
}

void StrUtil::AppendSeparator(char* path, char sep) {
    if (IsEmpty(path)) return;
    char lastChar = path[strlen(path) - 1];
    if (lastChar == '/' || lastChar == '\\') return;
    if (sep == 0) sep = strchr(path, '/') != nullptr ? '/' : '\\';
    // path must have room for File::kPathSize bytes, the capacity assumed here.
    AppendChar(path, File::kPathSize, sep);
}

void StrUtil::Insert(char* dst, uint32_t size, const char* src, uint32_t pos) {
    if (dst == nullptr || size == 0 || IsEmpty(src)) return;
    size_t len = strnlen(dst, size);
    // pos equal to the length appends; a pos beyond it changes nothing.
    if (len >= size || pos > len) return;
    size_t limit = size - 1;
    size_t srcLen = strnlen(src, limit - pos);
    size_t tail = len - pos;
    // The old tail is cut first, and the inserted text only when it alone overflows. Example: size
    // 8, "abcde" and "XYZ" at 2 give tail 2 and "abXYZcd", losing 'e'.
    if (pos + srcLen + tail > limit) tail = limit - pos - srcLen;
    memmove(dst + pos + srcLen, dst + pos, tail);
    memcpy(dst + pos, src, srcLen);
    dst[pos + srcLen + tail] = '\0';
}

void StrUtil::Delete(char* s, uint32_t pos, uint32_t count) {
    uint32_t len = static_cast<uint32_t>(Length(s));
    if (len == 0 || count == 0 || pos >= len) return;
    if (count > len - pos) count = len - pos;
    // The +1 moves the terminator along with the kept tail.
    memmove(s + pos, s + pos + count, len - pos - count + 1);
}

bool StrUtil::Mid(const char* src, char* dst, uint32_t size, uint32_t pos, uint32_t count) {
    uint32_t len = static_cast<uint32_t>(Length(src));
    if (len == 0 || dst == nullptr || size == 0 || pos >= len) return false;
    // A count of 0 copies nothing and returns false; the output is cut to size-1.
    uint32_t n = count < len - pos ? count : len - pos;
    if (n == 0) return false;
    if (n > size - 1) n = size - 1;
    memmove(dst, src + pos, n);
    dst[n] = '\0';
    return true;
}

void StrUtil::Trim(char* s) {
    if (IsEmpty(s)) return;
    size_t len = strlen(s);
    while (len > 0 && s[len - 1] == ' ') --len;
    s[len] = '\0';
    size_t lead = strspn(s, " ");
    if (lead > 0) memmove(s, s + lead, len - lead + 1);
}

bool StrUtil::SplitAtChar(char* s, char* rest, uint32_t restSize, char ch, bool last) {
    if (IsEmpty(s) || rest == nullptr) return false;
    // rest is cleared first, so a failed split leaves it empty.
    if (restSize > 0) rest[0] = '\0';
    int32_t pos = FindChar(s, ch, last);
    if (pos < 0) return false;
    return SplitAt(s, rest, restSize, pos);
}

bool StrUtil::SplitAt(char* s, char* rest, uint32_t restSize, int32_t pos) {
    if (rest == nullptr || pos < 0 || pos >= Length(s)) return false;
    if (restSize > 0) rest[0] = '\0';
    bool found = Mid(s, rest, restSize, static_cast<uint32_t>(pos) + 1, UINT32_MAX);
    // s is cut even when the separator was its last character, in which case Mid finds nothing and
    // the result is false. Example: "a=b=c" split at the last '=' leaves "a=b" and rest "c".
    s[pos] = '\0';
    return found;
}

// ---- comparing and searching ----

int32_t StrUtil::Compare(const char* a, const char* b, bool caseSensitive) {
    // Empty or NULL a gives -1 even when b is empty too, so two empty texts never compare equal.
    if (IsEmpty(a)) return -1;
    if (IsEmpty(b)) return 1;
    return caseSensitive ? strcmp(a, b) : _stricmp(a, b);
}

bool StrUtil::StartsWithNoCase(const char* s, const char* prefix) {
    int32_t prefixLen = Length(prefix);
    if (IsEmpty(s) || prefixLen == 0 || Length(s) < prefixLen) return false;
    return MatchesAt(s, prefix, prefixLen, false);
}

int32_t StrUtil::FindChar(const char* s, char ch, bool last) {
    return FindCharFrom(s, ch, 0, last);
}

int32_t StrUtil::FindCharFrom(const char* s, char ch, uint32_t start, bool last) {
    int32_t len = Length(s);
    int32_t found = -1;
    // i >= 0 catches a start beyond INT32_MAX, which turns negative in the cast.
    for (int32_t i = static_cast<int32_t>(start); i >= 0 && i < len; ++i) {
        if (s[i] != ch) continue;
        found = i;
        if (!last) break;
    }
    return found;
}

bool StrUtil::MatchesAt(const char* s, const char* sub, int32_t subLen, bool caseSensitive) const {
    for (int32_t i = 0; i < subLen; ++i) {
        // Reads subLen characters of s, so callers must check that s has that many.
        char a = caseSensitive ? s[i] : ToUpper(s[i]);
        char b = caseSensitive ? sub[i] : ToUpper(sub[i]);
        if (a != b) return false;
    }
    return true;
}

int32_t StrUtil::Find(const char* s, const char* sub, bool caseSensitive, int32_t pos) {
    int32_t len = Length(s);
    int32_t subLen = Length(sub);
    if (len == 0 || subLen == 0 || len < subLen) return -1;
    // With pos >= 0 only that position is tested; any negative pos searches from the start.
    if (pos >= 0) {
        bool fits = pos <= len - subLen;
        return fits && MatchesAt(s + pos, sub, subLen, caseSensitive) ? pos : -1;
    }
    for (int32_t p = 0; p <= len - subLen; ++p) {
        if (MatchesAt(s + p, sub, subLen, caseSensitive)) return p;
    }
    return -1;
}

int32_t StrUtil::Count(const char* s, const char* sub, bool caseSensitive) {
    if (IsEmpty(s) || IsEmpty(sub)) return -1;
    int32_t matches = 0;
    // Overlapping matches count: "aaa" occurs twice in "aaaa". Returns 0 when there is no match
    // and -1 for empty input.
    for (int32_t p = 0; p <= Length(s) - Length(sub); ++p) {
        if (Find(s, sub, caseSensitive, p) >= 0) ++matches;
    }
    return matches;
}

bool StrUtil::Replace(char* s, uint32_t size, const char* sub, const char* repl, bool caseSensitive,
                      int32_t pos) {
    // A given pos is used as is: the Length(sub) characters there are replaced without a match
    // test. Deleting before inserting frees room for repl.
    int32_t at = pos == -1 ? Find(s, sub, caseSensitive, -1) : pos;
    if (at < 0) return false;
    Delete(s, static_cast<uint32_t>(at), static_cast<uint32_t>(Length(sub)));
    Insert(s, size, repl, static_cast<uint32_t>(at));
    return true;
}

bool StrUtil::ReplaceChar(char* s, char from, char to) {
    // One pass rather than a search from the start after each change: the same result,
    // and no endless loop when from equals to.
    if (s == nullptr || from == '\0') return false;
    bool replaced = false;
    for (; *s != '\0'; ++s) {
        if (*s != from) continue;
        *s = to;
        replaced = true;
        // A '\0' written here ends the text, so the scan stops.
        if (to == '\0') break;
    }
    return replaced;
}

// ---- case and character classes ----

char StrUtil::ToUpper(char ch) const {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - ('a' - 'A'));
    // Only ASCII letters and the three named small forms change; kSharpS has no capital here.
    if (c == kLowerAE || c == kLowerOE || c == kLowerUE) return static_cast<char>(c - 0x20);
    return ch;
}

char StrUtil::ToLower(char ch) const {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + ('a' - 'A'));
    if (c == kUpperAE || c == kUpperOE || c == kUpperUE) return static_cast<char>(c + 0x20);
    return ch;
}

int32_t StrUtil::ToUpperString(char* s) {
    int32_t len = Length(s);
    for (int32_t i = 0; i < len; ++i) s[i] = ToUpper(s[i]);
    return len;
}

int32_t StrUtil::ToLowerString(char* s) {
    int32_t len = Length(s);
    for (int32_t i = 0; i < len; ++i) s[i] = ToLower(s[i]);
    return len;
}

bool StrUtil::CapitalizeFirst(char* s) {
    if (IsEmpty(s)) return false;
    s[0] = ToUpper(s[0]);
    unsigned char c = static_cast<unsigned char>(s[0]);
    // The capital range runs on past 'Z' to ']': '[', '\\' and ']' count as capitals too.
    return (c >= 'A' && c <= ']') || c == kUpperAE || c == kUpperOE || c == kUpperUE;
}

bool StrUtil::IsTextChar(char ch) const {
    static const unsigned char kOthers[] = {
        '.',      ':',      ',',     ';',  '!',  '?',  kUpperAE, kUpperOE, kUpperUE, kLowerAE,
        kLowerOE, kLowerUE, kSharpS, 0xE1, 0xE0, 0xE2, 0xE9,     0xE8,     0xEA,     0xED,
        0xEC,     0xEE,     0xF3,    0xF2, 0xF4, 0xFA, 0xF9,     0xFB,     0xF1,
    };
    // Besides ASCII letters and digits, a byte counts as text only when it is listed in kOthers.
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return c != 0 && memchr(kOthers, c, sizeof kOthers) != nullptr;
}

bool StrUtil::IsForeignChar(char ch) const {
    // Blanks, '-' and every unlisted byte count as foreign; only kSection is exempt.
    return !IsTextChar(ch) && static_cast<unsigned char>(ch) != kSection;
}

// ---- numbers and formatting ----

int32_t StrUtil::ToInt(const char* s) {
    if (IsEmpty(s)) return 0;
    char kept[File::kPathSize];
    uint32_t n = 0;
    for (uint32_t i = 0; i < File::kPathSize - 1 && s[i] != '\0'; ++i) {
        // Keeps only digits and '-' from the first 255 characters: "1.234,5" becomes 12345,
        // "-12-3" parses as -12, and "abc" gives 0.
        if ((s[i] >= '0' && s[i] <= '9') || s[i] == '-') kept[n++] = s[i];
    }
    kept[n] = '\0';
    // The 32-bit runtime's atol clamps an overflow to the long range; do the same.
    long long v = strtoll(kept, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

char* StrUtil::Format(const char* format, ...) {
    // Formatted through a copy so that arguments may point at the previous result.
    char text[kScratchSize];
    text[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        // Output is cut to kScratchSize-1 characters; an encoding failure leaves the result empty.
        int written = vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (written < 0) text[0] = '\0';
    }
    memcpy(m_scratch, text, strlen(text) + 1);
    return m_scratch;
}

char* StrUtil::FormatInt64(int64_t v, bool groups, bool plus) {
    char digits[24];
    // Unsigned negation also covers INT64_MIN, giving 9223372036854775808.
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    int count = snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(magnitude));
    char* out = m_scratch;
    if (v < 0) *out++ = '-';
    if (v > 0 && plus) *out++ = '+';
    for (int i = 0; i < count; ++i) {
        // A dot goes before every digit that starts a group of three from the right: 1234567 gives
        // "1.234.567". Zero gets no sign.
        bool groupStarts = i > 0 && (count - i) % 3 == 0;
        if (groups && groupStarts) *out++ = '.';
        *out++ = digits[i];
    }
    *out = '\0';
    return m_scratch;
}

void StrUtil::FormatInt64To(char* dst, uint32_t size, int64_t v, bool groups, bool plus) {
    if (dst == nullptr) return;
    Copy(dst, size, FormatInt64(v, groups, plus));
}

char* StrUtil::FormatVersion(int32_t v) {
    // 1690 gives "1.690000", trimmed to "1.69"; 10000 gives "10.0".
    int len = snprintf(m_scratch, kScratchSize, "%f", v / 1000.0);
    // Trailing zeros go, but one digit stays after the point ("10.0", not "10.").
    while (len > 2 && m_scratch[len - 1] == '0' && m_scratch[len - 2] != '.')
        m_scratch[--len] = '\0';
    return m_scratch;
}

int32_t StrUtil::FormatDuration(char* dst, uint32_t size, int32_t minutes, bool unit) {
    if (dst == nullptr) return 0;
    static const char* const kUnits[] = {"%s d", "%s h", "%s m"};
    // More than 2880 minutes are shown as days, 60 to 2880 as hours, and anything less, negatives
    // included, as minutes. Integer division truncates: 2880 gives 48 h, and 2881 gives 2 d.
    int32_t kind = minutes > 2880 ? 0 : minutes >= 60 ? 1 : 2;
    int32_t value = kind == 0 ? minutes / 1440 : kind == 1 ? minutes / 60 : minutes;
    // The number sits in m_scratch, so dst must be a different buffer.
    snprintf(dst, size, unit ? kUnits[kind] : "%s", FormatInt64(value, false, false));
    return kind;
}

// ---- scramblers ----

int32_t StrUtil::ShiftAll(char* s, int delta) {
    int32_t len = Length(s);
    for (int32_t i = 0; i < len; ++i) {
        // Bytes wrap modulo 256. A byte that becomes 0 ends the text there and its index is
        // returned, so ShiftDown undoes ShiftUp only when no byte hit 0 (0xEE + 18 does).
        s[i] = static_cast<char>(static_cast<unsigned char>(s[i]) + delta);
        if (s[i] == '\0') return i;
    }
    return len;
}

int32_t StrUtil::ShiftUp(char* s) {
    return ShiftAll(s, 18);
}

int32_t StrUtil::ShiftDown(char* s) {
    return ShiftAll(s, -18);
}

char* StrUtil::ScrambleByPosition(const char* src) {
    memset(m_scratch, 0, kScratchSize);
    int32_t len = Length(src);
    if (len > static_cast<int32_t>(kScratchSize) - 1) len = kScratchSize - 1;
    for (int32_t i = 0; i < len; ++i) {
        // Each byte is raised by its distance to the end: "abc" becomes a+3, b+2, c+1. A byte that
        // wraps to 0 shortens the visible result.
        m_scratch[i] = static_cast<char>(static_cast<unsigned char>(src[i]) + (len - i));
    }
    return m_scratch;
}
