/*
 * Holds the installer's two-language message table, indexed first by message id and then by
 * language, and the names of the two languages, along with the object that picks entries from them
 * for the current language. DetectLanguage or SetLanguage sets m_language, and GetText and
 * GetLanguageName then read the tables. Each getter checks its own index against the table size,
 * and m_language is kept below kLanguageCount by its two setters. g_setupLanguage is the one
 * shared instance; it starts null here, and callers dereference it without a check.
 */
#include "main/u_setupLanguage.h"

#include "platform/win32.h"

// Starts null. SetupRessource's ReportCorrupted, GetLanguageString, GetTermsLineCount and
// GetTermsLine all dereference it directly, so any of them called before start-up sets this
// pointer reads through null.
SetupLanguage* g_setupLanguage = nullptr;

// Windows-1252 bytes: the umlauts are hex escapes (a literal is split after an escape that a
// hex digit follows, so the escape ends there). The formatter would put each piece on a line
// of its own: the table keeps one message a row.
// clang-format off
const char* const g_texts[SetupLanguage::kMessageCount][SetupLanguage::kLanguageCount] = {
    /*  0 */ {"The setup file is corrupted (%i)!", "Die Installations-Datei ist fehlerhaft (%i)!"},
    /*  1 */ {"english", "german"},
    /*  2 */ {"%s - Installation", "%s - Installation"},
    /*  3 */ {"Cancel", "Abbrechen"},
    /*  4 */ {"<< Back", "<< Zur\xFC" "ck"},
    /*  5 */ {"Next >>", "Weiter >>"},
    /*  6 */ {"Start!", "Start!"},
    /*  7 */ {"Finished!", "Fertig!"},
    /*  8 */ {"Ok", "Ok"},
    /*  9 */ {"Error:", "Fehler:"},
    /* 10 */ {"Information:", "Information:"},
    /* 11 */ {"Please select a language:", "Bitte w\xE4hlen Sie eine Sprache:"},
    /* 12 */ {"Yes, I have read the terms of use", "Ja, ich habe die Nutzungsbedingungen gelesen"},
    /* 13 */ {"and understand it and accept it.", "und verstanden und akzeptiere sie."},
    /* 14 */ {"Installation folder:", "Installations-Verzeichnis:"},
    /* 15 */ {"Browse...", "Durchsuchen..."},
    /* 16 */ {"Required disk space:", "Ben\xF6tigter Plattenplatz:"},
    /* 17 */ {"Available disk space:", "Verf\xFCgbarer Plattenplatz:"},
    /* 18 */ {"%s MB", "%s MB"},
    /* 19 */ {"Name of start menu group:", "Name der Startmen\xFC-Gruppe:"},
    /* 20 */ {"Hint: Leave the field empty if you don't want to create a startmenu group.",
              "Hinweis: Lassen Sie das Feld leer, wenn kein Startmen\xFC-Eintrag erzeugt werden soll."},
    /* 21 */ {"register/start menu entry for current user",
              "Registrierung/Startmen\xFC-Eintrag f\xFCr aktuellen Nutzer"},
    /* 22 */ {"register/start menu entry for all users",
              "Registrierung/Startmen\xFC-Eintrag f\xFCr alle Nutzer"},
    /* 23 */ {"create icon on the desktop", "Symbol auf dem Desktop erstellen"},
    /* 24 */ {"Progress:", "Status:"},
    /* 25 */ {"Current file: %s", "Aktuelle Datei: %s"},
    /* 26 */ {"Show important information", "Wichtige Informationen anzeigen"},
    /* 27 */ {"Start %s", "%s starten"},
    /* 28 */ {"Installation was successful finished.", "Die Installation wurde erfolgreich abgeschlossen."},
    /* 29 */ {"An error occured while installation.",
              "W\xE4hrend der Installation ist ein Fehler aufgetreten."},
    /* 30 */ {"File Not Found: '%s'!", "Datei nicht gefunden: '%s'!"},
    /* 31 */ {"There is not enough space left on the selected drive. Do you want to select another one?",
              "Auf dem gew\xE4hlten Laufwerk ist nicht gen\xFCgend Platz. M\xF6" "chten Sie ein anderes "
              "w\xE4hlen?"},
    /* 32 */ {"The selected folder is not empty. Do you want to choose another one?",
              "Das gew\xE4hlte Verzeichnis ist nicht leer. M\xF6" "chten Sie ein anderes w\xE4hlen?"},
    /* 33 */ {"The selected folder can't be used. Please select another one.",
              "Das gew\xE4hlte Verzeichnis kann nicht genutzt werden. Bitte w\xE4hlen Sie ein anderes."},
    /* 34 */ {"There is an older client installed in the selected folder. It is recommended to "
              "uninstall it first. Do you want to do this now?",
              "In dem gew\xE4hlten Verzeichnis ist ein \xE4lterer Client installiert. Es wird "
              "empfohlen, diesen erst zu deinstallieren. M\xF6" "chten Sie dies jetzt tun?"},
    /* 35 */ {"To install SKR for all users you need extented access rights for Windows!",
              "Um SKR f\xFCr alle Nutzer zu installieren, ben\xF6tigen Sie erweiterte Zugriffsrechte "
              "f\xFCr Windows!"},
    /* 36 */ {"Create folder: '%s'", "Erstelle Verzeichnis: '%s'"},
    /* 37 */ {"Create file: '%s'", "Erstelle Datei: '%s'"},
    /* 38 */ {"Create registry entries and symbols.", "Erstelle Registry-Eintr\xE4ge und Symbole."},
    /* 39 */ {"Could not create folder: '%s'!", "Konnte Verzeichnis '%s' nicht erstellen!"},
    /* 40 */ {"Could not create file: '%s'!", "Konnte Datei '%s' nicht erstellen!"},
    /* 41 */ {"Could not create link: '%s'!", "Konnte Verkn\xFCpfung '%s' nicht erstellen!"},
    /* 42 */ {"Could not update registry information!", "Konnte Registry-Eintr\xE4ge nicht speichern!"},
    /* 43 */ {"Could not determine correct Windows version!", "Konnte genaue Windows-Version nicht bestimmen!"},
    /* 44 */ {"Note: This client version is for beta testing and should not be installed over the "
              "client for the live server.",
              "Hinweis: Diese Client-Version ist f\xFCr den Betatest gedacht und sollte nicht \xFC"
              "ber den Client f\xFCr den Live-Server installiert werden."},
    /* 45 */ {"&Yes", "&Ja"},
    /* 46 */ {"&No", "&Nein"},
    /* 47 */ {"Select", "Ausw\xE4hlen"},
    /* 48 */ {"Installation folder: give a whole path, beginning with / or ~.",
              "Installations-Verzeichnis: Geben Sie einen vollst\xE4ndigen Pfad an, der mit / oder ~ beginnt."},
    /* 49 */ {"Your home folder's name is no UTF-8: ~ cannot stand for it in '%s'.",
              "Der Name Ihres Home-Verzeichnisses ist kein UTF-8: ~ kann in '%s' nicht daf\xFCr stehen."},
    /* 50 */ {"The path '%s' would pass the 255 bytes the program holds; a character outside Western "
              "European scripts (Cyrillic, Chinese, ...) takes 5 of them.",
              "Der Pfad '%s' w\xE4re l\xE4nger als die 255 Bytes, die das Programm fasst; ein Zeichen "
              "au\xDF" "erhalb westeurop\xE4ischer Schriften (Kyrillisch, Chinesisch, ...) belegt 5 davon."},
    /* 51 */ {"A name in '%s' is longer than the file system allows (255 bytes in UTF-8).",
              "Ein Name in '%s' ist l\xE4nger, als das Dateisystem erlaubt (255 Bytes in UTF-8)."},
    /* 52 */ {"'%s' lies more than 31 folders deep.", "'%s' liegt mehr als 31 Verzeichnisse tief."},
    /* 53 */ {"Start menu group: give a name inside the start menu, with no / in front and no .. leading out.",
              "Startmen\xFC-Gruppe: Geben Sie einen Namen im Startmen\xFC an, ohne / am Anfang und ohne "
              ".., das hinausf\xFChrt."},
    /* 54 */ {"The desktop or start menu folder cannot be read, or its path passes the program's 255 bytes.",
              "Der Desktop- oder Startmen\xFC-Ordner ist nicht lesbar, oder sein Pfad ist l\xE4nger als "
              "die 255 Bytes des Programms."},
    /* 55 */ {"You may not write into '%s'.", "Sie d\xFCrfen nicht in '%s' schreiben."},
    /* 56 */ {"'%s' is no folder.", "'%s' ist kein Verzeichnis."},
    /* 57 */ {"'%s' is no regular file: a link, a folder or a special file stands there.",
              "'%s' ist keine gew\xF6hnliche Datei: Dort steht eine Verkn\xFCpfung, ein Verzeichnis "
              "oder eine Spezialdatei."},
    /* 58 */ {"'%s' is read-only.", "'%s' ist schreibgesch\xFCtzt."},
    /* 59 */ {"'%s' is marked immutable or append-only (chattr +i or +a).",
              "'%s' ist als unver\xE4nderlich oder nur erweiterbar markiert (chattr +i oder +a)."},
    /* 60 */ {"'%s' belongs to another user.", "'%s' geh\xF6rt einem anderen Benutzer."},
    /* 61 */ {"'%s' lies on a read-only file system.",
              "'%s' liegt auf einem schreibgesch\xFCtzten Dateisystem."},
    /* 62 */ {"As root, install only where no other account can change a folder on the way, outside "
              "every other user's home: '%s' is no such place.",
              "Als root nur dort installieren, wo kein anderes Konto einen Ordner auf dem Weg "
              "\xE4ndern kann, au\xDF" "erhalb der Heimatordner anderer Benutzer: '%s' ist kein "
              "solcher Ort."},
    /* 63 */ {"No space is left on the file system of '%s'.",
              "Auf dem Dateisystem von '%s' ist kein Platz mehr frei."},
    /* 64 */ {"No program could open '%s': install xdg-utils, or choose a default application for "
              "this kind of file.",
              "Kein Programm konnte '%s' \xF6" "ffnen: Installieren Sie xdg-utils, oder w\xE4hlen Sie ein "
              "Standardprogramm f\xFCr diese Art von Datei."},
    /* 65 */ {"The installer needs a graphical desktop, but none could be opened (DISPLAY or "
              "WAYLAND_DISPLAY).",
              "Das Installationsprogramm ben\xF6tigt eine grafische Oberfl\xE4" "che, aber keine "
              "lie\xDF sich \xF6" "ffnen (DISPLAY oder WAYLAND_DISPLAY)."},
    /* 66 */ {"'%s' cannot be read.", "'%s' kann nicht gelesen werden."},
    /* 67 */ {"'%s' is damaged: the program cannot read the registry entries in it.",
              "'%s' ist besch\xE4" "digt: Das Programm kann die Registry-Eintr\xE4ge darin nicht "
              "lesen."},
    /* 68 */ {"Your home folder cannot be used: the registry entries have no place to be kept.",
              "Ihr Home-Verzeichnis ist nicht nutzbar: Die Registry-Eintr\xE4ge haben keinen Ort, an "
              "dem sie gespeichert werden k\xF6nnen."},
};
// clang-format on

