// The setup archive (format in main/u_setupFile.h) as the installer sees it: the one global
// g_setupRessource maps the archive from the program's resources, verifies its CRC-32 and reads
// its header: the flags, version and totals into fields, every header string into a string list,
// and the position of the file table, whose entries stay in the mapped archive.
//
// Every read of the archive is bounded by its size: a damaged archive (a changed byte, a
// truncation, a count or size too large, a string without terminator, a name that would lead out
// of its folder) is refused with the error box "The setup file is corrupted (%i)!" (kMsgSetupCorrupted)
// before anything is installed, and nothing is ever read outside it. Until Init has succeeded
// only Release may be called.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "common/s_file.h"
#include "main/u_setupLanguage.h"
#include "platform/ext_heldFolder.h"
#include "platform/ext_installedFile.h"

class PackerCore;
class SetupFileCursor;
class StringList;
class WriteBehind;
struct SetupFileEntry;
struct SetupRessourcePeer;

// Where the installation reports its progress: the wizard frame, which sets g_setupProgress to
// itself while it exists, or a test's recorder. Called on the installing thread.
class SetupProgress {
public:
    // done of total bytes installed; the progress line is format with its arguments (printf).
    virtual void ShowProgress(uint64_t done, uint64_t total, const char* format, ...)
        __attribute__((format(printf, 4, 5))) = 0;
    // Whether the user has asked to stop the installation; asked before each step.
    virtual bool CancelRequested() = 0;
    // The same question, asked again and again while the installation waits for its workers, so
    // that the window keeps answering meanwhile; it marks no step.
    virtual bool CancelRequestedWhileWaiting() { return CancelRequested(); }

protected:
    ~SetupProgress() = default;
};

// NULL: the installation shows no progress.
extern SetupProgress* g_setupProgress;

// Why an installation would fail short of its bytes, as the options page shows it: the box's
// message, then a line naming the cause, whose %s is path (the program's text).
struct InstallRefusal {
    Message box = kMsgFolderUnusable;  // or kMsgNeedsAdminRights
    std::optional<Message> cause;      // none: the box alone
    std::string path;
};

class SetupRessource {
public:
    // Finds the resource "ID_SETUPFILE" of type "BIN" and loads it with InitFromMemory against
    // the CRC-32 compiled into the program. false, after the error box: kMsgSetupCorrupted with the
    // system's last error code when the resource is missing or empty, else as InitFromMemory.
    bool Init();

    // Reads the archive of size bytes at data, which must stay valid and unchanged until the
    // process ends (it is read in place, never copied). First frees what an earlier load held.
    // false, after the error box: kMsgSetupCorrupted with -1 when the archive's CRC-32 is not expectedCrc
    // (checked before any byte is interpreted), with -2 when a string, a number or packed bytes
    // reach past its end or a folder, file, link or link-target name would lead out of its folder
    // (SetupFile::NameFault); "Not enough memory ..." when the string list cannot be made. An
    // update archive's install folder becomes the earlier installation's "InstallDir" (current user
    // first, then all users), or else the programs folder followed by the archive's sub-folder,
    // and its default start-menu group becomes empty.
    bool InitFromMemory(const uint8_t* data, uint32_t size, uint32_t expectedCrc);

    // Frees the string list (nothing when there is none).
    void Release();

    // General string SetupFile::kTitle to SetupFile::kDesktopTarget (title, install folder,
    // product name, start-menu group, desktop link name, desktop link target); "=N/A=" for
    // another index.
    const char* GetString(uint32_t index);
    // key (kPathSize bytes) := "Software\" and the product name; false when it does not fit.
    bool MakeProductKey(char* key);
    // Shortcut string 0 to 7 of the current language: even indexes are link file names, odd ones
    // their targets; "=N/A=" for another index.
    const char* GetLanguageString(uint32_t index);
    // The terms-of-use lines of the current language; "=N/A=" for an index not below the count.
    uint32_t GetTermsLineCount() const;
    const char* GetTermsLine(uint32_t index);

