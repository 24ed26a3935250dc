// The registry's storage behind platform/w_registry.h, for the files of src/platform only.
// Its units: p_registry_folders (where the files live, the values Windows provides),
// p_registry_file (the lock and the atomic replace), p_registry_format (the text format) and
// p_registry_tree (the key tree); p_registry_shared.h holds what they share.
//
// Each root is one text file, read whole for every query and replaced whole for every change:
// it is replaced whole (platform/p_fileReplace.h: a hidden temporary, flushed and renamed over
// it, which a writer killed before its rename leaves to the next writer to remove) while an
// advisory lock (flock on "<file>.lock") is held, so a crash never leaves a half-written store
// and two processes never lose each other's changes. A store file that cannot be parsed is
// never overwritten: loading it yields an empty tree and ERROR_REGISTRY_CORRUPT, so reads find
// nothing and changes fail.
//
// Folders: $RIV_REGISTRY_DIR for both roots when it is set; else HKEY_CURRENT_USER in
// $XDG_CONFIG_HOME/rivareda/registry (~/.config when unset) and HKEY_LOCAL_MACHINE in
// /var/lib/rivareda/registry. Files: current_user.reg and local_machine.reg.
//
// File format (ASCII; each byte outside 0x20..0x7E, '%' and '"' written as %HH):
//     RIV-REGISTRY 1
//     [Software\Vendor]             a key, by its full path ("[]" is the root key)
//     "Name"=sz:"text"              REG_SZ with exactly one terminating zero (not written)
//     @=dword:0000002a              the default value; REG_DWORD of 4 bytes, hexadecimal
//     "Raw"=hex(3):01,ff            any other type or size: the type number and the bytes
// Blank lines and lines starting with ';' are skipped; anything else makes the file damaged.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/w_base.h"

namespace RegistryStore {

enum class Root { CurrentUser, LocalMachine };

struct Value {
    std::string name;
    DWORD type;
    std::string data;
};

struct Key {
    std::string path;  // as spelled when the key was created
    std::vector<Value> values;

    // The value of that name (without regard to case), or NULL.
    const Value* FindValue(const std::string& name) const;
    // Replaces the value of that name, or adds it.
    void SetValue(const std::string& name, DWORD type, const std::string& data);
    // False when there is no value of that name.
    bool RemoveValue(const std::string& name);
};

// The keys of one root by path, compared without regard to case. Every key's ancestors are
// present too, and the root key "" always is.
class Tree {
public:
    Tree();

    // The key, or NULL.
    Key* Find(const std::string& path);
    // The key, created with every missing ancestor when absent.
    Key& Create(const std::string& path);
    bool HasSubKeys(const std::string& path) const;
    // Removes the key alone (the caller makes sure it has no sub-keys).
    void Remove(const std::string& path);

    std::string Serialize() const;
    // False (out untouched) for text that is not a well-formed store file.
    static bool Parse(const std::string& text, Tree* out);

private:
    std::map<std::string, Key> m_keys;  // by Fold(path)
};

// True for "" and for components of 1 to 255 characters separated by single backslashes.
bool IsValidPath(const std::string& path);
// parent + '\' + sub, either may be empty; a trailing backslash of sub is dropped.
std::string JoinPath(const std::string& parent, const std::string& sub);

// The root's keys into *tree; a missing file is an empty store. ERROR_SUCCESS, else
// ERROR_REGISTRY_CORRUPT (damaged) or ERROR_CANTREAD, with *tree empty.
LONG Load(Root root, Tree* tree);

// True when this process may change the root's store (its folder, or the nearest existing
// ancestor of it, is writable).
bool CanWrite(Root root);

// Changes the root's store: under the lock, loads it, runs edit and, when edit returns
// ERROR_SUCCESS having set changed, replaces the file. Returns edit's result, or the store's
// error (the Load codes, ERROR_ACCESS_DENIED, ERROR_CANTWRITE); nothing is written then.
typedef std::function<LONG(Tree& tree, bool& changed)> Edit;
LONG Update(Root root, const Edit& edit);

// A value Windows itself provides (a REG_SZ text, Windows-1252 with escapes) into *text; false
// when the place holds none or the text cannot be had (no home folder, no valid UTF-8). A shell
// folder (Desktop, Programs, ...) that does not exist yet is made, as it always exists on Windows.
bool BuiltInValue(Root root, const std::string& keyPath, const std::string& name,
                  std::string* text);
// True for a key that holds values Windows provides, or lies on the path to one.
bool IsBuiltInKey(Root root, const std::string& path);

}  // namespace RegistryStore
