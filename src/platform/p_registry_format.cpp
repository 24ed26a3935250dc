// The registry store's text format: a tree to the file's text and back.
#include <cstdio>
#include <cstdlib>

#include "platform/p_registry_shared.h"
#include "platform/w_registry.h"

namespace RegistryStore {

namespace {

// The exact first line of every store file. Serialize writes it first, and Parse rejects text
// whose first line differs from it after a trailing carriage return is removed.
const char kMagic[] = "RIV-REGISTRY 1";

// ---- escaping of the store file ----

bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c > 0x7E || c == '%' || c == '"';
}

std::string Escape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (NeedsEscape(c)) {
            out += '%';
            // The high nibble comes first in upper-case hexadecimal, so byte 0x0A becomes "%0A".
            // HexDigit also accepts lower case when reading.
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += char(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte written as two hexadecimal digits at text[pos], or -1.
int HexByte(const std::string& text, size_t pos) {
    if (pos + 2 > text.size()) return -1;
    const int high = HexDigit(text[pos]), low = HexDigit(text[pos + 1]);
    return (high < 0 || low < 0) ? -1 : high * 16 + low;
}

// Undoes Escape; false for a raw byte that Escape would have escaped or a bad %HH.
bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            // A raw byte that Escape would have written as %HH is refused, so a raw '"' or control
            // byte inside a name or text marks the line as damaged.
            if (NeedsEscape(static_cast<unsigned char>(text[i]))) return false;
            *out += text[i];
            continue;
        }
        const int byte = HexByte(text, i + 1);
        if (byte < 0) return false;
        *out += char(byte);
        // Skips the two digits just consumed. A lone "%4" at the end has already failed in
        // HexByte, which needs two characters.
        i += 2;
    }
    return true;
}

// ---- value lines ----

std::string FormatData(const Value& value) {
    const std::string& data = value.data;
    // Only a REG_SZ whose single zero byte is its last byte takes the sz form. "ab\0" is written
    // sz:"ab", while "a\0b\0", or text with no terminator, falls through to the hex form because
    // ParseData always appends exactly one zero.
    if (value.type == REG_SZ && !data.empty() && data.find('\0') == data.size() - 1)
        return "sz:\"" + Escape(data.substr(0, data.size() - 1)) + "\"";
    char text[16];
    if (value.type == REG_DWORD && data.size() == 4) {
        DWORD number = 0;
        // Rebuilds the number from the little-endian bytes, last byte first. Bytes 2a 00 00 00
        // give "dword:0000002a", whose 14 characters fit the buffer.
        for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(data[i]);
        snprintf(text, sizeof text, "dword:%08x", unsigned(number));
        return text;
    }
    snprintf(text, sizeof text, "hex(%u):", unsigned(value.type));
    std::string out(text);
    for (size_t i = 0; i < data.size(); ++i) {
        snprintf(text, sizeof text, i ? ",%02x" : "%02x", static_cast<unsigned char>(data[i]));
        out += text;
    }
    return out;
}

bool ParseHexBytes(const std::string& text, std::string* data) {
    data->clear();
    for (size_t pos = 0; pos < text.size(); pos += 3) {
        const int byte = HexByte(text, pos);
        if (byte < 0 || (pos + 2 < text.size() && text[pos + 2] != ',')) return false;
        *data += char(byte);
    }
    // With "01," the loop stops after one byte, since pos 3 reaches the size, so the trailing
    // comma is refused here. Empty text yields zero bytes.
    return text.empty() || text.back() != ',';
}

bool ParseData(const std::string& text, Value* value) {
    if (StartsWith(text, "sz:\"")) {
        // At least 5 characters are needed so the closing quote is not the opening one. sz:"" is
        // empty text and becomes a single zero byte.
        if (text.size() < 5 || text.back() != '"') return false;
        if (!Unescape(text.substr(4, text.size() - 5), &value->data)) return false;
        value->type = REG_SZ;
        value->data += '\0';
        return true;
    }
    if (StartsWith(text, "dword:")) {
        // Exactly "dword:" plus eight digits. The pairs are read from offset 12 back to 6, so
        // "dword:0000002a" yields 2a 00 00 00.
        if (text.size() != 14) return false;
        value->type = REG_DWORD;
        value->data.clear();
        for (size_t pos = 12; pos >= 6; pos -= 2) {  // little-endian, written high byte first
            const int byte = HexByte(text, pos);
            if (byte < 0) return false;
            value->data += char(byte);
        }
        return true;
    }
    if (!StartsWith(text, "hex(")) return false;
    const size_t close = text.find("):");
    // close == 4 is "hex()" with no number. A close past 14 means more than ten digits, which no
    // DWORD can hold.
    if (close == std::string::npos || close == 4 || close > 14) return false;
    const std::string number = text.substr(4, close - 4);
    if (number.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long type = std::strtoul(number.c_str(), nullptr, 10);
    // Ten digits can still exceed the DWORD range, as 9999999999 does. Such a number is refused
    // rather than truncated.
    if (type > 0xFFFFFFFFul) return false;
    value->type = DWORD(type);
    return ParseHexBytes(text.substr(close + 2), &value->data);
}

bool ParseValueLine(const std::string& line, Value* value) {
    size_t pos;
    if (line[0] == '@') {
        value->name.clear();
        pos = 1;
    } else {
        // Escape writes each '"' in a name as %22, so the first raw quote after the opening one
        // ends the name.
        const size_t close = line.find('"', 1);
        if (close == std::string::npos || !Unescape(line.substr(1, close - 1), &value->name))
            return false;
        pos = close + 1;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    return ParseData(line.substr(pos + 1), value);
}

}  // namespace

std::string Tree::Serialize() const {
    std::string text = std::string(kMagic) + "\n";
    for (const auto& entry : m_keys) {
        const Key& key = entry.second;
        // The root key is written only when it holds values. The folded map order puts every key
        // after its ancestors, so "A" comes before "A\B".
        if (key.path.empty() && key.values.empty()) continue;
        text += "\n[" + Escape(key.path) + "]\n";
        for (const Value& value : key.values) {
            text += value.name.empty() ? std::string("@") : "\"" + Escape(value.name) + "\"";
            text += "=" + FormatData(value) + "\n";
        }
    }
    return text;
}

bool Tree::Parse(const std::string& text, Tree* out) {
    Tree tree;
    Key* key = nullptr;
    bool sawMagic = false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!sawMagic) {
            if (line != kMagic) return false;
            sawMagic = true;
        } else if (line.empty() || line[0] == ';') {
            continue;
        } else if (line[0] == '[' && line.size() >= 2 && line.back() == ']') {
            std::string path;
            if (!Unescape(line.substr(1, line.size() - 2), &path) || !IsValidPath(path))
                return false;
            key = &tree.Create(path);
        } else if ((line[0] == '@' || line[0] == '"') && key) {
            Value value;
            if (!ParseValueLine(line, &value)) return false;
            // SetValue replaces a value of the same name regardless of case. When two lines name
            // one value, the later data wins and the first spelling stays.
            key->SetValue(value.name, value.type, value.data);
        } else {
            return false;
        }
    }
    if (!sawMagic) return false;
    *out = std::move(tree);
    return true;
}

}  // namespace RegistryStore
