// SetupRessource::Install: the installation of the loaded setup archive, step by step.
#include <errno.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "common/s_file.h"
#include "common/s_orderedJobs.h"
#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "dynList/s_stringList.h"
#include "main/u_setupFile.h"
#include "main/u_setupFolder.h"
#include "main/u_setupLanguage.h"
#include "main/u_setupRessource.h"
#include "memsafe/s_tracked.h"
#include "options/s_options.h"
#include "packer/s_packerCore.h"
#include "packer/s_packerUI.h"
#include "platform/ext_fileMode.h"
#include "platform/ext_fileName.h"
#include "platform/ext_fileReplace.h"
#include "platform/ext_fileSync.h"
#include "platform/ext_launcher.h"
#include "platform/ext_installedFile.h"
#include "platform/ext_memory.h"
#include "platform/win32.h"
#include "system/s_crc32.h"
#include "system/s_registry.h"

#define TRACE_UNIT "main/u_setupInstall"

SetupProgress* g_setupProgress = nullptr;

namespace {

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kOptionsFile[] = "config.ini";
const uint32_t kGroupLinks = 4;  // shortcut pairs of a language
// The product's icon for the launchers: a PNG made at build time, written out as it is.
const char kIconResource[] = "APP_ICON_PNG";
const char kIconResourceType[] = "PNG";

const char* Text(Message message) {
    return g_setupLanguage->GetText(message);
}

// A path as the user sees it: the archive's names separate with '\', the wizard shows '/' only.
struct ShownPath {
    explicit ShownPath(const char* path) {
        g_strUtil.Copy(text, sizeof(text), path);
        UseSlashes(text);
    }
    char text[StringEntry::kTextSize];
};

// The error box of message with its argument (NULL for a message without one); false.
bool Fail(int line, Message message, const char* argument) {
    return g_log.Error(false, TRACE_UNIT, line, Text(message),
                       argument ? ShownPath(argument).text : nullptr);
}

void ShowProgress(uint64_t done, uint64_t total, Message message, const char* argument) {
    if (g_setupProgress != nullptr)
        g_setupProgress->ShowProgress(done, total, Text(message), ShownPath(argument).text);
}

// Whether the user has cancelled: the installation then writes nothing more, and what it wrote
// stays, as after a failure.
bool Cancelled() {
    if (g_setupProgress == nullptr || !g_setupProgress->CancelRequested()) return false;
    g_log.Write(1, TRACE_UNIT, __LINE__, "installation cancelled");
    return true;
}

}  // namespace

bool SetupRessource::Install(const char* installFolder, uint32_t allUsers, const char* group,
                             bool desktopIcon) {
    TRACE_BEGIN
    g_log.Write(2, TRACE_UNIT, __LINE__, "installing client to '%s'", installFolder);
    m_installed = false;
    // Without a folder every path would name the current one.
    if (installFolder == nullptr || installFolder[0] == '\0')
        return Fail(__LINE__, kMsgFolderFailed, "");
    bool windows9x = false;  // which start menu and uninstall list the entries use
    if (!QueryWindows9x(&windows9x)) return Fail(__LINE__, kMsgVersionFailed, nullptr);
    InstallChoice choice = {installFolder, allUsers, group != nullptr ? group : "", windows9x,
                            HeldFolder()};
    SetModesForAllUsers(allUsers != 0);
    // Held open from here on: nothing inside it is looked up by its path again.
    if (!choice.held.Open(installFolder)) return Fail(__LINE__, kMsgFolderFailed, installFolder);

    // In order; a cancel is asked for before each step that asks first, and before each folder
    // and file inside the first two.
    using Run = bool (SetupRessource::*)(const InstallChoice&);
    const struct Step {
        Run run;
        bool asksFirst;
        bool wanted;
    } steps[] = {
        {&SetupRessource::CheckOptionsReplaceable, false, true},
        {&SetupRessource::InstallFolders, false, true},
        {&SetupRessource::InstallFiles, false, true},
        {&SetupRessource::WriteOptions, true, true},
        {&SetupRessource::BeginEntries, false, true},
        {&SetupRessource::InstallIcon, false, desktopIcon || choice.group[0] != '\0'},
        {&SetupRessource::CreateDesktopLink, true, desktopIcon},
        {&SetupRessource::CreateGroupLinks, true, choice.group[0] != '\0'},
        // What the product key reports installed must survive a power cut: one flush of the
        // install folder's file system covers every file and config.ini.
        {&SetupRessource::FlushInstallFolder, false, true},
        {&SetupRessource::WriteRegistry, true, m_writeRegistry != 0},
    };
    for (const Step& step : steps) {
        if (!step.wanted) continue;
        if ((step.asksFirst && Cancelled()) || !(this->*step.run)(choice)) return false;
    }
    m_installed = true;
    return true;
    TRACE_END(false)
}