    uint64_t GetTotalSize() const { return m_totalSize; }  // unpacked bytes of all files
    // The bytes the installation takes on a file system of clusterBytes-byte clusters (1 and
    // more): each file in whole clusters, and a cluster for each folder and for config.ini.
    uint64_t GetNeededBytes(uint32_t clusterBytes) const;
    bool IsBeta() const { return m_beta != 0; }
    uint32_t IsUpdate() const { return m_update; }  // not 0: an update archive
    bool IsInstalled() const { return m_installed; }

    // Installs the loaded archive into installFolder (an existing folder ending with '\' or
    // '/', at most 255 characters, reached from the root through no symbolic link), which is
    // opened once: everything inside it is made and written relative to that open folder, so a
    // folder renamed away or swapped for a link meanwhile never sends a file elsewhere, and a
    // folder or file that vanished or changed fails its step. Its folders, its files with their times, each checked by its
    // CRC-32 on disk, config.ini, the desktop link (desktopIcon), the start-menu group's four
    // links (group not empty), each in its shell folder, made when missing, and, when the
    // archive asks for it, the product key and the uninstall entry, for the current user
    // (allUsers 0) or all users (what it makes then serves every user, whatever the umask). An
    // existing config.ini keeps its owner, group, mode, ACL and attributes; one that cannot be
    // replaced so (a link, a special file, a read-only or another user's file) fails with
    // kMsgFileFailed before anything is written. true when every step succeeded;
    // IsInstalled then yields true. The first failing step shows its error box
    // (kMsgFolderFailed, kMsgFileFailed, kMsgLinkFailed, kMsgRegistryFailed or kMsgVersionFailed
    // with the folder, file or link at fault; kMsgSetupCorrupted with -2 for an entry reaching
    // past the archive) and ends it with false; what was done stays. A path that does not fit
    // in 255 characters fails as its step; an empty or NULL installFolder fails at once
    // (kMsgFolderFailed); a NULL group counts as empty. The files are decoded, written beside
    // their places and checked on threads of their own (GetInstallWorkers) ahead of the
    // installing thread, which in archive order shows each file's progress, asks for a cancel and
    // renames the file into its place, over the one an earlier installation left there (never
    // rewritten in place: a hard link to it elsewhere keeps its bytes, and a killed installation
    // leaves each file whole, old or new); the decoded bytes waiting to be written are bounded
    // (kHeldBytesPerWorker), a file written and freed no longer counts. The steps, their
    // progress, their failures and their order stay those of one thread: a file the
    // installation never reached after a failure or a cancel is absent (what a worker wrote
    // beside it is removed) or as it was, and a failure is the first in archive order.
    // Progress goes to g_setupProgress; when it answers that the user cancelled, asked
    // before each folder, file, config.ini, the links and the registry values, and while the
    // installation waits for its workers (CancelRequestedWhileWaiting, every
    // kOrderedJobsWaitTurn), the installation ends there with false, without an error box
    // ("installation cancelled" in the log); a worker's streamed file ends before its next piece.
    // The link steps write, when there is any link: the product's icon (ProductIconFile,
    // platform/ext_launcher.h), which the links show; per link, the launcher at LauncherPath
    // (platform/ext_fileName.h) of LinkPath (DesktopFolder or GroupFolder, the link's name); for
    // the group, besides its folder, the .directory and menu files MenuGroupFiles
    // (platform/ext_launcher.h) names for GroupFolder. A link's failure names its launcher. For
    // all users, whose desktop link is an entry of the applications menu, there is none where a
    // link of the group starts the same program (WantsDesktopLink).
    bool Install(const char* installFolder, uint32_t allUsers, const char* group, bool desktopIcon);

