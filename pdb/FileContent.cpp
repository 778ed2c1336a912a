#include "pdb/FileContent.h"

#include <cstring>
#include <string>

namespace pdb {
namespace {

bool StartsWith(const std::uint8_t* head, std::size_t size, const char* magic, std::size_t length) {
    return size >= length && std::memcmp(head, magic, length) == 0;
}

// Whether the bytes read as text: UTF-8 or Windows-1252 without control characters but
// TAB, CR and LF, a zero byte only where it ends a cell (zero, TAB).
bool ReadsAsText(const std::uint8_t* head, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = head[i];
        if (c == 0 && i + 1 < size && head[i + 1] == '\t') continue;
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
        if (c == 0x7F) return false;
    }
    return true;
}

// A zip whose first member is a part of an Office Open XML package, as every .xlsx
// writer puts one first.
bool IsOpenXmlPackage(const std::uint8_t* head, std::size_t size) {
    if (size < 30) return false;
    const std::size_t length = head[26] | (std::size_t{head[27]} << 8);
    if (30 + length > size) return false;
    const std::string name(reinterpret_cast<const char*>(head) + 30, length);
    return name == "[Content_Types].xml" || name.compare(0, 3, "xl/") == 0 || name.compare(0, 6, "_rels/") == 0 ||
           name.compare(0, 9, "docProps/") == 0;
}

// What text is: JSON when its first character but white space (after a UTF-8 byte-order
// mark) opens an object or a list, cells when a zero byte and a TAB end one.
FileContent TextContent(const std::uint8_t* head, std::size_t size) {
    std::size_t at = StartsWith(head, size, "\xEF\xBB\xBF", 3) ? 3 : 0;
    while (at < size && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) ++at;
    if (at < size && (head[at] == '{' || head[at] == '[')) return FileContent::kJson;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (head[i] == 0 && head[i + 1] == '\t') return FileContent::kZeroTabCells;
    }
    return FileContent::kText;
}

}  // namespace

FileContent ContentOf(const std::uint8_t* head, std::size_t size) {
    struct Magic {
        const char* bytes;
        std::size_t length;
        FileContent content;
    };
    // The first that matches tells.
    static const Magic kMagics[] = {
        {"\xFF\xD8\xFF", 3, FileContent::kJpeg},
        {"\x89PNG\r\n\x1A\n", 8, FileContent::kPng},
        {"GIF87a", 6, FileContent::kGif},
        {"GIF89a", 6, FileContent::kGif},
        {"II*\0", 4, FileContent::kTiff},
        {"MM\0*", 4, FileContent::kTiff},
        {"BM", 2, FileContent::kBmp},
        {"%PDF-", 5, FileContent::kPdf},
        {"PK\x05\x06", 4, FileContent::kEmptyZip},
        {"\x1F\x8B", 2, FileContent::kGzip},
        {"\xFD" "7zXZ\0", 6, FileContent::kXz},
        {"BZh", 3, FileContent::kBzip2},
        {"7z\xBC\xAF\x27\x1C", 6, FileContent::kSevenZip},
        {"Rar!\x1A\x07", 6, FileContent::kRar},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8, FileContent::kCompoundDocument},
    };
    if (size > kContentBytes) size = kContentBytes;
    if (size == 0) return FileContent::kEmpty;
    if (StartsWith(head, size, "PK\x03\x04", 4)) {
        return IsOpenXmlPackage(head, size) ? FileContent::kOpenXmlPackage : FileContent::kZip;
    }
    for (const Magic& magic : kMagics) {
        if (StartsWith(head, size, magic.bytes, magic.length)) return magic.content;
    }
    if (size >= 12 && StartsWith(head, size, "RIFF", 4) && std::memcmp(head + 8, "WEBP", 4) == 0) {
        return FileContent::kWebp;
    }
    return ReadsAsText(head, size) ? TextContent(head, size) : FileContent::kUnknown;
}

}  // namespace pdb
