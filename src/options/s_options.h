// The game client's options (g_options): every key of config.ini as a typed field bearing the
// key's name, with its default; the 67 key bindings; the unknown lines a load keeps for the
// next save. Load reads config.ini, Save writes it back section by section.
//
// Limits: a value keeps at most 255 characters (longer ones are cut); a kept unknown line is
// at most 255 characters, its line feed included, and at most 99 are kept. No input, however
// long or damaged, writes past a field or a buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/s_file.h"

// One binding of an action: a DirectInput key code (256 and 257: mouse buttons 1 and 2;
// 0: no key) and a modifier (0 none, 1 a key of key_shift1 held, 2 a key of key_shift2 held).
struct KeyBinding {
    uint16_t code;
    uint16_t modifier;
    uint16_t extra;  // not held by the options file; always 0 here
};

// The two bindings of one action.
struct KeyEntry {
    KeyBinding first;
    KeyBinding second;
};

constexpr int kKeyCount = 67;
constexpr int kKeyNameSize = 40;

// The action names of Options::m_keys, in the same order, key_sailup first. Matched without
// case when read, written as they stand (note key_sailDown).
extern const char g_keyNames[kKeyCount][kKeyNameSize];

class HeldFolder;
class StringList;

class Options {
public:
    static constexpr int kLineSize = 256;  // a kept unknown line, LF and NUL included
    static constexpr int kUnknownSlots = 100;
    static constexpr int kMaxUnknownLines = 99;  // the hundredth slot is never written out

    // The debug keys that Save writes only when the last Load met them (index of m_present).
    enum PresenceMark {
        kMarkReserved,
        kMarkTestUser,
        kMarkTestPass,
        kMarkGfxUnpacked,
        kMarkSndUnpacked,
        kMarkVerticalTexel,
        kMarkHorizontalTexel,
        kMarkShowKinameOnlist,
        kMarkCount
    };

    // Every field gets its default: language "german" for a German user default language
    // identifier, else "english"; personal_folder the log's application folder (cut to 255).
    // Never fails; m_loaded is false.
    Options();
    ~Options();

    // Clears the 67 entries of table and sets the default bindings. NULL: nothing.
    void SetDefaultKeys(KeyEntry* table);

    // Opacity from window_transparency in per cent: 255 - pct * 255 / 100, as its low eight
    // bits (so any value gives some result; 0 gives 255, 100 gives 0).
    uint8_t GetWindowAlpha() const;

    // Hooks run after a Load that parsed lines and after a Save that wrote the file.
    void OnLoaded();
    void OnSaved();

    // Reads config.ini at path (NULL: "config.ini" in the application folder; cut to 255)
    // and overlays its values on the fields; the unknown lines and presence marks start afresh.
    // true when the file held at least one line that is not a comment; false when it is
    // missing, empty, unreadable, all comments or no regular file (a link, a FIFO, a device:
    // never followed or opened; m_loaded true: Save writes the fields as they are, and refuses
    // such a place) and after an exception (reported; m_loaded false: Save writes nothing).
    bool Load(const char* path);
    // The same for the file name (a Windows name) in folder (platform/ext_heldFolder.h): read
    // relative to that folder, whatever is renamed or linked around it meanwhile.
    bool Load(const HeldFolder& folder, const char* name);

    // Stores one setting: key (matched without case; empty matches nothing) and value (cut to
    // 255 characters; numbers read like atoi/atof, no number gives 0, u16 keeps the low 16
    // bits; texts cut after their last whole character). A key-binding value reads
    // "mod1;code1;mod2;code2"; the text after the first ';' and each piece of it keep at most
    // 39 characters. An unknown key keeps "key=value\n" in UTF-8, the value cut after its last
    // whole character that lets the line fit 255 bytes; a key too long to leave room for '=', a
    // value character and the line feed is not kept. key and value are the program's text
    // (Windows-1252, other characters as escapes). Reports nothing.
    void ParseEntry(const char* key, const char* value);

    // Writes every field to path (NULL: "config.ini" in the application folder; cut to 255)
    // with CR LF line ends, then the kept unknown lines. Text values are written whole. The old
    // file is replaced whole or not at all, keeping what guards it (ReplaceFileWhole,
    // platform/ext_fileReplace.h); what could not be kept is logged at level 1. Reports
    // nothing else; false when nothing was replaced: before a Load, after a Load that failed
    // with an exception, when a write, the owner, the flush or the rename fails (nothing is left
    // beside the file), when the old file is read-only or another user's (for anyone but root),
    // and when path is there as a link, a folder or another file that is no regular one (never
    // followed).
    bool Save(const char* path);
    // The same for the file name (a Windows name) in folder (platform/ext_heldFolder.h): every
    // step of the replacement works in that folder (ReplaceFileWholeIn), whatever is renamed or
    // linked around it meanwhile; a file that vanished or was swapped since it was judged is not
    // replaced. Its log line names shownPath.
    bool Save(const HeldFolder& folder, const char* name, const char* shownPath);

