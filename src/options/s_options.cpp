// The options model: the key table, the defaults and the default key bindings.
#include "options/s_options.h"

#include <cfloat>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/s_initOrder.h"
#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "options/s_optionKeys.h"
#include "platform/ext_text.h"
#include "platform/win32.h"

// Constructed at the InitOrder::kOptions slot of GCC's init_priority ordering. The constructor
// calls g_log and g_strUtil, so those globals have to be constructed before this point.
Options g_options __attribute__((init_priority(InitOrder::kOptions)));

// ---- key bindings ----

// name, then the default bindings: modifier and code of the first, modifier and code of the
// second. Codes: DirectInput keyboard codes, 256/257 the mouse buttons.
#define RIV_KEY_BINDINGS(X)             \
    X(key_sailup, 0, 17, 0, 200)        \
    X(key_sailDown, 0, 31, 0, 208)      \
    X(key_turnleft, 0, 30, 0, 203)      \
    X(key_turnright, 0, 32, 0, 205)     \
    X(key_mousenav, 0, 49, 0, 0)        \
    X(key_actionignore, 0, 2, 0, 0)     \
    X(key_actiontrade, 0, 3, 0, 0)      \
    X(key_actioncannon, 0, 4, 0, 0)     \
    X(key_actionboard, 0, 5, 0, 0)      \
    X(key_anchor, 0, 25, 0, 0)          \
    X(key_fireleft, 0, 16, 0, 0)        \
    X(key_fireright, 0, 18, 0, 0)       \
    X(key_ammostandard, 1, 2, 0, 0)     \
    X(key_ammoshatter, 1, 3, 0, 0)      \
    X(key_ammoexplosive, 1, 4, 0, 0)    \
    X(key_nexttarget, 0, 20, 0, 0)      \
    X(key_prevtarget, 2, 20, 0, 0)      \
    X(key_notarget, 0, 22, 0, 0)        \
    X(key_togglemap, 0, 50, 0, 0)       \
    X(key_playercoord, 0, 60, 0, 0)     \
    X(key_citynames, 0, 62, 0, 0)       \
    X(key_enemynames, 0, 63, 0, 0)      \
    X(key_enemymodes, 0, 64, 0, 0)      \
    X(key_action, 0, 256, 0, 0)         \
    X(key_popup, 0, 257, 0, 0)          \
    X(key_enter, 0, 28, 0, 156)         \
    X(key_chathistory, 0, 46, 0, 0)     \
    X(key_chatchannels, 1, 15, 0, 0)    \
    X(key_nexteditfield, 0, 15, 0, 0)   \
    X(key_panic, 0, 1, 0, 0)            \
    X(key_fps, 0, 59, 0, 0)             \
    X(key_screenshot, 0, 61, 0, 0)      \
    X(key_windowedmode, 0, 88, 0, 0)    \
    X(key_toggleqb, 0, 45, 0, 0)        \
    X(key_nextwp, 0, 36, 0, 0)          \
    X(key_prevwp, 0, 37, 0, 0)          \
    X(key_nowp, 0, 38, 0, 0)            \
    X(key_quickbar1, 0, 0, 0, 0)        \
    X(key_quickbar2, 0, 0, 0, 0)        \
    X(key_quickbar3, 0, 0, 0, 0)        \
    X(key_quickbar4, 0, 0, 0, 0)        \
    X(key_quickbar5, 0, 0, 0, 0)        \
    X(key_quickbar6, 0, 0, 0, 0)        \
    X(key_quickbar7, 0, 0, 0, 0)        \
    X(key_quickbar8, 0, 0, 0, 0)        \
    X(key_quickbar9, 0, 0, 0, 0)        \
    X(key_quickbar0, 0, 0, 0, 0)        \
    X(key_onlinehelp, 0, 35, 0, 0)      \
    X(key_draganddrop, 0, 56, 0, 0)     \
    X(key_qlogs, 1, 38, 0, 0)           \
    X(key_qmaps, 1, 50, 0, 0)           \
    X(key_qcrew, 1, 46, 0, 0)           \
    X(key_qships, 1, 33, 0, 0)          \
    X(key_qperson, 1, 25, 0, 0)         \
    X(key_qbuddies, 1, 48, 0, 0)        \
    X(key_qoptions, 1, 24, 0, 0)        \
    X(key_nextmessage, 0, 48, 0, 0)     \
    X(key_shift1, 0, 42, 0, 54)         \
    X(key_shift2, 0, 29, 0, 157)        \
    X(key_console, 0, 0, 0, 0)          \
    X(key_reserved1, 0, 0, 0, 0)        \
    X(key_reserved2, 0, 0, 0, 0)        \
    X(key_reserved3, 0, 0, 0, 0)        \
    X(key_fightstepleft, 0, 203, 0, 0)  \
    X(key_fightstepright, 0, 205, 0, 0) \
    X(key_fightattack, 0, 256, 0, 0)    \
    X(key_fightdefend, 0, 257, 0, 0)

