#pragma once
// What makes a handheld database the Korvel exercise log: its name, creator `KoRv`,
// type `DATA`, and records rather than resources. A database of that name that is
// anything else is someone else's and is never exported or backed up as the log.
// Header only, for the conduit (which sees a database-list entry) and for the tools
// (which see a .pdb header: korvel::IsExerciseLog in korvel/Records.h).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace korvel {

constexpr const char* kDatabaseName = "Korvel Data";
constexpr std::uint32_t kCreator = 0x4B6F5276;  // 'KoRv'
constexpr std::uint32_t kType = 0x44415441;     // 'DATA'
// The database attribute flag of a resource database, in the list and in the file.
constexpr std::uint16_t kResourceDatabase = 0x0001;

// Whether a database of creator, type and attribute flags is a record database of
// the wanted creator and type.
constexpr bool IsRecordDatabaseOf(std::uint32_t creator, std::uint32_t type, std::uint16_t attributes,
                                  std::uint32_t wantedCreator, std::uint32_t wantedType) {
    return creator == wantedCreator && type == wantedType && (attributes & kResourceDatabase) == 0;
}

// Whether a database named "Korvel Data" with these codes and flags is the exercise log.
constexpr bool IsExerciseLog(std::uint32_t creator, std::uint32_t type, std::uint16_t attributes) {
    return IsRecordDatabaseOf(creator, type, attributes, kCreator, kType);
}

// The same for a name field of up to `size` bytes (zero-terminated within it or not).
inline bool IsExerciseLog(const char* name, std::size_t size, std::uint32_t creator, std::uint32_t type,
                          std::uint16_t attributes) {
    const std::size_t length = std::strlen(kDatabaseName);
    return size > length && std::strncmp(name, kDatabaseName, length + 1) == 0 &&
           IsExerciseLog(creator, type, attributes);
}

// A four-character code (a creator or type) for a message: its characters when all four
// are printable ASCII, else the number as 0xXXXXXXXX.
inline std::string CodeText(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            char hex[11];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
            return hex;
        }
        text += c;
    }
    return text;
}

}  // namespace korvel
