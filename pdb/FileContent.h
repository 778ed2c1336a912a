#pragma once
// What a file's first bytes show it to be, for a file that is no database: the facts of
// its bytes alone (a format's magic number, text), which the programs put in their own
// words.
#include <cstddef>
#include <cstdint>

namespace pdb {

enum class FileContent : std::uint8_t {
    kUnknown,  // nothing in particular: a damaged database, say
    kEmpty,
    kText,
    kJson,
    kZeroTabCells,     // text whose cells end with a zero byte and a TAB
    kOpenXmlPackage,   // a zip whose first member is part of an Office Open XML package
    kZip,
    kEmptyZip,
    kJpeg,
    kPng,
    kGif,
    kTiff,
    kBmp,
    kWebp,
    kPdf,
    kGzip,
    kXz,
    kBzip2,
    kSevenZip,
    kRar,
    kCompoundDocument,  // the OLE2 compound file of older Office documents
};

// How many of a file's first bytes ContentOf reads: enough to tell a text from a binary
// file, and an Office Open XML package's first member from another zip's.
constexpr std::size_t kContentBytes = 512;

// What the first `size` bytes at `head` show (no more than kContentBytes of them are read).
FileContent ContentOf(const std::uint8_t* head, std::size_t size);

}  // namespace pdb
