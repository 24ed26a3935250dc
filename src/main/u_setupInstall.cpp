// SetupRessource::Install: the installation of the loaded setup archive, step by step.
#include <errno.h>

#include <algorithm>
#include <string>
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
#include "platform/ext_cpus.h"
#include "platform/ext_fileMode.h"
#include "platform/ext_fileName.h"
#include "platform/ext_fileReplace.h"
#include "platform/ext_fileSync.h"
#include "platform/ext_folderListings.h"
#include "platform/ext_launcher.h"
#include "platform/ext_installedFile.h"
#include "platform/ext_memory.h"
#include "platform/ext_registryStore.h"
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

// Fail, and where error says the file system is full (WhyNoFileIn), below it the line saying so
// of folder, the installation's folder; false.
bool FailWriting(int line, Message message, const char* path, int error, const char* folder) {
    if (WhyNoFileIn(error) != kMsgWhyDiskFull) return Fail(line, message, path);
    const std::string text = g_strUtil.Format(Text(message), ShownPath(path).text);
    const std::string cause = g_strUtil.Format(Text(kMsgWhyDiskFull), ShownPath(folder).text);
    return g_log.Error(false, TRACE_UNIT, line, "%s\n%s", text.c_str(), cause.c_str());
}

void ShowProgress(uint64_t done, uint64_t total, Message message, const char* argument) {
    if (g_setupProgress != nullptr)
        g_setupProgress->ShowProgress(done, total, Text(message), ShownPath(argument).text);
}

// Whether the user has cancelled: the installation then writes nothing more, and what it wrote
// stays, as after a failure. waiting: asked while it waits for its workers.
bool Cancelled(bool waiting = false) {
    if (g_setupProgress == nullptr) return false;
    if (!(waiting ? g_setupProgress->CancelRequestedWhileWaiting()
                  : g_setupProgress->CancelRequested()))
        return false;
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
        {&SetupRessource::CreateDesktopLink, true, WantsDesktopLink(choice, desktopIcon)},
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
        if (!fits) return Fail(__LINE__, kMsgFolderFailed, path);
        if (!MakeInstalledFolder(choice.held, choice.names, name))
            return FailWriting(__LINE__, kMsgFolderFailed, path, errno, choice.folder);
    }
    return true;
}

// ---- the files: decoded and written by workers ahead, confirmed in archive order here ----

namespace {

uint32_t g_installWorkers = 0;  // 0: one per CPU the process may use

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
    int error = 0;  // errno of a write that failed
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
    const uint32_t workers = g_installWorkers != 0 ? g_installWorkers : UsableCpus();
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
    // A stop (a cancel, a failure) ends a streamed file between two pieces.
    const auto decode = [&](uint32_t worker, uint32_t index, const std::atomic<bool>& stop) {
        const SetupFileEntry& file = entries[index];
        DecodedFile& out = files[index];
        if (Streamed(file)) {
            WriteDecodedFile(choice, file, &codecs[worker], &out, &writeBehind, &stop);
        } else if (file.words[SetupFile::kUnpackedSize] == 0 || out.Decode(codecs[worker], file)) {
            WriteDecodedFile(choice, file, nullptr, &out, &writeBehind, &stop);
        }
        // Written and freed, its share goes to the next files: a large one further on starts
        // beside the one the installation waits for.
        return false;
    };
    uint64_t done = 0;
    const auto install = [&](uint32_t index) {
        return InstallFile(choice, entries[index], files[index], &done);
    };
    // A streamed file holds one piece while it is written, and starts ahead of the small files
    // before it: the large files of a client decode side by side wherever they stand.
    std::vector<bool> early(entries.size(), false);
    for (size_t i = 0; i < entries.size(); ++i) {
        early[i] = Streamed(entries[i]);
        if (early[i]) sizes[i] = kInstalledFilePiece;
    }
    if (!RunInOrderBounded(
            sizes, early, workers, uint64_t(kHeldBytesPerWorker) * workers, decode,
            [&](uint32_t index) { return ahead.Take(index, install); },
            [] { return !Cancelled(true); }))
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
    if (file.state != DecodedFile::kWritten)
        return FailWriting(__LINE__, kMsgFileFailed, path, file.error, choice.folder);
    if (!PlaceInstalledFile(choice.held, choice.names, entry.name, file.pending))
        return FailWriting(__LINE__, kMsgFileFailed, path, errno, choice.folder);
    return true;
}

