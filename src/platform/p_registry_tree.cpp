// The registry store's key tree: keys by path without regard to case, and their values.
#include "platform/native.h"
#include "platform/p_registry_shared.h"

namespace RegistryStore {

namespace {

const size_t kMaxKeyNameLength = 255;

}  // namespace

std::string Fold(const std::string& text) {
    std::string folded(text);
    // Each byte is mapped to its Windows-1252 upper case, so paths that differ only in case share
    // one map entry.
    for (char& c : folded) c = char(Native::UpperWin1252(static_cast<unsigned char>(c)));
    return folded;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// ---- Key ----

const Value* Key::FindValue(const std::string& name) const {
    for (const Value& value : values)
        if (Native::EqualNoCase(value.name, name)) return &value;
    return nullptr;
}

void Key::SetValue(const std::string& name, DWORD type, const std::string& data) {
    for (Value& value : values) {
        if (Native::EqualNoCase(value.name, name)) {
            value.type = type;
            value.data = data;
            return;
        }
    }
    values.push_back(Value{name, type, data});
}

bool Key::RemoveValue(const std::string& name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (Native::EqualNoCase(it->name, name)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

// ---- Tree ----

Tree::Tree() {
    // The root key exists from construction, and Remove never erases it.
    m_keys[""].path = "";
}

Key* Tree::Find(const std::string& path) {
    auto it = m_keys.find(Fold(path));
    return it == m_keys.end() ? nullptr : &it->second;
}

Key& Tree::Create(const std::string& path) {
    // Visits each prefix ending before a backslash, then the whole path. "A\B\C" touches "A",
    // "A\B" and "A\B\C".
    for (size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
        const std::string part = path.substr(0, end);
        Key& key = m_keys[Fold(part)];
        // A key already present keeps the spelling it was first created with.
        if (key.path.empty()) key.path = part;
        if (end == std::string::npos) return key;
    }
}

bool Tree::HasSubKeys(const std::string& path) const {
    const std::string folded = Fold(path);
    // The root is always present, so more than one entry means a sub-key exists.
    if (folded.empty()) return m_keys.size() > 1;
    const std::string prefix = folded + "\\";
    // In folded order, the first key at or after "A\" begins with it exactly when A has a
    // descendant.
    auto it = m_keys.lower_bound(prefix);
    return it != m_keys.end() && StartsWith(it->first, prefix);
}

void Tree::Remove(const std::string& path) {
    if (!path.empty()) m_keys.erase(Fold(path));
}

// ---- paths ----

bool IsValidPath(const std::string& path) {
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end == start || end - start > kMaxKeyNameLength) return false;
        // A trailing backslash ends the path with an empty component, as in "A\".
        if (end == path.size() - 1) return false;  // a trailing backslash leaves an empty component
        start = end + 1;
    }
    return true;
}

std::string JoinPath(const std::string& parent, const std::string& sub) {
    std::string trimmed(sub);
    // Only one trailing backslash is dropped: JoinPath("A", "B\") is "A\B", and JoinPath("", "B")
    // is "B".
    if (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    if (parent.empty()) return trimmed;
    return trimmed.empty() ? parent : parent + "\\" + trimmed;
}

}  // namespace RegistryStore
