// String utility: bounded editing, searching, case mapping and number formatting on
// caller-owned, zero-terminated Windows-1252 buffers.
//
// Conventions for every operation:
// - A NULL text counts as empty. Capacities ("size") are in bytes including the terminator,
//   so a buffer of size n holds at most n - 1 characters; nothing is ever written past size.
// - Positions are 0-based; a search that finds nothing returns -1.
// - No operation reports an error or throws: bad input gives the neutral result stated
//   (no change, false, -1, 0 or an empty text) and capacity limits cut text silently.
// - The formatting operations return a pointer to the one shared 1024-byte scratch buffer;
//   each such call overwrites the previous result, so copy it before the next one.
//   Not re-entrant.
// - Source and destination texts must not overlap unless stated.
#ifndef COMMON_S_STRUTIL_H
#define COMMON_S_STRUTIL_H

#include <cstdint>

class StrUtil {
public:
    static constexpr uint32_t kScratchSize = 1024;

    // ---- length, copying and editing ----

    // Number of characters; 0 for NULL.
    int32_t Length(const char* s) const;

    // The standard bounded copy: zeroes all size bytes of dst, then copies the first count
    // characters of src (count 0: all), at most size - 1. Nothing when dst is NULL or size
    // is 0; a NULL src leaves dst empty. src may overlap dst.
    void Copy(char* dst, uint32_t size, const char* src, uint32_t count = 0);

    // strncpy-like: n := count (0 or more than Length(src) + 1: Length(src) + 1), cut to
    // size - 1; copies n characters, padding with NULs where src is shorter. Does NOT clear
    // dst and adds no terminator after n characters taken from a longer src.
    // Nothing when dst or src is NULL or size is 0.
    void CopyN(char* dst, uint32_t size, const char* src, uint32_t count = 0);

    // Appends src to dst, cut so that dst holds at most size - 1 characters.
    // Nothing when dst or src is NULL or size is 0, or when dst has no terminator within size.
    void Append(char* dst, uint32_t size, const char* src);

    // Appends ch only when s is not NULL and holds fewer than size - 1 characters.
    void AppendChar(char* s, uint32_t size, char ch);

    // Appends a path separator to a path buffer (File::kPathSize bytes) unless the path is
    // empty or already ends with '/' or '\\'. sep 0 picks '/' when the path already holds a
    // '/', else '\\'.
    void AppendSeparator(char* path, char sep);

    // Inserts src before position pos; the result is cut to size - 1 characters.
    // Nothing when dst is NULL, size is 0, src is empty or pos > Length(dst).
    void Insert(char* dst, uint32_t size, const char* src, uint32_t pos);

    // Removes count characters from pos (count cut to what is there).
    // Nothing when s is empty, count is 0 or pos >= Length(s).
    void Delete(char* s, uint32_t pos, uint32_t count);

    // dst := count characters of src from pos (cut to what is there and to size - 1), true.
    // false with dst untouched when src is empty, dst is NULL, size is 0, pos >= Length(src)
    // or nothing follows pos.
    bool Mid(const char* src, char* dst, uint32_t size, uint32_t pos, uint32_t count);

    // Removes blanks (' ' only) at both ends.
    void Trim(char* s);

    // Splits s at the first (last false) or last (last true) ch: s keeps the text before it,
    // rest (capacity restSize) receives the text after it. true only when ch occurs and at
    // least one character follows it. s empty or rest NULL: false, rest untouched; otherwise
    // rest starts empty and s stays unchanged when ch does not occur.
    bool SplitAtChar(char* s, char* rest, uint32_t restSize, char ch, bool last);

    // rest (capacity restSize) := the text after pos, s cut before pos (the character at pos
    // is dropped). false when rest is NULL or pos is outside s (nothing changes), and when
    // nothing follows pos (s is cut all the same).
    bool SplitAt(char* s, char* rest, uint32_t restSize, int32_t pos);

    // ---- comparing and searching ----

    // -1 when a is empty (also when both are), 1 when only b is empty; otherwise negative,
    // 0 or positive as strcmp, or, without case, as _stricmp (folds ASCII letters only).
    int32_t Compare(const char* a, const char* b, bool caseSensitive = false);

    // true when s starts with prefix, compared after ToUpper; false when either is empty.
    bool StartsWithNoCase(const char* s, const char* prefix);

    // Position of the first (last false) or last (last true) ch in s; -1 when none.
    int32_t FindChar(const char* s, char ch, bool last = false);