// Stringizes each action name from the binding list. Every name plus its NUL has to fit in
// kKeyNameSize, which is 40 bytes.
#define RIV_KEY_NAME(name, mod1, code1, mod2, code2) #name,
const char g_keyNames[kKeyCount][kKeyNameSize] = {RIV_KEY_BINDINGS(RIV_KEY_NAME)};
#undef RIV_KEY_NAME

namespace {

// Emits one KeyEntry per action in KeyBinding's field order, with the code before the modifier and
// extra always 0. For example, key_ammostandard (1, 2, 0, 0) becomes {{2, 1, 0}, {0, 0, 0}}.
#define RIV_KEY_DEFAULT(name, mod1, code1, mod2, code2) {{code1, mod1, 0}, {code2, mod2, 0}},
const KeyEntry kDefaultKeys[] = {RIV_KEY_BINDINGS(RIV_KEY_DEFAULT)};
#undef RIV_KEY_DEFAULT
// kDefaultKeys is sized by the list, while g_keyNames is sized by kKeyCount. This assertion
// therefore fails as soon as the list no longer holds exactly 67 actions.
static_assert(sizeof kDefaultKeys / sizeof kDefaultKeys[0] == kKeyCount, "one default per name");

// ---- the key table ----

template <class T>
struct FieldType;
// Maps a field's C++ type to its OptionType. The primary template has no definition, so a field of
// any type without a specialization here stops RIV_MARKED from compiling.
template <>
struct FieldType<int32_t> {
    static constexpr OptionType value = OptionType::Int;
};
template <>
struct FieldType<uint16_t> {
    static constexpr OptionType value = OptionType::U16;
};
template <>
struct FieldType<float> {
    static constexpr OptionType value = OptionType::Float;
};
// Any char array is a text field. Its capacity N reaches the table through sizeof in RIV_MARKED,
// and StoreOption later cuts values to that size.
template <size_t N>
struct FieldType<char[N]> {
    static constexpr OptionType value = OptionType::Text;
};

// OptionKey keeps offset and size as uint16_t, so every field has to lie within the first 65535
// bytes of Options.
static_assert(sizeof(Options) <= UINT16_MAX, "field offsets are kept in 16 bits");

}  // namespace

// The field bears the key's name, so the name, type, offset and size all come from it.
#define RIV_MARKED(section, key, def, mark)                               \
    {                                                                     \
#key, FieldType < decltype(Options::key)> ::value, section, mark, \
            static_cast < uint16_t>(offsetof(Options, key)),              \
            static_cast < uint16_t>(sizeof(Options::key)), def            \
    }
// Unmarked keys carry -1, meaning they have no slot in m_present.
#define RIV_OPTION(section, key, def) RIV_MARKED(section, key, def, -1)