// config.ini is written after every client file: one that cannot be replaced keeping what guards
// it (a link, a special file, a read-only or another user's file) is refused before the first.
bool SetupRessource::CheckOptionsReplaceable(const InstallChoice& choice) {
    char path[kPathSize];
    if (!File::JoinPath(path, choice.folder, kOptionsFile, false) ||
        !CanReplaceFileWholeIn(choice.held, kOptionsFile))
        return Fail(__LINE__, kMsgFileFailed, path);
    return true;
}

// Parents come before their children in the archive, so one level at a time suffices.
bool SetupRessource::InstallFolders(const InstallChoice& choice) {
    for (uint32_t i = 0; i < m_folderCount; ++i) {
        const char* name = ListText(m_folderFirst + i);
        char path[kPathSize];
        const bool fits = File::JoinPath(path, choice.folder, name, false);
        ShowProgress(0, m_totalSize, kMsgCreateFolder, name);
        if (Cancelled()) return false;
        g_log.Write(2, TRACE_UNIT, __LINE__, "creating folder '%s'", path);
        if (!fits || !MakeInstalledFolder(choice.held, choice.names, name))
            return Fail(__LINE__, kMsgFolderFailed, path);
    }
    return true;
}

// ---- the files: decoded and written by workers ahead, confirmed in archive order here ----

namespace {

uint32_t g_installWorkers = 0;  // 0: one per core

// A file too large to wait whole among the bytes held: decoded piece by piece into its file.
bool Streamed(const SetupFileEntry& entry) {
    return entry.words[SetupFile::kUnpackedSize] > SetupRessource::kHeldBytesPerWorker;
}

// One codec per decoding thread: a codec decodes one stream at a time.
class Codecs {
public:
    explicit Codecs(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            PackerCore* codec = NewTracked<PackerCore>(TRACE_UNIT, __LINE__);
            if (codec == nullptr) return;
            m_codecs.push_back(codec);
        }
    }
    ~Codecs() {
        for (PackerCore* codec : m_codecs) DeleteTracked(codec, TRACE_UNIT, __LINE__);
    }
    Codecs(const Codecs&) = delete;
    Codecs& operator=(const Codecs&) = delete;

    uint32_t Count() const { return static_cast<uint32_t>(m_codecs.size()); }
    PackerCore& operator[](uint32_t worker) { return *m_codecs[worker]; }

private:
    std::vector<PackerCore*> m_codecs;
};

}  // namespace

struct SetupRessource::DecodedFile {
    enum State {
        kNoMemory,     // no room for its bytes
        kUndecodable,  // its stream does not decode to its size
        kFailed,       // a write, its read-back or its CRC-32 failed; nothing is left of it
        kWritten,      // written beside its place, whole and checked on disk: pending says where
    };
    State state = kFailed;
    TrackedArray bytes{nullptr, {TRACE_UNIT, __LINE__}};
    PendingInstalledFile pending;

    // bytes := the entry's stream decoded whole by codec; false with the state that says why.
    bool Decode(PackerCore& codec, const SetupFileEntry& entry) {
        const uint32_t size = entry.words[SetupFile::kUnpackedSize];
        bytes.reset(TryNewTrackedArray(size, TRACE_UNIT, __LINE__));
        if (!bytes) {
            state = kNoMemory;
            return false;
        }
        // The codec itself, not PackerUI::Unpack, which refuses bytes whose CRC-32 happens to be
        // 0: such a file is as good as any, and the CRC-32 on disk is checked.
        if (!codec.DecodeInto(entry.packed, entry.words[SetupFile::kPackedSize], bytes.get(),
                              size)) {
            state = kUndecodable;
            bytes.reset();
            return false;
        }
        return true;
    }
};

void SetupRessource::SetInstallWorkers(uint32_t workers) {
    g_installWorkers = std::min(workers, kMaxInstallWorkers);
}