    // As FindChar, among positions >= start only.
    int32_t FindCharFrom(const char* s, char ch, uint32_t start, bool last = false);

    // pos < 0: the first position where sub matches s; pos >= 0: pos when sub matches there.
    // -1 when either text is empty, s is shorter than sub, or there is no match.
    // Without case, characters are compared after ToUpper.
    int32_t Find(const char* s, const char* sub, bool caseSensitive, int32_t pos);

    // Number of (overlapping) matches of sub in s; -1 when either text is empty.
    int32_t Count(const char* s, const char* sub, bool caseSensitive);

    // At pos, or when pos is -1 at the first match of sub: deletes Length(sub) characters
    // (unchecked when pos is given) and inserts repl (NULL: nothing); the result is cut to
    // size - 1. false when pos < 0 and no match is found.
    bool Replace(char* s, uint32_t size, const char* sub, const char* repl, bool caseSensitive,
                 int32_t pos);

    // Replaces every from by to; true when s held at least one from. from 0 finds nothing.
    bool ReplaceChar(char* s, char from, char to);

    // ---- case and character classes (Windows-1252; umlauts Ä Ö Ü ä ö ü are mapped) ----

    // a-z to A-Z, ä ö ü to Ä Ö Ü; every other byte unchanged.
    char ToUpper(char ch) const;
    // A-Z to a-z, Ä Ö Ü to ä ö ü; every other byte unchanged.
    char ToLower(char ch) const;
    // Maps s in place; returns its length (0 for NULL).
    int32_t ToUpperString(char* s);
    int32_t ToLowerString(char* s);

    // Upper-cases the first character; true when it then lies in 'A'..']' (A-Z and [ \ ])
    // or is Ä, Ö or Ü. false for an empty s.
    bool CapitalizeFirst(char* s);

    // true for 0-9, A-Z, a-z, the umlauts, ß, . : , ; ! ? and the accented letters
    // á à â é è ê í ì î ó ò ô ú ù û ñ.
    bool IsTextChar(char ch) const;
    // true for every character that is neither a text character nor §.
    bool IsForeignChar(char ch) const;

    // ---- numbers and formatting ----

    // Drops every character of (the first 255 of) s that is neither a digit nor '-', then
    // converts the leading sign and digits; 0 for an empty s or no number, clamped to the
    // 32-bit range on overflow.
    int32_t ToInt(const char* s);

    // printf into scratch; output longer than 1023 characters is cut there. The arguments
    // may point into scratch (a previous result). A NULL format gives an empty text.
    char* Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // v in decimal into scratch; groups puts '.' between groups of three digits
    // (1234567 -> "1.234.567"), plus puts '+' before a value > 0. At most 26 characters.
    char* FormatInt64(int64_t v, bool groups, bool plus);

    // FormatInt64 copied into dst (capacity size; 27 bytes hold every result).
    // Nothing when dst is NULL. Overwrites scratch.
    void FormatInt64To(char* dst, uint32_t size, int64_t v, bool groups, bool plus);

    // v / 1000 as a decimal text without trailing zeros, keeping one decimal:
    // 1690 -> "1.69", 1000 -> "1.0", 1 -> "0.001". Into scratch.
    char* FormatVersion(int32_t v);

    // Rough duration into dst (capacity size; 14 bytes hold every result), with the unit
    // " d", " h" or " m" when unit is true. Returns 0 for days (more than 2880 minutes),
    // 1 for hours (60 to 2880), 2 for minutes (below 60, negative included).
    // dst NULL: 0, nothing written. Overwrites scratch.
    int32_t FormatDuration(char* dst, uint32_t size, int32_t minutes, bool unit);

    // ---- scramblers ----

    // Adds (ShiftUp) or subtracts (ShiftDown) 18 to every byte in place, modulo 256; a byte
    // that becomes 0 ends the text there. Returns the length afterwards (0 for NULL).
    int32_t ShiftUp(char* s);
    int32_t ShiftDown(char* s);

    // scratch[i] := src[i] + (L - i) modulo 256 for a text of length L (texts longer than
    // 1023 characters are cut to 1023 first); the rest of scratch is zeroed.
    char* ScrambleByPosition(const char* src);

private:
    int32_t ShiftAll(char* s, int delta);
    bool MatchesAt(const char* s, const char* sub, int32_t subLen, bool caseSensitive) const;

    char m_scratch[kScratchSize] = {};
};

extern StrUtil g_strUtil;

#endif