// Writes the decoded file beside its place below the install folder with its mode and times and
// checks its CRC-32 on disk: its bytes, or, where codec is not NULL, its stream decoded by codec
// piece by piece as they are written, until stop (not NULL) is set. kWritten when it is whole;
// kFailed when a step fails, kUndecodable when the stream does, nothing left of it then. Frees
// the bytes once written.
void SetupRessource::WriteDecodedFile(const InstallChoice& choice, const SetupFileEntry& entry,
                                      PackerCore* codec, DecodedFile* file,
                                      WriteBehind* writeBehind, const std::atomic<bool>* stop) {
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
                                     codec != nullptr ? &source : nullptr,
                                     stop};
    const bool written = decoded && WriteInstalledFile(choice.held, choice.names, installed,
                                                       readBack, writeBehind, &file->pending);
    if (decoded && !written) file->error = errno;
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
    errno = 0;
    if (!g_options.Save(choice.held, kOptionsFile, path))
        return FailWriting(__LINE__, kMsgFileFailed, path, errno, installFolder);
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

// link := folder and the link's name; false when it does not fit.
bool SetupRessource::LinkPath(const char* folder, const char* name, char (&link)[kPathSize]) {
    return File::JoinPath(link, folder, name, true);
}

// The links show the product's icon: written into the icon theme, it is theirs from now on.
bool SetupRessource::InstallIcon(const InstallChoice& choice) {
    std::string file;
    if (!ProductIconFile(choice.allUsers != 0, &file))
        return Fail(__LINE__, kMsgFileFailed, kProductIconName);
    const size_t slash = file.rfind('/');
    HRSRC resource = FindResourceA(nullptr, kIconResource, kIconResourceType);
    HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
    const DWORD size = loaded != nullptr ? SizeofResource(nullptr, resource) : 0;
    const void* data = size != 0 ? LockResource(loaded) : nullptr;
    HeldFolder folder;  // made as a launcher's: through no link on root's way
    unsigned shortfall;
    if (data == nullptr || !folder.MakeOwnPlace(file.substr(0, slash).c_str()) ||
        !ReplaceFileWholeIn(folder, file.c_str() + slash + 1, static_cast<const char*>(data), size,
                            &shortfall))
        return Fail(__LINE__, kMsgFileFailed, file.c_str());
    SetProductIcon(kProductIconName);
    return true;
}

// A link's failure names the launcher file written in its place.
bool SetupRessource::FailLink(int line, const char* link) {
    return Fail(line, kMsgLinkFailed, LauncherPath(link).c_str());
}