uint32_t SetupRessource::GetInstallWorkers() {
    const uint32_t workers =
        g_installWorkers != 0 ? g_installWorkers : std::thread::hardware_concurrency();
    return std::clamp<uint32_t>(workers, 1, kMaxInstallWorkers);
}

// The files workers wrote beside their places: what the installation never put in place is taken
// back, however it ends (a cancel, a failure, an exception); a file put in place stays.
class SetupRessource::FilesAhead {
public:
    FilesAhead(const InstallChoice& choice, const std::vector<SetupFileEntry>& entries,
               const std::vector<DecodedFile>& files)
        : m_folder(choice.held), m_names(choice.names), m_entries(entries), m_files(files) {}
    ~FilesAhead() {
        for (size_t i = m_placed; i < m_files.size(); ++i) {
            if (m_files[i].state == DecodedFile::kWritten)
                DiscardInstalledFile(m_folder, m_names, m_entries[i].name, m_files[i].pending);
        }
    }
    FilesAhead(const FilesAhead&) = delete;
    FilesAhead& operator=(const FilesAhead&) = delete;

    // install(index) puts the file of index in its place, in archive order; its success counts
    // the file as placed.
    template <class Install>
    bool Take(uint32_t index, const Install& install) {
        if (!install(index)) return false;
        m_placed = index + 1;
        return true;
    }

private:
    const HeldFolder& m_folder;
    const InstalledNames& m_names;
    const std::vector<SetupFileEntry>& m_entries;
    const std::vector<DecodedFile>& m_files;
    size_t m_placed = 0;  // the files before it are in their places
};

// The workers touch only their codec, their file's slot, the mapped archive and the held folder:
// what may show a box or write the log happens here, in archive order. A worker writes its file
// beside its place; this thread puts it there in its turn, so that a file a cancel or failure
// never reaches keeps what it held.
bool SetupRessource::InstallFiles(const InstallChoice& choice) {
    std::vector<SetupFileEntry> entries;
    std::vector<uint64_t> sizes;
    SetupFileCursor cursor(m_data, m_size, m_fileTable);
    SetupFileEntry entry;
    // Init has walked these bounds already; an entry that fails here means the archive changed,
    // reported when the files before it are installed.
    while (entries.size() < m_fileCount && cursor.ReadEntry(&entry)) {
        entries.push_back(entry);
        sizes.push_back(entry.words[SetupFile::kUnpackedSize]);
    }
    MapLargeHeapBlocks();  // what the workers hold stays within the bound once freed
    const uint32_t workers =
        std::min<uint32_t>(GetInstallWorkers(), std::max<size_t>(entries.size(), 1));
    Codecs codecs(workers);
    if (codecs.Count() != workers) return false;  // reported
    std::vector<DecodedFile> files(entries.size());
    WriteBehind writeBehind;  // the disk writes each file while the next ones are unpacked
    FilesAhead ahead(choice, entries, files);
    const auto decode = [&](uint32_t worker, uint32_t index) {
        const SetupFileEntry& file = entries[index];
        DecodedFile& out = files[index];
        if (Streamed(file)) {
            WriteDecodedFile(choice, file, &codecs[worker], &out, &writeBehind);
        } else if (file.words[SetupFile::kUnpackedSize] == 0 || out.Decode(codecs[worker], file)) {
            WriteDecodedFile(choice, file, nullptr, &out, &writeBehind);
        }
    };
    uint64_t done = 0;
    const auto install = [&](uint32_t index) {
        return InstallFile(choice, entries[index], files[index], &done);
    };
    // A streamed file holds one piece while it is written.
    for (size_t i = 0; i < entries.size(); ++i)
        if (Streamed(entries[i])) sizes[i] = kInstalledFilePiece;
    if (!RunInOrderBounded(sizes, workers, uint64_t(kHeldBytesPerWorker) * workers, decode,
                           [&](uint32_t index) { return ahead.Take(index, install); }))
        return false;
    return entries.size() == m_fileCount || ReportCorrupted(__LINE__, kCodeBounds);
}

