// What the registry store's units share, for the files p_registry_*.cpp only.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/p_registry_store.h"

namespace RegistryStore {

// text with every letter in Windows-1252 upper case: the key of names compared without case.
std::string Fold(const std::string& text);
bool StartsWith(const std::string& text, const std::string& prefix);

// The root's store file (UTF-8); "" when its folder cannot be had (no home folder).
std::string StoreFile(Root root);
// The modes the root's store file and its folders are made with.
mode_t FileMode(Root root);
mode_t FolderMode(Root root);

}  // namespace RegistryStore
