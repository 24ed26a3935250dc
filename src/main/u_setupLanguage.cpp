#include "main/u_setupLanguage.h"

#include "platform/win32.h"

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
};
// clang-format on

const char* const g_languageNames[SetupLanguage::kLanguageCount] = {"English", "Deutsch"};

void SetupLanguage::DetectLanguage() {
    switch (GetUserDefaultLangID()) {
        case 0x0407:  // Germany
        case 0x0807:  // Switzerland
        case 0x0C07:  // Austria
        case 0x1007:  // Luxembourg
        case 0x1407:  // Liechtenstein
            m_language = 1;
            break;
        default: m_language = 0; break;
    }
}

void SetupLanguage::SetLanguage(uint32_t language) {
    if (language < kLanguageCount) m_language = language;
}

const char* SetupLanguage::GetLanguageName(uint32_t index) const {
    return index < kLanguageCount ? g_languageNames[index] : kNotAvailable;
}

const char* SetupLanguage::GetText(uint32_t id) const {
    return id < kMessageCount ? g_texts[id][m_language] : kNotAvailable;
}
