#pragma once
// What a path is, in the words of a message that refuses it for not being a regular file.
#include <filesystem>
#include <string>

namespace platform {

// " (a directory)", " (a FIFO)", " (a device)", " (a socket)"; empty for another kind.
inline std::string KindWords(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
    case file_type::directory:
        return " (a directory)";
    case file_type::fifo:
        return " (a FIFO)";
    case file_type::character:
    case file_type::block:
        return " (a device)";
    case file_type::socket:
        return " (a socket)";
    default:
        return std::string();
    }
}

}  // namespace platform
