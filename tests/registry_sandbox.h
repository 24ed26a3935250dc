// A temporary folder holding the registry store (RIV_REGISTRY_DIR) and a home folder (HOME, the
// XDG base variables unset) for one test; the environment is restored and the folder removed
// at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>

class RegistrySandbox {
public:
    RegistrySandbox() {
        std::random_device random;
        // The real folder, as for TempFolder: paths below it are shown as they are.
        root_ = std::filesystem::canonical(std::filesystem::temp_directory_path()) /
                ("riv_registry_" + std::to_string(random()));
        std::filesystem::create_directories(root_ / "store");
        std::filesystem::create_directories(root_ / "home");
        Setenv("RIV_REGISTRY_DIR", (root_ / "store").string());
        Setenv("HOME", (root_ / "home").string());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            Unsetenv(name);
    }
    ~RegistrySandbox() {
        for (const auto& saved : saved_) {
            if (saved.second.first)
                setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
            else
                unsetenv(saved.first.c_str());
        }
        std::error_code ignored;
        std::filesystem::permissions(root_ / "store", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    // Sets or clears a variable until the sandbox ends.
    void Setenv(const char* name, const std::string& value) {
        Remember(name);
        setenv(name, value.c_str(), 1);
    }
    void Unsetenv(const char* name) {
        Remember(name);
        unsetenv(name);
    }

    const std::filesystem::path& Root() const { return root_; }
    std::string StoreFile(const char* name = "current_user.reg") const {
        return (root_ / "store" / name).string();
    }

private:
    void Remember(const char* name) {
        if (saved_.count(name)) return;
        const char* value = std::getenv(name);
        saved_[name] = {value != nullptr, value ? value : ""};
    }

    std::filesystem::path root_;
    std::map<std::string, std::pair<bool, std::string>> saved_;
};
