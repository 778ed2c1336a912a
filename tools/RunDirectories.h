#pragma once
// The directories a HotSync run needs and its --log file: checked before anything is
// made, made once every argument is found good, and undone when the run cannot start
// after all, so that a refusal leaves everything as it was.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hotsync {

// What a run has made before its HotSync starts, for Undo.
struct Preparation {
    std::vector<std::filesystem::path> directories;  // in the order they were made
    std::string log;             // the --log file, once its marker is written or tried
    bool logExisted = false;
    std::uintmax_t logSize = 0;  // its size before, when it existed

    void Undo();
};

// Makes the `missing` directories, outermost first, each one made noted in `made`;
// false, with `error` ("WHAT cannot be created: ..."), when one cannot be.
bool MakeDirectories(const std::vector<std::filesystem::path>& missing, const std::string& what, std::string& error,
                     Preparation& made);

// Whether the log can be appended to without touching it now: an existing regular
// file that opens for appending, or a new name whose missing directories can be made
// (`missing`, made once every argument is found good).
bool CheckLog(const std::string& path, std::vector<std::filesystem::path>& missing, std::string& error);

// Whether the HotSync directory is one or can be made (`missing`); the directories are
// made later, once every argument is found good.
bool CheckUserDirectory(const std::string& path, std::vector<std::filesystem::path>& missing, std::string& error);

bool Exists(const std::string& path);

}  // namespace hotsync
