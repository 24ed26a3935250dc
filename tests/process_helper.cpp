// A second process for the process, mutex and system tests. It takes its command from its
// arguments, or, when started without any (as RunMutex::ExecuteMutexed starts programs), from
// the blank-separated words of the environment variable RIV_HELPER_COMMAND.
//   exit <code>              ends with that exit code
//   await <file> [<done>]    ends with 0 once file exists (with 3 after 60 s), first writing
//                            done when given
//   record <file> [words]    writes its working folder, the variable RIV_HELPER_PROBE, whether
//                            it leads a session of its own ("own session" or "shared session")
//                            and each word, one per line, into file (written aside, then
//                            renamed) and ends with 0
//   hold-mutex <name> <result file> <release file>
//                            CreateMutexA(owned, name); writes "1" and the last-error code
//                            into result file, or "0" and the code on failure; holds the
//                            mutex until release file exists (60 s at most)
//   run-mutex <exec|-> <launcher|-> <run> <result file> <release file>
//                            RunMutex::Create on g_runMutex; writes "1" or "0", then the text of
//                            each box shown, one per line, into result file; after a success
//                            holds the mutex until release file exists (60 s at most)
//   set-value <name> <text>  sets the REG_SZ value name of HKEY_CURRENT_USER's root key to text;
//                            ends with 0, or 1 when the registry refuses
//   small-disk <folder> <tmpfs options> <program> [args]
//                            runs program in a mount namespace of its own (in a user namespace
//                            of its own, the user mapped to itself, for anyone but root) in
//                            which folder holds a tmpfs with those options ("size=8k",
//                            "nr_inodes=1"); the tmpfs is seen nowhere else and goes with it.
//                            Ends with 77 where no namespace can be made
//   open <file>              ShellExecuteA "open" on file (a Windows path or a URL); ends with 0
//                            when an opener started, else with 100 plus its result
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/s_mutex.h"
#include "platform/win32.h"

namespace {

std::vector<std::string> Command(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    const char* variable = std::getenv("RIV_HELPER_COMMAND");
    if (words.empty() && variable != NULL) {
        std::istringstream in(variable);
        for (std::string word; in >> word;) words.push_back(word);
    }
    return words;
}

bool Await(const std::string& file) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void WriteWhole(const std::string& file, const std::string& text) {
    const std::string aside = file + ".part";
    std::ofstream(aside, std::ios::binary) << text;
    std::filesystem::rename(aside, file);
}

// /proc/self/stat: "pid (name) state ppid pgrp session ..."; the name may hold anything.
bool LeadsSession() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string state, parent, group, session;
    fields >> state >> parent >> group >> session;
    return std::to_string(std::atol(stat.c_str())) == session;
}

int Record(const std::vector<std::string>& words) {
    const char* probe = std::getenv("RIV_HELPER_PROBE");
    std::string text =
        std::filesystem::current_path().string() + "\n" + (probe ? probe : "") + "\n";
    text += LeadsSession() ? "own session\n" : "shared session\n";
    for (size_t i = 2; i < words.size(); ++i) text += words[i] + "\n";
    WriteWhole(words[1], text);
    return 0;
}

int HoldMutex(const std::vector<std::string>& words) {
    HANDLE mutex = CreateMutexA(NULL, TRUE, words[1].c_str());
    const DWORD error = GetLastError();
    WriteWhole(words[2],
               std::string(mutex != NULL ? "1" : "0") + "\n" + std::to_string(error) + "\n");
    return mutex != NULL && Await(words[3]) ? 0 : 1;
}

const char* Optional(const std::string& word) {
    return word == "-" ? NULL : word.c_str();
}

int HoldRunMutex(const std::vector<std::string>& words) {
    std::string boxes;
    SetMessageBoxHandler([&boxes](HWND, LPCSTR text, LPCSTR, UINT) {
        boxes += std::string(text) + "\n";
        return IDOK;
    });
    const bool created =
        g_runMutex.Create(Optional(words[1]), Optional(words[2]), words[3].c_str());
    WriteWhole(words[4], std::string(created ? "1" : "0") + "\n" + boxes);
    return created && Await(words[5]) ? 0 : 1;
}

int SetValue(const std::vector<std::string>& words) {
    const std::string& text = words[2];
    return RegSetValueExA(HKEY_CURRENT_USER, words[1].c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD(text.size() + 1)) == ERROR_SUCCESS
               ? 0
               : 1;
}

bool WriteProcFile(const char* name, const std::string& text) {
    const int fd = open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return written;
}

// A mount namespace whose mounts reach no other; an ordinary user gets it in a user namespace
// in which the user stays who they are.
bool PrivateMounts() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        if (!WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map",
                           std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map",
                           std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return false;
    } else if (unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    return mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) == 0;
}

int SmallDisk(const std::vector<std::string>& words) {
    if (!PrivateMounts() || mount("riv-small-disk", words[1].c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                                  ("mode=0755," + words[2]).c_str()) != 0)
        return 77;
    std::vector<char*> argv;
    for (size_t i = 3; i < words.size(); ++i) argv.push_back(const_cast<char*>(words[i].c_str()));
    argv.push_back(NULL);
    execv(argv[0], argv.data());
    return 2;
}

int Open(const std::string& file) {
    const INT_PTR result =
        reinterpret_cast<INT_PTR>(ShellExecuteA(NULL, "open", file.c_str(), NULL, NULL, 0));
    return result > 32 ? 0 : 100 + int(result);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words = Command(argc, argv);
    const std::string verb = words.empty() ? "" : words[0];
    if (verb == "exit" && words.size() == 2) return std::atoi(words[1].c_str());
    if (verb == "await" && (words.size() == 2 || words.size() == 3)) {
        if (!Await(words[1])) return 3;
        if (words.size() == 3) WriteWhole(words[2], "done\n");
        return 0;
    }
    if (verb == "record" && words.size() >= 2) return Record(words);
    if (verb == "hold-mutex" && words.size() == 4) return HoldMutex(words);
    if (verb == "run-mutex" && words.size() == 6) return HoldRunMutex(words);
    if (verb == "set-value" && words.size() == 3) return SetValue(words);
    if (verb == "open" && words.size() == 2) return Open(words[1]);
    if (verb == "small-disk" && words.size() >= 4) return SmallDisk(words);
    return 2;
}