    // Whether Install, given the same choices, would succeed short of its bytes: false, with
    // *refusal saying why, for the first of these that fails, in this order. Each path it
    // measures is built by the code Install builds it with.
    // - installFolder joined with the longest name it takes (the archive's folders and files,
    //   config.ini, the link targets) fits in 255 characters (kMsgWhyTooLongForText) with every
    //   name in the file system's limit (kMsgWhyNameTooLong); the folder takes at most 31
    //   separators (kMsgWhyTooDeep) and can be made and written (FolderBlocked's causes);
    // - its config.ini can be replaced whole (WhatBlocksReplacing: kMsgWhyNotRegular,
    //   kMsgWhyReadOnly, kMsgWhyLocked, kMsgWhyOthers, kMsgWhyReadOnlyDisk);
    // - when there is a launcher, the product's icon they show (ProductIconFile,
    //   platform/ext_launcher.h) as a launcher of the installation's scope;
    // - each launcher (the desktop's when Install writes it, the group's when group is not
    //   empty): its
    //   shell folder is known (kMsgWhyNoShellFolder), its file (the .desktop file the platform
    //   writes) fits as above, its folder as the install folder, the file itself as config.ini;
    //   the group's .directory and menu files (MenuGroupFiles, platform/ext_launcher.h) as a
    //   launcher;
    // - for all users (allUsers not 0), the product key can be written for all users
    //   (kMsgNeedsAdminRights alone); a launcher's folder of all users that cannot be made or
    //   written gives kMsgNeedsAdminRights with its cause.
    // The box is kMsgFolderUnusable but where said. A NULL group counts as empty. Shows nothing
    // and writes nothing lasting: the product key for all users is made and removed again
    // unless it was there before; the shell folders are read, never made.
    bool CheckInstallation(const char* installFolder, uint32_t allUsers, const char* group,
                           bool desktopIcon, InstallRefusal* refusal);

    // How many threads decode and write the files of an installation: 0 (the start) asks for one
    // per CPU the process may use (UsableCpus, platform/ext_cpus.h: its affinity mask and cgroup
    // CPU quota), at most kMaxInstallWorkers; a larger number counts as that. A setting
    // for benchmarks and tests, which compare and exercise a count of their own.
    static void SetInstallWorkers(uint32_t workers);
    // The number of decoding threads an installation of many files uses now.
    static uint32_t GetInstallWorkers();
    static constexpr uint32_t kMaxInstallWorkers = 16;
    // Decoded bytes waiting to be written, per decoding thread: the installation holds at most
    // this many times its thread count. A file larger than this is decoded in pieces straight
    // into its file, each worker one piece at a time.
    static constexpr uint32_t kHeldBytesPerWorker = 4u << 20;

private:
    friend struct SetupRessourcePeer;  // the tests' view of the fields

    void Reset();  // Release, then every field 0
    bool ReadHeader();
    bool AddStrings(SetupFileCursor* cursor, uint32_t count);
    bool NamesStayInside();
    void NoteLongestName(const char* name);
    void ResolveUpdateFolder();
    const char* ListText(uint32_t index);
    bool ReportCorrupted(int line, int code);

    static const uint32_t kPathSize = File::kPathSize;  // paths and registry keys
    static const int kCodeChecksum = -1;  // kMsgSetupCorrupted's code: the archive's CRC-32 differs
    static const int kCodeBounds =
        -2;  // kMsgSetupCorrupted's code: a read or a name would leave the archive

    // What the user chose for an installation, and the system it is made on.
    struct InstallChoice {
        const char* folder;
        uint32_t allUsers;
        const char* group;  // never NULL
        bool windows9x;
        HeldFolder
            held;  // the install folder, opened once by Install; nothing in CheckInstallation
        InstalledNames names{};  // of the folders below held that the installation writes
    };