// The file's turn: its progress, the question, then the file its worker wrote put in its place.
bool SetupRessource::InstallFile(const InstallChoice& choice, const SetupFileEntry& entry,
                                 const DecodedFile& file, uint64_t* done) {
    char path[kPathSize];
    const bool fits = File::JoinPath(path, choice.folder, entry.name, false);
    ShowProgress(*done, m_totalSize, kMsgCreateFile, entry.name);
    if (Cancelled()) return false;
    g_log.Write(2, TRACE_UNIT, __LINE__, "creating file '%s'", path);
    if (!fits) return Fail(__LINE__, kMsgFileFailed, path);
    const uint32_t size = entry.words[SetupFile::kUnpackedSize];
    *done += size;
    if (file.state == DecodedFile::kNoMemory) ReportNoMemory(size, TRACE_UNIT, __LINE__);
    if (file.state != DecodedFile::kWritten ||
        !PlaceInstalledFile(choice.held, choice.names, entry.name, file.pending))
        return Fail(__LINE__, kMsgFileFailed, path);
    return true;
}

// Writes the decoded file beside its place below the install folder with its mode and times and
// checks its CRC-32 on disk: its bytes, or, where codec is not NULL, its stream decoded by codec
// piece by piece as they are written. kWritten when it is whole; kFailed when a step fails,
// kUndecodable when the stream does, nothing left of it then. Frees the bytes once written.
void SetupRessource::WriteDecodedFile(const InstallChoice& choice, const SetupFileEntry& entry,
                                      PackerCore* codec, DecodedFile* file,
                                      WriteBehind* writeBehind) {
    using namespace SetupFile;  // the entry's words
    Crc32 onDisk;
    const ReadBack readBack = [&onDisk](const uint8_t* read, size_t length) {
        onDisk.Compute(read, static_cast<uint32_t>(length), false);
    };
    bool decoded = codec == nullptr || codec->StartStream(entry.packed, entry.words[kPackedSize],
                                                          entry.words[kUnpackedSize]);
    const PieceSource source = [codec, &decoded](uint8_t* piece, uint32_t size) {
        uint32_t produced = 0;
        decoded = codec->DecodePiece(piece, size, &produced) && produced == size;
        return decoded;
    };
    const InstalledFile installed = {entry.name,
                                     file->bytes.get(),
                                     entry.words[kUnpackedSize],
                                     entry.words[kAccessTime],
                                     entry.words[kModifyTime],
                                     codec != nullptr ? &source : nullptr};
    const bool written = decoded && WriteInstalledFile(choice.held, choice.names, installed,
                                                       readBack, writeBehind, &file->pending);
    file->bytes.reset();
    const bool whole = written && onDisk.GetValue() == entry.words[kUnpackedCrc];
    if (written && !whole)
        DiscardInstalledFile(choice.held, choice.names, entry.name, file->pending);
    file->state = !decoded ? DecodedFile::kUndecodable
                  : !whole ? DecodedFile::kFailed
                           : DecodedFile::kWritten;
}

// Loads what config.ini holds, so only the keys set here change. Its load reports nothing: the
// client makes a missing or broken file anew. A save that replaced nothing (a failed write, a
// place that is no regular file) stops the installation; the old file then stays whole.
bool SetupRessource::WriteOptions(const InstallChoice& choice) {
    const char* installFolder = choice.folder;
    char path[kPathSize];
    if (!File::JoinPath(path, installFolder, kOptionsFile, false))
        return Fail(__LINE__, kMsgFileFailed, path);
    g_options.Load(choice.held, kOptionsFile);
    g_strUtil.Copy(g_options.language, sizeof(g_options.language), Text(kMsgLanguageKeyword));
    g_strUtil.Copy(g_options.personal_folder, sizeof(g_options.personal_folder), installFolder);
    if (m_testFlag != 0)
        g_options.enable_testupdate = 23;
    else if (m_beta != 0)
        g_options.enable_testupdate = 1;
    if (m_testFlag != 0 || m_beta != 0) g_options.debug_loglevel = 3;
    if (!g_options.Save(choice.held, kOptionsFile, path))
        return Fail(__LINE__, kMsgFileFailed, path);
    return true;
}

// The links and registry values come next.
bool SetupRessource::BeginEntries(const InstallChoice&) {
    ShowProgress(m_totalSize, m_totalSize, kMsgCreateEntries, nullptr);
    return true;
}

bool SetupRessource::FlushInstallFolder(const InstallChoice& choice) {
    // The links and the product key name the folder by its path: it must still lead there.
    if (!FlushFileSystem(choice.held) || !choice.held.IsAt(choice.folder))
        return Fail(__LINE__, kMsgFileFailed, choice.folder);
    return true;
}

