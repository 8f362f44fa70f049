/*
 * Finds the running executable's folder through the /proc/self/exe link, and picks where the
 * program keeps its files: that folder when writable, else .config/ProgramName under HOME, created
 * when missing; both results end in "/".
 */
#include "ProgramFolder.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

std::string ExecutableFolder() {
    std::error_code Ec;
    std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
    if (Ec) return "./";
    std::string Folder = Exe.parent_path().string();
    return Folder.empty() || Folder.back() != '/' ? Folder + "/" : Folder;
}

std::string ProgramFolder(const std::string& ExeFolder, const std::string& ProgramName) {
    if (!ExeFolder.empty() && ::access(ExeFolder.c_str(), W_OK) == 0) {
        return ExeFolder.back() == '/' ? ExeFolder : ExeFolder + "/";
    }
    const char* Home = std::getenv("HOME");
    std::string Folder = std::string(Home && *Home ? Home : ".") + "/.config/" + ProgramName + "/";
    std::error_code Ec;
    // Errors are ignored: the path is returned even when it could not be created.
    std::filesystem::create_directories(Folder, Ec);
    return Folder;
}