    // The steps of Install in their order, each false after its error box.
    bool CheckOptionsReplaceable(const InstallChoice& choice);
    bool InstallFolders(const InstallChoice& choice);
    bool InstallFiles(const InstallChoice& choice);
    struct DecodedFile;  // a file as a worker left it
    class FilesAhead;
    bool InstallFile(const InstallChoice& choice, const SetupFileEntry& entry,
                     const DecodedFile& file, uint64_t* done);
    static void WriteDecodedFile(const InstallChoice& choice, const SetupFileEntry& entry,
                                 PackerCore* codec, DecodedFile* file, WriteBehind* writeBehind,
                                 const std::atomic<bool>* stop);
    bool WriteOptions(const InstallChoice& choice);
    bool BeginEntries(const InstallChoice& choice);
    bool InstallIcon(const InstallChoice& choice);
    bool WantsDesktopLink(const InstallChoice& choice, bool desktopIcon);
    bool CreateDesktopLink(const InstallChoice& choice);
    bool CreateGroupLinks(const InstallChoice& choice);
    bool FlushInstallFolder(const InstallChoice& choice);
    bool WriteRegistry(const InstallChoice& choice);

    // CheckInstallation's parts, each false after filling *refusal.
    bool CheckInstallFolder(const InstallChoice& choice, InstallRefusal* refusal);
    bool CheckClientNames(const InstallChoice& choice, InstallRefusal* refusal);
    bool CheckRegistryStores(const InstallChoice& choice, InstallRefusal* refusal);
    bool CheckLaunchers(const InstallChoice& choice, bool desktopIcon, InstallRefusal* refusal);
    static bool CheckLauncher(bool common, const char* folder, const char* name,
                              InstallRefusal* refusal);
    static bool CheckIcon(const InstallChoice& choice, InstallRefusal* refusal);
    static bool CheckMenuFiles(bool common, const char* folder, InstallRefusal* refusal);
    bool CheckAllUsersKey(InstallRefusal* refusal);

    // A link in the installation's manner to target, relative to the install folder: no
    // arguments, the install folder as working folder, shown normally, no icon.
    static bool CreateLink(const char* link, const char* installFolder, const char* target);
    static bool FailLink(int line, const char* link);
    static bool QueryWindows9x(bool* windows9x);
    static bool CommonGroup(uint32_t allUsers, bool windows9x);

    // The paths Install writes, built the same for CheckInstallation; each false when it cannot
    // be read or does not fit.
    static bool ReadShellFolder(bool common, const char* userValue, const char* commonValue,
                                char (&folder)[kPathSize]);
    static bool DesktopFolder(bool allUsers, char (&folder)[kPathSize]);
    static bool GroupFolder(bool common, const char* group, char (&folder)[kPathSize]);
    static bool LinkPath(const char* folder, const char* name, char (&link)[kPathSize]);

    bool m_installed;
    uint32_t m_beta;
    uint32_t m_testFlag;
    uint32_t m_writeRegistry;
    uint32_t m_version;
    uint32_t m_build;
    uint32_t m_update;
    uint32_t m_reserved;
    uint32_t m_langFirst[2];   // per language: list index of its first shortcut string
    uint32_t m_termsCount[2];  // per language: number of terms lines
    uint32_t m_termsFirst[2];  // per language: list index of its first terms line
    uint32_t m_folderCount;
    uint32_t m_folderFirst;  // list index of the first folder name
    // The file table: m_fileCount entries from m_fileTable on, each read in place with
    // SetupFileCursor(m_data, m_size, m_fileTable).ReadEntry, which Init has found in bounds.
    uint32_t m_fileCount;
    uint32_t m_fileTable;       // offset of the first SetupFileEntry
    const char* m_longestName;  // the longest name joined to the install folder; NULL: none
    uint64_t m_totalSize;
    uint64_t m_totalPacked;
    StringList* m_strings;  // owned: every header string, in file order
    const uint8_t* m_data;  // the archive, in place
    uint32_t m_size;        // its size: the bound of every read
};

extern SetupRessource g_setupRessource;
