#pragma once
// Paths between the programs' narrow strings and std::filesystem. On Windows our
// programs take their arguments, and make their file calls, in the ANSI code page;
// libstdc++'s path reads a narrow string in that code page but gives it back as UTF-8,
// so "Jürgen" would come back as "JÃ¼rgen" to the next ANSI call. Both directions go
// through the ANSI code page here. Natively the bytes pass unchanged.
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

#ifdef _WIN32
// ANSI code page text as wide characters, and back.
inline std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

inline std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int size =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    }
    return text;
}
#endif

inline std::filesystem::path ToPath(const std::string& text) {
#ifdef _WIN32
    return std::filesystem::path(Wide(text));
#else
    return std::filesystem::path(text);
#endif
}

inline std::string FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
    return Narrow(path.native());
#else
    return path.string();
#endif
}

}  // namespace platform