// Rows are grouped by section in OptionSection order. The nameless Bindings row carries
// kSectionKeys and covers all of m_keys through its offset and size. Together with the 108 named
// keys it fills the 109 rows of kOptionKeyCount. A NULL default stores an empty value.
const OptionKey kOptionKeys[kOptionKeyCount] = {
    RIV_OPTION(kSectionVideo, media_api, "0"),
    RIV_OPTION(kSectionVideo, adapter, "0"),
    RIV_OPTION(kSectionVideo, device, "0"),
    RIV_OPTION(kSectionVideo, res_width, "1024"),
    RIV_OPTION(kSectionVideo, res_height, "768"),
    RIV_OPTION(kSectionVideo, res_depth, "32"),
    RIV_OPTION(kSectionVideo, res_freq, "60"),
    RIV_OPTION(kSectionVideo, dx_fullreset, "0"),
    RIV_OPTION(kSectionVideo, dx_vertexbuffer_size, "1024"),
    RIV_OPTION(kSectionVideo, dx_sw_vertexprocessing, "0"),
    RIV_OPTION(kSectionVideo, fps_limit, "0"),
    RIV_OPTION(kSectionVideo, fps_autoadjust, "0"),
    RIV_OPTION(kSectionVideo, windowed_mode, "0"),
    RIV_OPTION(kSectionVideo, window_transparency, "15"),
    RIV_OPTION(kSectionVideo, show_rain, "1"),
    RIV_OPTION(kSectionVideo, show_clouds, "1"),
    RIV_OPTION(kSectionVideo, show_animals, "1"),
    RIV_OPTION(kSectionVideo, show_shipwaves, "2"),
    RIV_OPTION(kSectionVideo, show_cannonsmoke, "2"),
    RIV_OPTION(kSectionVideo, screenshot_format, "bmp"),
    RIV_OPTION(kSectionVideo, topmost_window, "0"),

    RIV_OPTION(kSectionAudio, ambiente_volume, "80"),
    RIV_OPTION(kSectionAudio, effects_volume, "100"),
    RIV_OPTION(kSectionAudio, music_volume, "60"),
    RIV_OPTION(kSectionAudio, enable_sounds, "1"),
    RIV_OPTION(kSectionAudio, global_sounds, "1"),
    RIV_OPTION(kSectionAudio, duplicate_sounds, "1"),
    RIV_OPTION(kSectionAudio, play_chat_sound, "1"),
    RIV_OPTION(kSectionAudio, play_skill_sound, "0"),

    RIV_OPTION(kSectionInput, skr_mouse, "1"),
    RIV_OPTION(kSectionInput, mouse_navigation, "0"),
    RIV_OPTION(kSectionInput, keypress_delay, "200"),
    RIV_OPTION(kSectionInput, keypress_repeat, "75"),

    {"", OptionType::Bindings, kSectionKeys, -1, static_cast<uint16_t>(offsetof(Options, m_keys)),
     static_cast<uint16_t>(sizeof(Options::m_keys)), NULL},

    RIV_OPTION(kSectionIngame, last_character, "-1"),
    RIV_OPTION(kSectionIngame, chat_rows, "8"),
    RIV_OPTION(kSectionIngame, chat_echo, "1"),
    RIV_OPTION(kSectionIngame, auto_chathistory, "1"),
    RIV_OPTION(kSectionIngame, small_chatfont, "0"),
    RIV_OPTION(kSectionIngame, auto_changechannel, "1"),
    RIV_OPTION(kSectionIngame, color_channelName, "1"),
    RIV_OPTION(kSectionIngame, color_playerName, "-2"),
    RIV_OPTION(kSectionIngame, color_vicinity, "8"),
    RIV_OPTION(kSectionIngame, color_nation, "8"),
    RIV_OPTION(kSectionIngame, color_global, "1"),
    RIV_OPTION(kSectionIngame, color_team, "9"),
    RIV_OPTION(kSectionIngame, color_clan, "5"),
    RIV_OPTION(kSectionIngame, color_privat, "7"),
    RIV_OPTION(kSectionIngame, color_ingame, "6"),
    RIV_OPTION(kSectionIngame, color_system, "1"),
    RIV_OPTION(kSectionIngame, color_gm, "3"),
    RIV_OPTION(kSectionIngame, show_minimap, "3"),
    RIV_OPTION(kSectionIngame, show_targetwin, "1"),
    RIV_OPTION(kSectionIngame, show_quickbar, "1"),
    RIV_OPTION(kSectionIngame, show_fighthelp, "0"),
    RIV_OPTION(kSectionIngame, show_citynames, "1"),
    RIV_OPTION(kSectionIngame, show_msgcount, "1"),
    RIV_OPTION(kSectionIngame, show_progresspoints, "0"),
    RIV_OPTION(kSectionIngame, show_chathistory, "1"),
    RIV_OPTION(kSectionIngame, show_coordinates, "1"),
    RIV_OPTION(kSectionIngame, show_enemynames, "1"),
    RIV_OPTION(kSectionIngame, show_enemyclans, "1"),
    RIV_OPTION(kSectionIngame, show_enemymodes, "1"),
    RIV_OPTION(kSectionIngame, show_enemyflags, "1"),
    RIV_OPTION(kSectionIngame, show_playername_onsea, "1"),
    RIV_OPTION(kSectionIngame, show_playername_onlist, "0"),
    RIV_OPTION(kSectionIngame, colored_conditionbar, "1"),
    RIV_OPTION(kSectionIngame, flag_direction, "0"),
    RIV_OPTION(kSectionIngame, show_entermsg_buddies, "1"),
    RIV_OPTION(kSectionIngame, teamlevel_msgbox, "1"),
    RIV_OPTION(kSectionIngame, auto_target, "1"),
    RIV_OPTION(kSectionIngame, target_ghostships, "0"),
    RIV_OPTION(kSectionIngame, mapzoom_1x, "0"),
    RIV_OPTION(kSectionIngame, mapzoom_2x, "0"),
    RIV_OPTION(kSectionIngame, do_foodwarning, "1"),
    RIV_OPTION(kSectionIngame, foodwarning_time, "360"),
    RIV_OPTION(kSectionIngame, do_moralwarning, "1"),
    RIV_OPTION(kSectionIngame, moralwarning_time, "-50"),
    RIV_OPTION(kSectionIngame, auto_savegame, "1"),

    RIV_OPTION(kSectionComm, last_server, "0"),
    RIV_OPTION(kSectionComm, updater_proxyserver, NULL),
    RIV_OPTION(kSectionComm, updater_proxyport, "0"),
    RIV_OPTION(kSectionComm, visible_timeout, "500"),

    RIV_OPTION(kSectionMisc, first_setup, "1"),
    RIV_OPTION(kSectionMisc, language, NULL),  // by the user's language, see the constructor
    RIV_OPTION(kSectionMisc, login, NULL),
    RIV_OPTION(kSectionMisc, save_password, "0"),
    RIV_OPTION(kSectionMisc, dynamic_loader, "1"),
    RIV_OPTION(kSectionMisc, startload_ships, "1"),
    RIV_OPTION(kSectionMisc, startload_terrain, "1"),
    RIV_OPTION(kSectionMisc, startload_animals, "1"),
    RIV_OPTION(kSectionMisc, badword_filter, "1"),
    RIV_OPTION(kSectionMisc, personal_folder, NULL),  // the application folder

    RIV_OPTION(kSectionDebug, debug_logfile, "_debug.log"),
    RIV_OPTION(kSectionDebug, clear_logfile, "0"),
    RIV_OPTION(kSectionDebug, debug_loglevel, "-1"),
    RIV_OPTION(kSectionDebug, debug_loglevelAdv, "-1"),
    RIV_OPTION(kSectionDebug, max_filesize, "2000000"),
    RIV_OPTION(kSectionDebug, disable_updater, "0"),
    RIV_OPTION(kSectionDebug, send_sysconfig, "1"),
    RIV_OPTION(kSectionDebug, enable_testupdate, "0"),
    RIV_MARKED(kSectionDebug, reserved, "0", Options::kMarkReserved),
    RIV_MARKED(kSectionDebug, test_user, NULL, Options::kMarkTestUser),
    RIV_MARKED(kSectionDebug, test_pass, NULL, Options::kMarkTestPass),
    RIV_MARKED(kSectionDebug, gfx_unpacked, "1", Options::kMarkGfxUnpacked),
    RIV_MARKED(kSectionDebug, snd_unpacked, "1", Options::kMarkSndUnpacked),
    RIV_MARKED(kSectionDebug, vertical_texel, "0.5", Options::kMarkVerticalTexel),
    RIV_MARKED(kSectionDebug, horizontal_texel, "0.5", Options::kMarkHorizontalTexel),
    RIV_MARKED(kSectionDebug, show_kiname_onlist, "0", Options::kMarkShowKinameOnlist),
};