const char* const g_languageNames[SetupLanguage::kLanguageCount] = {"English", "Deutsch"};

// PRIMARYLANGID keeps the low 10 bits of the id and drops the sublanguage. So 0x0C07 gives 0x07,
// which equals LANG_GERMAN and yields 1, while 0x0409 gives 0x09 and yields 0. The result is
// always 0 or 1, both valid columns of g_texts.
void SetupLanguage::DetectLanguage() {
    // German wherever it is spoken, and German without a territory.
    m_language = PRIMARYLANGID(GetUserDefaultLangID()) == LANG_GERMAN ? 1 : 0;
}

// Rejecting out-of-range values keeps m_language below kLanguageCount. GetText indexes g_texts
// with it unchecked, and SetupRessource indexes m_langFirst, m_termsCount and m_termsFirst with
// it, so a larger value would read past those arrays. SetLanguage(2) leaves the current 0 or 1 in
// place.
void SetupLanguage::SetLanguage(uint32_t language) {
    if (language < kLanguageCount) m_language = language;
}

// Reads only g_languageNames and ignores m_language, so the same index gives the same name in
// either language. Index 1 gives "Deutsch" even while English is chosen.
const char* SetupLanguage::GetLanguageName(uint32_t index) const {
    return index < kLanguageCount ? g_languageNames[index] : kNotAvailable;
}

// Indexes row id, then the current language's column. With German chosen, id 3 (kMsgCancel) gives
// "Abbrechen". With 69 messages, kMessageCount is 69, so id 69 or more gives kNotAvailable. The
// pointer is to static storage and is never null, so callers may pass it straight to a
// printf-style call and must not free it.
const char* SetupLanguage::GetText(uint32_t id) const {
    return id < kMessageCount ? g_texts[id][m_language] : kNotAvailable;
}