// Whether the system is of the Windows 9x family; false when the version cannot be queried.
bool SetupRessource::QueryWindows9x(bool* windows9x) {
    OSVERSIONINFOEXA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&version))) return false;
    *windows9x = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
    return true;
}

// Windows 9x keeps one start menu and one uninstall list for everybody.
bool SetupRessource::CommonGroup(uint32_t allUsers, bool windows9x) {
    return allUsers != 0 && !windows9x;
}

// ---- the paths the installation writes, built alike for the installation and its check ----

// folder := the shell folder of the current user (userValue) or of all users (commonValue).
// Reading it makes nothing: the installation makes the folder it writes into.
bool SetupRessource::ReadShellFolder(bool common, const char* userValue, const char* commonValue,
                                     char (&folder)[kPathSize]) {
    return g_registry.GetString(common ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                                REGSTR_PATH_SPECIAL_FOLDERS, common ? commonValue : userValue,
                                folder, kPathSize);
}

bool SetupRessource::DesktopFolder(bool allUsers, char (&folder)[kPathSize]) {
    return ReadShellFolder(allUsers, "Desktop", "Common Desktop", folder);
}

// folder := the start menu's programs folder and the group in it.
bool SetupRessource::GroupFolder(bool common, const char* group, char (&folder)[kPathSize]) {
    char programs[kPathSize];
    return ReadShellFolder(common, "Programs", "Common Programs", programs) &&
           File::JoinPath(folder, programs, group, true);
}

bool SetupRessource::IconPath(const char* installFolder, char (&path)[kPathSize]) {
    return File::JoinPath(path, installFolder, SetupFile::kIconFileName, false);
}

// link := folder and the link's name; false when it does not fit.
bool SetupRessource::LinkPath(const char* folder, const char* name, char (&link)[kPathSize]) {
    return File::JoinPath(link, folder, name, true);
}

// The links show the product's icon: written beside the client, it is theirs from now on.
bool SetupRessource::InstallIcon(const InstallChoice& choice) {
    char path[kPathSize];
    HRSRC resource = FindResourceA(nullptr, kIconResource, kIconResourceType);
    HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
    const DWORD size = loaded != nullptr ? SizeofResource(nullptr, resource) : 0;
    const void* data = size != 0 ? LockResource(loaded) : nullptr;
    unsigned shortfall;
    if (!IconPath(choice.folder, path) || data == nullptr ||
        !ReplaceFileWholeIn(choice.held, SetupFile::kIconFileName, static_cast<const char*>(data),
                            size, &shortfall))
        return Fail(__LINE__, kMsgFileFailed, path);
    SetProductIcon(path);
    return true;
}

// A link's failure names the launcher file written in its place.
bool SetupRessource::FailLink(int line, const char* link) {
    return Fail(line, kMsgLinkFailed, LauncherPath(link).c_str());
}

bool SetupRessource::CreateDesktopLink(const InstallChoice& choice) {
    const char* name = ListText(SetupFile::kDesktopLink);
    char desktop[kPathSize], link[kPathSize];
    if (!DesktopFolder(choice.allUsers != 0, desktop)) return FailLink(__LINE__, name);
    HeldFolder made;  // made as the launcher is written: through no link on root's way
    if (!LinkPath(desktop, name, link) || !made.MakeOwnPlace(desktop) ||
        !CreateLink(link, choice.folder, ListText(SetupFile::kDesktopTarget)))
        return FailLink(__LINE__, link);
    return true;
}

bool SetupRessource::CreateGroupLinks(const InstallChoice& choice) {
    char folder[kPathSize];
    if (!GroupFolder(CommonGroup(choice.allUsers, choice.windows9x), choice.group, folder))
        return Fail(__LINE__, kMsgFolderFailed, choice.group);
    HeldFolder made;
    if (!made.MakeOwnPlace(folder)) return Fail(__LINE__, kMsgFolderFailed, folder);
    for (uint32_t k = 0; k < kGroupLinks; ++k) {
        char link[kPathSize];
        if (!LinkPath(folder, GetLanguageString(2 * k), link) ||
            !CreateLink(link, choice.folder, GetLanguageString(2 * k + 1)))
            return FailLink(__LINE__, link);
    }
    return true;
}

// ---- the check before Start: what Install would fail at, short of its bytes ----

