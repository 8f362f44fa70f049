#pragma once
// For GUI tests: the one application object of the test process, made on first use, and a
// temporary folder that is removed with its contents.
#include "Application.h"

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Serves the pending events and those they post in turn (a resize's layout, a queued fitting
// of the splitter, repaints) for a fixed number of rounds, however long each takes. A wait of a
// fixed time may end, on a loaded machine, before the chain has run its course.
inline void ServePendingEvents(int Rounds = 20) {
    for (int i = 0; i < Rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// For a test program that checks placement on screen: before the application object exists,
// makes the offscreen platform show one screen of Width x Height device pixels at Scale.
inline void UseVirtualScreen(int Width, int Height, int Scale) {
    static TTempFolder Dir;
    const std::string Config = Dir / "screens.json";
    std::ofstream(Config) << R"({"screens": [{"name": "virtual", "x": 0, "y": 0, "width": )"
                          << Width << R"(, "height": )" << Height << R"(, "logicalDpi": 96}]})";
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + Config).c_str(), 1);
    ::setenv("QT_SCALE_FACTOR", std::to_string(Scale).c_str(), 1);
}
