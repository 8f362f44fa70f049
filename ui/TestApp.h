#pragma once
// For GUI tests: the one application object of the test process, made on first use, and a
// temporary folder that is removed with its contents.
#include "Application.h"

#include <filesystem>
#include <random>
#include <string>

inline TGuardedApplication& TestApp() {
    static int Argc = 1;
    static char Name[] = "tests";
    static char* Argv[] = {Name, nullptr};
    static TGuardedApplication* App = new TGuardedApplication(Argc, Argv);
    return *App;
}

class TTempFolder {
public:
    TTempFolder() {
        std::random_device R;
        FPath = std::filesystem::temp_directory_path() /
                ("sald-" + std::to_string(R()) + "-" + std::to_string(R()));
        std::filesystem::create_directories(FPath);
    }
    ~TTempFolder() {
        std::error_code Ec;
        std::filesystem::remove_all(FPath, Ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    // The folder with a trailing "/".
    std::string Path() const { return FPath.string() + "/"; }
    std::string operator/(const std::string& Name) const { return Path() + Name; }

private:
    std::filesystem::path FPath;
};