namespace {

// false, with refusal := box and the cause naming path (NULL: none).
bool Refuse(InstallRefusal* refusal, std::optional<Message> cause, const char* path,
            Message box = kMsgFolderUnusable) {
    refusal->box = box;
    refusal->cause = cause;
    refusal->path = path != nullptr ? ShownPath(path).text : "";
    return false;
}

Message CauseOf(ReplacementBlock block) {
    switch (block) {
        case kReplacementReadOnly: return kMsgWhyReadOnly;
        case kReplacementLocked: return kMsgWhyLocked;
        case kReplacementOthers: return kMsgWhyOthers;
        case kReplacementReadOnlyDisk: return kMsgWhyReadOnlyDisk;
        default: return kMsgWhyNotRegular;
    }
}

// path, which JoinPath built (joined: it fit), in the program's text and on the disk.
bool CheckFits(const char* path, bool joined, InstallRefusal* refusal) {
    if (!joined) return Refuse(refusal, kMsgWhyTooLongForText, path);
    if (!NamesFitOnDisk(path)) return Refuse(refusal, kMsgWhyNameTooLong, path);
    return true;
}

// A folder the installation makes (recursively) and writes into; box: the refusal's message.
bool CheckFolder(const char* folder, Message box, InstallRefusal* refusal) {
    if (!File::MakeDirTakes(folder)) return Refuse(refusal, kMsgWhyTooDeep, folder, box);
    Message cause;
    std::string at;
    return !FolderBlocked(folder, &cause, &at) || Refuse(refusal, cause, at.c_str(), box);
}

// A file the installation replaces whole.
bool CheckReplaceable(const char* path, InstallRefusal* refusal) {
    const ReplacementBlock block = WhatBlocksReplacing(path);
    return block == kReplacementFree || Refuse(refusal, CauseOf(block), path);
}

}  // namespace

bool SetupRessource::CheckInstallation(const char* installFolder, uint32_t allUsers,
                                       const char* group, bool desktopIcon,
                                       InstallRefusal* refusal) {
    TRACE_BEGIN
    bool windows9x = false;
    QueryWindows9x(&windows9x);  // a failed query is the installation's to report
    const InstallChoice choice = {installFolder, allUsers, group != nullptr ? group : "", windows9x,
                                  HeldFolder()};
    return CheckInstallFolder(choice, refusal) && CheckLaunchers(choice, desktopIcon, refusal) &&
           (allUsers == 0 || CheckAllUsersKey(refusal));
    TRACE_END(false)
}

bool SetupRessource::CheckInstallFolder(const InstallChoice& choice, InstallRefusal* refusal) {
    char path[kPathSize];
    for (const char* name : {m_longestName != nullptr ? m_longestName : "", kOptionsFile}) {
        const bool joined = File::JoinPath(path, choice.folder, name, false);
        if (!CheckFits(path, joined, refusal)) return false;
    }
    // path holds config.ini's, which fits.
    return CheckFolder(choice.folder, kMsgFolderUnusable, refusal) &&
           CheckReplaceable(path, refusal);
}

bool SetupRessource::CheckLaunchers(const InstallChoice& choice, bool desktopIcon,
                                    InstallRefusal* refusal) {
    const bool group = choice.group[0] != '\0';
    char folder[kPathSize];
    if ((desktopIcon || group) && !CheckIcon(choice, refusal)) return false;
    if (desktopIcon) {
        if (!DesktopFolder(choice.allUsers != 0, folder))
            return Refuse(refusal, kMsgWhyNoShellFolder, nullptr);
        if (!CheckLauncher(choice.allUsers != 0, folder, ListText(SetupFile::kDesktopLink),
                           refusal))
            return false;
    }
    if (!group) return true;
    const bool common = CommonGroup(choice.allUsers, choice.windows9x);
    char programs[kPathSize];
    if (!ReadShellFolder(common, "Programs", "Common Programs", programs))
        return Refuse(refusal, kMsgWhyNoShellFolder, nullptr);
    const bool joined = GroupFolder(common, choice.group, folder);
    if (!CheckFits(folder, joined, refusal)) return false;
    for (uint32_t k = 0; k < kGroupLinks; ++k)
        if (!CheckLauncher(common, folder, GetLanguageString(2 * k), refusal)) return false;
    return CheckMenuFiles(common, folder, refusal);
}