// Linux has no desktop that every user sees: for all users the desktop link is the program's
// entry in the applications menu (Games), and one entry too many where a link of the group in
// that menu starts the same program. Whether the installation writes it.
bool SetupRessource::WantsDesktopLink(const InstallChoice& choice, bool desktopIcon) {
    if (!desktopIcon || !CommonGroup(choice.allUsers, choice.windows9x) || choice.group[0] == '\0')
        return desktopIcon;
    const ShownPath program(ListText(SetupFile::kDesktopTarget));
    for (uint32_t k = 0; k < kGroupLinks; ++k)
        if (g_strUtil.Compare(ShownPath(GetLanguageString(2 * k + 1)).text, program.text) == 0)
            return false;
    return true;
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

// The registry store of root, which the installation changes last; box: the refusal's message.
bool CheckStore(HKEY root, Message box, InstallRefusal* refusal) {
    ReplacementBlock replacement;
    std::string at;
    const RegistryStoreBlock block = WhatBlocksRegistryStore(root, &replacement, &at);
    switch (block) {
        case kRegistryStoreUsable: return true;
        case kRegistryStoreNoPlace:
            if (at.empty()) return Refuse(refusal, kMsgWhyNoHome, nullptr, box);
            return Refuse(refusal, kMsgWhyNotRootsPlace, at.c_str(), box);
        case kRegistryStoreNoFolder: return Refuse(refusal, kMsgWhyNotFolder, at.c_str(), box);
        case kRegistryStoreNotWritable: return Refuse(refusal, kMsgWhyNotWritable, at.c_str(), box);
        case kRegistryStoreNotReplaceable:
            return Refuse(refusal, CauseOf(replacement), at.c_str(), box);
        case kRegistryStoreUnreadable: return Refuse(refusal, kMsgWhyUnreadable, at.c_str(), box);
        default: return Refuse(refusal, kMsgWhyDamaged, at.c_str(), box);
    }
}

// A file the links need beside their launchers (the icon, the group's menu files), at file in
// a shared place of the desktop's: as a launcher, in a folder of all users when common.
bool CheckPlacedFile(const std::string& file, bool common, InstallRefusal* refusal) {
    const std::string place = file.substr(0, file.rfind('/'));
    const bool fits = file.size() < File::kPathSize;
    return CheckFits(file.c_str(), fits, refusal) &&
           CheckFolder(place.c_str(), common ? kMsgNeedsAdminRights : kMsgFolderUnusable,
                       refusal) &&
           CheckReplaceable(file.c_str(), refusal);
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
           CheckRegistryStores(choice, refusal) && (allUsers == 0 || CheckAllUsersKey(refusal));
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
           CheckReplaceable(path, refusal) && CheckClientNames(choice, refusal);
}

// Each of the client's folders and files finds its name free, or a folder and a file it can
// replace there: a name taken would stop the installation only once the files before it are
// written. Each folder is listed once, however many files the client has.
bool SetupRessource::CheckClientNames(const InstallChoice& choice, InstallRefusal* refusal) {
    HeldFolder held;
    if (!held.Open(choice.folder)) return true;  // made by the installation, it holds nothing
    FolderListings names(held);
    char path[kPathSize];
    const auto refuse = [&](Message cause, const char* name) {
        File::JoinPath(path, choice.folder, name, false);  // fits, as the longest name does
        return Refuse(refusal, cause, path);
    };
    for (uint32_t i = 0; i < m_folderCount; ++i) {
        const char* name = ListText(m_folderFirst + i);
        if (!names.CanBeFolder(name)) return refuse(kMsgWhyNotFolder, name);
    }
    SetupFileCursor cursor(m_data, m_size, m_fileTable);
    SetupFileEntry entry;
    for (uint32_t i = 0; i < m_fileCount && cursor.ReadEntry(&entry); ++i) {
        const ReplacementBlock block = names.WhatBlocksReplacing(entry.name);
        if (block != kReplacementFree) return refuse(CauseOf(block), entry.name);
    }
    return true;
}

// The stores the installation changes: the product's and the uninstall list's, when it writes
// them, and for all users the machine's, which the check of the product key changes too.
bool SetupRessource::CheckRegistryStores(const InstallChoice& choice, InstallRefusal* refusal) {
    const bool allUsers = choice.allUsers != 0, writes = m_writeRegistry != 0;
    const bool user = writes && !allUsers, machine = allUsers || (writes && choice.windows9x);
    return (!user || CheckStore(HKEY_CURRENT_USER, kMsgFolderUnusable, refusal)) &&
           (!machine || CheckStore(HKEY_LOCAL_MACHINE, kMsgNeedsAdminRights, refusal));
}

bool SetupRessource::CheckLaunchers(const InstallChoice& choice, bool desktopIcon,
                                    InstallRefusal* refusal) {
    const bool group = choice.group[0] != '\0';
    char folder[kPathSize];
    if ((desktopIcon || group) && !CheckIcon(choice, refusal)) return false;
    if (WantsDesktopLink(choice, desktopIcon)) {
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

// The product's icon in the icon theme, which the links show.
bool SetupRessource::CheckIcon(const InstallChoice& choice, InstallRefusal* refusal) {
    std::string file;
    if (!ProductIconFile(choice.allUsers != 0, &file))
        return Refuse(refusal, kMsgWhyNoShellFolder, nullptr);
    return CheckPlacedFile(file, choice.allUsers != 0, refusal);
}

// The group's .directory and menu files, written with its links.
bool SetupRessource::CheckMenuFiles(bool common, const char* folder, InstallRefusal* refusal) {
    std::string directoryFile, menuFile;
    if (!MenuGroupFiles(folder, &directoryFile, &menuFile))
        return Refuse(refusal, kMsgWhyNoShellFolder, nullptr);
    return CheckPlacedFile(directoryFile, common, refusal) &&
           CheckPlacedFile(menuFile, common, refusal);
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