#undef RIV_OPTION
#undef RIV_MARKED

// Indexed by OptionSection, so this order has to follow the enum's and end with [UNKNOWN] for
// kSectionUnknown.
const char* const kSectionHeaders[kSectionCount] = {
    "[VIDEO]", "[AUDIO]", "[INPUT]", "[KEYS]",    "[INGAME]",
    "[COMM]",  "[MISC]",  "[DEBUG]", "[UNKNOWN]",
};

namespace {

// atof's reading; a value beyond the float range becomes an infinity instead of overflowing.
float ReadFloat(const char* text) {
    // strtod reads what atof reads and returns plus or minus HUGE_VAL on overflow. The checks
    // below turn anything beyond FLT_MAX into a float infinity: "1e39" yields +infinity. A NaN
    // fails both comparisons and is cast as it is.
    double value = std::strtod(text, NULL);
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Scans a fixed list of LANGID values. Only an exact match of the whole 16-bit identifier counts.
bool IsGermanLanguage(LANGID id) {
    static const LANGID kGerman[] = {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407};
    for (LANGID german : kGerman)
        if (id == german) return true;
    return false;
}

}  // namespace

// strtoll saturates at the long long range, and the checks narrow the result to int32. For
// example, "3000000000" gives 2147483647, "  -12abc" gives -12, and "abc" gives 0.
int32_t ReadOptionInt(const char* text) {
    if (text == NULL) return 0;
    long long value = std::strtoll(text, NULL, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void CopyWhole(char* dst, uint32_t size, const char* text) {
    // whole is the byte length of the longest prefix of whole characters within size - 1 bytes,
    // which keeps the last byte for the NUL. When whole is 0, the text is passed as NULL so that
    // Copy is not asked for a full copy.
    const size_t whole = WholeCharactersIn(text, size - 1);
    // Copy takes a count of 0 as "all".
    g_strUtil.Copy(dst, size, whole > 0 ? text : NULL, static_cast<uint32_t>(whole));
}

// A NULL value becomes "", so every numeric reader gets a string and a text field ends up empty.
void StoreOption(Options& options, const OptionKey& key, const char* value) {
    if (value == NULL) value = "";
    // OptionField returns a const pointer, but options itself is writable here, so casting the
    // const away is allowed.
    char* field = const_cast<char*>(OptionField(options, key));
    switch (key.type) {
        case OptionType::Int: *reinterpret_cast<int32_t*>(field) = ReadOptionInt(value); break;
        // Keeps the low 16 bits of the clamped int: "70000" stores 4464 and "-1" stores 65535.
        case OptionType::U16:
            *reinterpret_cast<uint16_t*>(field) = static_cast<uint16_t>(ReadOptionInt(value));
            break;
        case OptionType::Float: *reinterpret_cast<float*>(field) = ReadFloat(value); break;
        // The capacity comes from the key row. For login it is 40 bytes, so at most 39 bytes of
        // text plus the NUL are stored.
        case OptionType::Text: CopyWhole(field, key.size, value); break;
        // The Bindings row spans m_keys as a whole and nothing is stored through it here, so the
        // constructor sets the bindings separately with SetDefaultKeys.
        case OptionType::Bindings: break;
    }
}

Options::Options() {
    // Nothing here can fail; a fault must not stop static initialisation.
    m_loaded = false;
    // g_options has static storage and is zero-initialized before this constructor runs. If an
    // exception ends the block early, the fields not yet reached stay zero.
    try {
        // Defaults go through the same StoreOption path as file values, so "0.5" becomes the float
        // 0.5 and "-1" the int -1. The rows with NULL defaults, language among them, are left
        // empty until the lines below.
        for (const OptionKey& key : kOptionKeys) StoreOption(*this, key, key.defaultValue);
        SetDefaultKeys(m_keys);
        // GetUserDefaultLangID gives the user's default language identifier. A match in
        // IsGermanLanguage picks "german", and any other identifier picks "english".
        g_strUtil.Copy(language, sizeof language,
                       IsGermanLanguage(GetUserDefaultLangID()) ? "german" : "english");
        // Copied with the field's own size, so an application path longer than File::kPathSize - 1
        // bytes is cut.
        g_strUtil.Copy(personal_folder, sizeof personal_folder, g_log.GetAppPath());
        // Each Load starts these afresh; cleared here too, so an instance is sound before one.
        m_unknownCount = 0;
        // All presence marks start false, so none of the marked debug keys counts as met until a
        // Load reads it.
        std::memset(m_present, 0, sizeof m_present);
    } catch (...) {
    }
}

Options::~Options() {}

// sizeof kDefaultKeys covers all 67 KeyEntry rows, so the whole table is overwritten, extra fields
// included. table must therefore hold at least kKeyCount entries.
void Options::SetDefaultKeys(KeyEntry* table) {
    if (table == NULL) return;
    std::memcpy(table, kDefaultKeys, sizeof kDefaultKeys);
}

// The default of 15 gives 255 - 3825 / 100 = 255 - 38 = 217. A value of 150 gives -127, which is
// returned as 129. The division truncates toward zero.
uint8_t Options::GetWindowAlpha() const {
    // In 64 bits, so that no percentage overflows; the low eight bits are the same.
    int64_t alpha = 255 - static_cast<int64_t>(window_transparency) * 255 / 100;
    return static_cast<uint8_t>(alpha);
}

void Options::OnLoaded() {}

void Options::OnSaved() {}

// GetFileAttributesA returns INVALID_FILE_ATTRIBUTES when it cannot read attributes, as for a
// missing path, and that counts as missing. Otherwise the path passes only when none of the
// reparse-point, directory and system bits is set.
bool Options::IsRegularOrMissing(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes == INVALID_FILE_ATTRIBUTES ||
           (attributes &
            (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)) == 0;
}
