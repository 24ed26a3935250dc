#include "system/s_registry.h"

#include "common/s_file.h"
#include "common/s_strUtil.h"

Registry g_registry;

namespace {

const int kWideLinkSize = 1024;  // the link path's buffer, in wide characters

// True for ERROR_SUCCESS; otherwise makes result the thread's last-error code.
bool Succeeded(LONG result) {
    if (result == ERROR_SUCCESS) return true;
    SetLastError(DWORD(result));
    return false;
}

// Opens (root, subKey) with access, runs operation(key) and closes the key again.
template <typename Operation>
bool WithKey(HKEY root, const char* subKey, REGSAM access, Operation operation) {
    HKEY key;
    if (!Succeeded(RegOpenKeyExA(root, subKey, 0, access, &key))) return false;
    const LONG result = operation(key);
    RegCloseKey(key);
    return Succeeded(result);
}

}  // namespace

bool Registry::CreateKey(HKEY root, const char* subKey) {
    HKEY key;
    DWORD disposition;
    if (!Succeeded(RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                   nullptr, &key, &disposition)))
        return false;
    RegCloseKey(key);
    return true;
}

bool Registry::DeleteKey(HKEY root, const char* subKey) {
    return Succeeded(RegDeleteKeyA(root, subKey));
}

bool Registry::DeleteValue(HKEY root, const char* subKey, const char* name) {
    return WithKey(root, subKey, KEY_SET_VALUE,
                   [&](HKEY key) { return RegDeleteValueA(key, name); });
}

bool Registry::SetDword(HKEY root, const char* subKey, const char* name, uint32_t value) {
    const DWORD number = value;
    return WithKey(root, subKey, KEY_WRITE, [&](HKEY key) {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                              sizeof number);
    });
}

bool Registry::SetString(HKEY root, const char* subKey, const char* name, const char* value) {
    const char* text = value ? value : "";
    const DWORD size = DWORD(lstrlenA(text)) + 1;  // with the terminating zero
    return WithKey(root, subKey, KEY_WRITE, [&](HKEY key) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size);
    });
}

bool Registry::GetDword(HKEY root, const char* subKey, const char* name, uint32_t* value) {
    if (!value) return false;
    *value = 0;
    DWORD type = REG_NONE, number = 0, size = sizeof number;
    // A value of another type fails without an error code, also when it overflows the field;
    // a missing value leaves the type unset and reports the query's error.
    if (!WithKey(root, subKey, KEY_READ, [&](HKEY key) {
            const LONG result = RegQueryValueExA(key, name, nullptr, &type,
                                                 reinterpret_cast<BYTE*>(&number), &size);
            const bool found = result == ERROR_SUCCESS || result == ERROR_MORE_DATA;
            return found && type != REG_DWORD ? LONG(ERROR_SUCCESS) : result;
        }))
        return false;
    if (type != REG_DWORD || size != sizeof number) return false;
    *value = number;
    return true;
}

bool Registry::GetString(HKEY root, const char* subKey, const char* name, char* buffer,
                         uint32_t bufferSize) {
    if (!buffer || bufferSize == 0) return Succeeded(ERROR_INVALID_PARAMETER);
    DWORD size = bufferSize;
    if (!WithKey(root, subKey, KEY_READ, [&](HKEY key) {
            return RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                                    &size);
        }))
        return false;
    // The stored bytes need not end with a zero: add one, or fail when there is no room for it.
    if (size > 0 && buffer[size - 1] == '\0') return true;
    if (size < bufferSize) {
        buffer[size] = '\0';
        return true;
    }
    return Succeeded(ERROR_MORE_DATA);
}

bool Registry::CreateShortcut(const char* linkPath, const char* target, const char* arguments,
                              const char* workDir, int showCmd, const char* iconPath,
                              int iconIndex) {
    // A target cut to the buffer would make a link to another file.
    if (g_strUtil.Length(target) >= File::kPathSize) return false;
    bool result = false;
    const HRESULT initialised = OleInitialize(nullptr);
    if (initialised != S_OK && initialised != S_FALSE) return false;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
        OleUninitialize();
        return false;
    }
    IPersistFile* file = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        link->Release();
        OleUninitialize();
        return false;
    }
    WCHAR wideLink[kWideLinkSize];
    // A link path that does not fit is not converted, and then not saved.
    const bool converted =
        MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wideLink, kWideLinkSize) > 0;
    char path[File::kPathSize];
    g_strUtil.Copy(path, File::kPathSize, target);
    g_strUtil.ReplaceChar(path, '/', '\\');
    const HRESULT pathSet = link->SetPath(path);
    link->SetWorkingDirectory(workDir);
    if (showCmd != 0) link->SetShowCmd(showCmd);
    if (iconPath) link->SetIconLocation(iconPath, iconIndex);
    if (arguments) link->SetArguments(arguments);
    if (SUCCEEDED(pathSet) && converted) result = SUCCEEDED(file->Save(wideLink, TRUE));
    file->Release();
    link->Release();
    OleUninitialize();
    return result;
}
