/*
 * Turns the kind of content recognised in a file's first bytes into a phrase for the user, with
 * advice on what to give instead. Both LooksLike and OfAnotherKind draw on one table through
 * KindOf: the first takes a content already known, the second has pdb::ContentOf classify the
 * bytes. A content without a row gives an empty string, and NotADatabase takes that as its cue to
 * fall back on pdb::PlainAccount. A new row therefore reaches all three functions at once.
 */
#include "handheld/OtherKinds.h"

#include "korvel/HotSyncTexts.h"
#include "pdb/PdbFile.h"

namespace handheld {
namespace {

using pdb::FileContent;

// Both texts are fragments: the functions below put ": " between them, so a row carries neither
// colon nor full stop.
struct Kind {
    FileContent content;
    const char* words;
    std::string wayOut;  // empty: give a handheld image instead
};

// Must stay above kKinds and kGiveAnImage: they are built from it at start-up, and objects of one
// source file are initialised in the order they are defined.
const std::string kBackup = std::string(korvel::kBackupSubdirectory) + "/" + korvel::kBackupFileName;

// One row a content that tells something, in no particular order.
const Kind kKinds[] = {
    {FileContent::kEmpty, "an empty file", ""},
    {FileContent::kText, "a text file", ""},
    {FileContent::kJson, "JSON text", "run `korvel-handheld build` to make a .pdb"},
    {FileContent::kZeroTabCells, "a HotSync export, which is made from the handheld",
     "give the backup " + kBackup + " instead"},
    {FileContent::kOpenXmlPackage, "an .xlsx workbook, which is made from the log",
     "give the handheld folder or the backup " + kBackup + " it was made from"},
    {FileContent::kZip, "a zip archive", "unpack it first"},
    {FileContent::kEmptyZip, "a zip archive (an empty one)", ""},
    {FileContent::kJpeg, "a JPEG picture", ""},
    {FileContent::kPng, "a PNG picture", ""},
    {FileContent::kGif, "a GIF picture", ""},
    {FileContent::kTiff, "a TIFF picture", ""},
    {FileContent::kBmp, "a BMP picture", ""},
    {FileContent::kWebp, "a WebP picture", ""},
    {FileContent::kPdf, "a PDF document", ""},
    {FileContent::kGzip, "a gzip-compressed file", "unpack it first"},
    {FileContent::kXz, "an xz-compressed file", "unpack it first"},
    {FileContent::kBzip2, "a bzip2-compressed file", "unpack it first"},
    {FileContent::kSevenZip, "a 7-Zip archive", "unpack it first"},
    {FileContent::kRar, "a RAR archive", "unpack it first"},
    {FileContent::kCompoundDocument, "an .xls workbook (or another Office document)", ""},
};

// The way out for a file of another kind that says none of its own.
const std::string kGiveAnImage = "give a handheld folder of .pdb files, or the HotSync's backup " + kBackup;

const Kind* KindOf(FileContent content) {
    for (const Kind& kind : kKinds) {
        if (kind.content == content) return &kind;
    }
    return nullptr;
}

}  // namespace

std::string LooksLike(FileContent content) {
    const Kind* kind = KindOf(content);
    if (kind == nullptr) return std::string();
    // Without a way out the colon goes too, so kPng gives just "a PNG picture"; the general advice
    // of kGiveAnImage is not added here.
    return kind->words + (kind->wayOut.empty() ? std::string() : ": " + kind->wayOut);
}

std::string OfAnotherKind(const std::uint8_t* head, std::size_t size) {
    const Kind* kind = KindOf(pdb::ContentOf(head, size));
    if (kind == nullptr) return std::string();
    return std::string(pdb::kNotADatabase) + " but " + kind->words + ": " +
           (kind->wayOut.empty() ? kGiveAnImage : kind->wayOut);
}

std::string NotADatabase(const std::uint8_t* head, std::size_t size, const std::string& reason) {
    // The record list's account of a picture or an archive would only mislead.
    const std::string other = OfAnotherKind(head, size);
    return other.empty() ? pdb::PlainAccount(head, size, reason) : other;
}

}  // namespace handheld
