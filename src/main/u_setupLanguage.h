// The user-interface language (0 English, 1 German) and the installer's message table of 69
// texts in both languages, stored as Windows-1252 bytes. The one object is reached through
// g_setupLanguage, which the application's start-up creates zero-filled (English) and frees at
// exit. No operation fails: numbers outside the tables yield kNotAvailable, and an unknown
// language is ignored. The texts returned are constants that live as long as the program.
#pragma once

#include <cstdint>

// The messages, named after what each text is; the comment shows the English text.
enum Message : uint32_t {
    kMsgSetupCorrupted,      // "The setup file is corrupted (%i)!"
    kMsgLanguageKeyword,     // "english" or "german", for config.ini
    kMsgTitle,               // "%s - Installation"
    kMsgCancel,              // "Cancel"
    kMsgBack,                // "<< Back"
    kMsgNext,                // "Next >>"
    kMsgStart,               // "Start!"
    kMsgFinished,            // "Finished!"
    kMsgOk,                  // "Ok"
    kMsgErrorCaption,        // "Error:"
    kMsgInformationCaption,  // "Information:"
    kMsgSelectLanguage,      // "Please select a language:"
    kMsgTermsRead,           // "Yes, I have read the terms of use"
    kMsgTermsAccepted,       // "and understand it and accept it."
    kMsgInstallFolder,       // "Installation folder:"
    kMsgBrowse,              // "Browse..."
    kMsgRequiredSpace,       // "Required disk space:"
    kMsgAvailableSpace,      // "Available disk space:"
    kMsgMegabytes,           // "%s MB"
    kMsgMenuGroup,           // "Name of start menu group:"
    kMsgMenuGroupHint,       // "Hint: Leave the field empty if you don't want to create ..."
    kMsgCurrentUser,         // "register/start menu entry for current user"
    kMsgAllUsers,            // "register/start menu entry for all users"
    kMsgDesktopIcon,         // "create icon on the desktop"
    kMsgProgress,            // "Progress:"
    kMsgCurrentFile,         // "Current file: %s"
    kMsgShowInformation,     // "Show important information"
    kMsgStartProduct,        // "Start %s"
    kMsgInstallSucceeded,    // "Installation was successful finished."
    kMsgInstallFailed,       // "An error occured while installation."
    kMsgFileNotFound,        // "File Not Found: '%s'!"
    kMsgNotEnoughSpace,      // "There is not enough space left on the selected drive. ..."
    kMsgFolderNotEmpty,      // "The selected folder is not empty. ..."
    kMsgFolderUnusable,      // "The selected folder can't be used. ..."
    kMsgOlderClient,         // "There is an older client installed in the selected folder. ..."
    kMsgNeedsAdminRights,    // "To install SKR for all users you need extented access rights ..."
    kMsgCreateFolder,        // "Create folder: '%s'"
    kMsgCreateFile,          // "Create file: '%s'"
    kMsgCreateEntries,       // "Create registry entries and symbols."
    kMsgFolderFailed,        // "Could not create folder: '%s'!"
    kMsgFileFailed,          // "Could not create file: '%s'!"
    kMsgLinkFailed,          // "Could not create link: '%s'!"
    kMsgRegistryFailed,      // "Could not update registry information!"
    kMsgVersionFailed,       // "Could not determine correct Windows version!"
    kMsgBetaNote,            // "Note: This client version is for beta testing and ..."
    // The questions' and the folder dialog's buttons, in the chosen language.
    kMsgYes,     // "&Yes"
    kMsgNo,      // "&No"
    kMsgSelect,  // "Select"
    // The line below a refusal (kMsgFolderUnusable, kMsgNeedsAdminRights) naming its cause; a
    // %s is the path at fault.
    kMsgWhyNotAbsolute,     // "Installation folder: give a whole path, beginning with / or ~."
    kMsgWhyHomeUnusable,    // "Your home folder's name is no UTF-8: ~ cannot stand for it in '%s'."
    kMsgWhyTooLongForText,  // "The path '%s' would pass the 255 bytes the program holds ..."
    kMsgWhyNameTooLong,     // "A name in '%s' is longer than the file system allows ..."
    kMsgWhyTooDeep,         // "'%s' lies more than 31 folders deep."
    kMsgWhyGroupOutside,    // "Start menu group: give a name inside the start menu ..."
    kMsgWhyNoShellFolder,   // "The desktop or start menu folder cannot be read, or ..."
    kMsgWhyNotWritable,     // "You may not write into '%s'."
    kMsgWhyNotFolder,       // "'%s' is no folder."
    kMsgWhyNotRegular,      // "'%s' is no regular file: a link, a folder or a special file ..."
    kMsgWhyReadOnly,        // "'%s' is read-only."
    kMsgWhyLocked,          // "'%s' is marked immutable or append-only (chattr +i or +a)."
    kMsgWhyOthers,          // "'%s' belongs to another user."
    kMsgWhyReadOnlyDisk,    // "'%s' lies on a read-only file system."
    kMsgWhyNotRootsPlace,   // "As root, install only where no other account can change ..."
    kMsgWhyDiskFull,        // "No space is left on the file system of '%s'."
    // The finish page's document that no program opened; %s is its path.
    kMsgNoOpener,  // "No program could open '%s': install xdg-utils, or choose a default ..."
    // On standard error when the toolkit finds no display to open.
    kMsgNeedsDisplay,  // "The installer needs a graphical desktop, but none could be opened ..."
    // More lines below a refusal, for the registry store.
    kMsgWhyUnreadable,  // "'%s' cannot be read."
    kMsgWhyDamaged,     // "'%s' is damaged: the program cannot read the registry entries ..."
    kMsgWhyNoHome,      // "Your home folder cannot be used: the registry entries have no ..."
};

class SetupLanguage {
public:
    static const uint32_t kLanguageCount = 2;
    static const uint32_t kMessageCount = kMsgWhyNoHome + 1;
    // The text of every number outside the message, language-name or terms tables.
    static constexpr const char* kNotAvailable = "=N/A=";

    // German (1) for every user's default language id whose primary language is German (0x0407,
    // 0x0807, 0x0C07, 0x1007, 0x1407, 0x0007 alone, ...), English (0) for every other id.
    void DetectLanguage();

    // Sets the language when it is below kLanguageCount; any other value leaves it unchanged.
    void SetLanguage(uint32_t language);

    uint32_t GetLanguage() const { return m_language; }

    // The name of language index in its own language ("English", "Deutsch"), whatever the
    // current language; kNotAvailable for an index of 2 or more.
    const char* GetLanguageName(uint32_t index) const;

    // Message id (a Message) in the current language (some are printf formats with one %s or
    // %i, which the caller fills in); kNotAvailable for an id of kMessageCount or more.
    const char* GetText(uint32_t id) const;

private:
    uint32_t m_language;  // 0 English, 1 German; zero-filled at creation
};

// The message table: g_texts[id][language], English first.
extern const char* const g_texts[SetupLanguage::kMessageCount][SetupLanguage::kLanguageCount];
// The language names, each in its own language.
extern const char* const g_languageNames[SetupLanguage::kLanguageCount];

extern SetupLanguage* g_setupLanguage;