    // true when path is missing or a regular file: the only kind that is read or replaced (a
    // link, a folder, a FIFO or a device in its place is neither followed nor opened).
    static bool IsRegularOrMissing(const char* path);

    // ---- bookkeeping ----
    char m_unknownLines[kUnknownSlots][kLineSize];  // in UTF-8, as the file holds them
    int32_t m_unknownCount;                         // 0 to 99
    bool m_loaded;

    // ---- [VIDEO] ----
    int32_t media_api;
    int32_t adapter;
    int32_t device;
    int32_t res_width;
    int32_t res_height;
    int32_t res_depth;
    int32_t res_freq;
    int32_t dx_fullreset;
    int32_t dx_vertexbuffer_size;  // raised to 1 by a Load that read lines
    int32_t dx_sw_vertexprocessing;
    int32_t fps_limit;
    int32_t fps_autoadjust;
    int32_t windowed_mode;
    int32_t window_transparency;  // per cent
    int32_t show_rain;
    int32_t show_clouds;
    int32_t show_animals;
    int32_t show_shipwaves;
    int32_t show_cannonsmoke;
    char screenshot_format[128];
    int32_t topmost_window;

    // ---- [AUDIO] ----
    int32_t ambiente_volume;
    int32_t effects_volume;
    int32_t music_volume;
    int32_t enable_sounds;
    int32_t global_sounds;
    int32_t duplicate_sounds;
    int32_t play_chat_sound;
    int32_t play_skill_sound;

    // ---- [INPUT] ----
    int32_t skr_mouse;
    int32_t mouse_navigation;
    uint16_t keypress_delay;
    uint16_t keypress_repeat;

    // ---- [KEYS] ----
    KeyEntry m_keys[kKeyCount];  // named by g_keyNames

    // ---- [INGAME] ----
    int32_t last_character;
    int32_t chat_rows;
    int32_t chat_echo;
    int32_t auto_chathistory;
    int32_t small_chatfont;
    int32_t auto_changechannel;
    int32_t color_channelName;
    int32_t color_playerName;
    int32_t color_vicinity;
    int32_t color_nation;
    int32_t color_global;
    int32_t color_team;
    int32_t color_clan;
    int32_t color_privat;
    int32_t color_ingame;
    int32_t color_system;
    int32_t color_gm;
    int32_t show_minimap;
    int32_t show_targetwin;
    int32_t show_quickbar;
    int32_t show_fighthelp;
    int32_t show_citynames;
    int32_t show_msgcount;
    int32_t show_progresspoints;
    int32_t show_chathistory;
    int32_t show_coordinates;
    int32_t show_enemynames;
    int32_t show_enemyclans;
    int32_t show_enemymodes;
    int32_t show_enemyflags;
    int32_t show_playername_onsea;
    int32_t show_playername_onlist;
    int32_t colored_conditionbar;
    int32_t flag_direction;
    int32_t show_entermsg_buddies;
    int32_t teamlevel_msgbox;
    int32_t auto_target;
    int32_t target_ghostships;
    int32_t mapzoom_1x;
    int32_t mapzoom_2x;
    int32_t do_foodwarning;
    int32_t foodwarning_time;
    int32_t do_moralwarning;
    int32_t moralwarning_time;
    int32_t auto_savegame;

    // ---- [COMM] ----
    int32_t last_server;
    char updater_proxyserver[128];
    int32_t updater_proxyport;
    int32_t visible_timeout;

    // ---- [MISC] ----
    int32_t first_setup;
    char language[40];
    char login[40];
    int32_t save_password;
    int32_t dynamic_loader;
    int32_t startload_ships;
    int32_t startload_terrain;
    int32_t startload_animals;
    int32_t badword_filter;
    char personal_folder[File::kPathSize];

    // ---- [DEBUG] ----
    char debug_logfile[128];
    int32_t clear_logfile;
    int32_t debug_loglevel;
    int32_t debug_loglevelAdv;
    int32_t max_filesize;
    int32_t disable_updater;
    int32_t send_sysconfig;
    int32_t enable_testupdate;
    int32_t reserved;  // this and the rest of the group: written only when marked
    char test_user[40];
    char test_pass[40];
    int32_t gfx_unpacked;
    int32_t snd_unpacked;
    float vertical_texel;
    float horizontal_texel;
    int32_t show_kiname_onlist;

    bool m_present[kMarkCount];  // set by ParseEntry, cleared by each Load

private:
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    // Load's reading of the lines that read adds (their count afterwards; 0: nothing to read).
    bool LoadThrough(const std::function<int32_t(StringList* lines)>& read);
    void ParseLine(const char* line);
    void KeepUnknownLine(const char* key, const char* value);
    // Save's composition of the file, put in place by replace (the text, what it could not
    // carry); shownPath for the log.
    bool SaveThrough(
        const char* shownPath,
        const std::function<bool(const std::string& text, unsigned* shortfall)>& replace);
};

extern Options g_options;