// The product's icon beside the client, which the links show.
bool SetupRessource::CheckIcon(const InstallChoice& choice, InstallRefusal* refusal) {
    char path[kPathSize];
    const bool joined = IconPath(choice.folder, path);
    return CheckFits(path, joined, refusal) && CheckReplaceable(path, refusal);
}

// The group's .directory and menu files, written with its links: as a launcher each.
bool SetupRessource::CheckMenuFiles(bool common, const char* folder, InstallRefusal* refusal) {
    std::string directoryFile, menuFile;
    if (!MenuGroupFiles(folder, &directoryFile, &menuFile))
        return Refuse(refusal, kMsgWhyNoShellFolder, nullptr);
    for (const std::string& file : {directoryFile, menuFile}) {
        const std::string place = file.substr(0, file.rfind('/'));
        const bool fits = file.size() < kPathSize;
        if (!CheckFits(file.c_str(), fits, refusal) ||
            !CheckFolder(place.c_str(), common ? kMsgNeedsAdminRights : kMsgFolderUnusable,
                         refusal) ||
            !CheckReplaceable(file.c_str(), refusal))
            return false;
    }
    return true;
}

// The launcher a link named name in folder is saved as: its names fit, its folder can be made
// (for all users, common: by whoever may install for them), the file itself replaced.
bool SetupRessource::CheckLauncher(bool common, const char* folder, const char* name,
                                   InstallRefusal* refusal) {
    char link[kPathSize];
    if (!LinkPath(folder, name, link)) return Refuse(refusal, kMsgWhyTooLongForText, link);
    const std::string launcher = LauncherPath(link);
    if (!LauncherFitsOnDisk(link)) return Refuse(refusal, kMsgWhyNameTooLong, launcher.c_str());
    return CheckFolder(folder, common ? kMsgNeedsAdminRights : kMsgFolderUnusable, refusal) &&
           CheckReplaceable(launcher.c_str(), refusal);
}

// Whether the product's key can be written for all users. A key that the check creates is
// removed again; one that was there before (an earlier installation's) is left as it is.
bool SetupRessource::CheckAllUsersKey(InstallRefusal* refusal) {
    char key[kPathSize];
    if (!MakeProductKey(key)) return Refuse(refusal, std::nullopt, nullptr, kMsgNeedsAdminRights);
    HKEY opened;
    const bool existed =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) == ERROR_SUCCESS;
    if (existed) RegCloseKey(opened);
    if (!g_registry.CreateKey(HKEY_LOCAL_MACHINE, key))
        return Refuse(refusal, std::nullopt, nullptr, kMsgNeedsAdminRights);
    if (!existed) g_registry.DeleteKey(HKEY_LOCAL_MACHINE, key);
    return true;
}

// The product key goes where the user chose; the uninstall list of the current user exists only
// on the Windows NT family.
bool SetupRessource::WriteRegistry(const InstallChoice& choice) {
    const char* installFolder = choice.folder;
    const uint32_t allUsers = choice.allUsers;
    const char* product = ListText(SetupFile::kProductName);
    char key[kPathSize];
    HKEY root = allUsers != 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (!MakeProductKey(key) || !g_registry.CreateKey(root, key) ||
        !g_registry.SetString(root, key, "InstallDir", installFolder) ||
        !g_registry.SetString(root, key, "StartMenuGroup", choice.group))
        return Fail(__LINE__, kMsgRegistryFailed, nullptr);

    char command[kPathSize];
    const char* uninstaller = GetLanguageString(SetupFile::kUninstallTarget);
    root = allUsers == 0 && !choice.windows9x ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    if (!File::JoinPath(command, installFolder, uninstaller, false) ||
        !File::JoinPath(key, kUninstallKey, product, true) || !g_registry.CreateKey(root, key) ||
        !g_registry.SetString(root, key, "DisplayName", product) ||
        !g_registry.SetString(root, key, "UninstallString", command))
        return Fail(__LINE__, kMsgRegistryFailed, nullptr);
    return true;
}

bool SetupRessource::CreateLink(const char* link, const char* installFolder, const char* target) {
    char targetPath[kPathSize];
    return File::JoinPath(targetPath, installFolder, target, false) &&
           g_registry.CreateShortcut(link, targetPath, nullptr, installFolder, SW_SHOWNORMAL,
                                     nullptr, 0);
}
