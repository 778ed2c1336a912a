#pragma once
// A handheld database as readable JSON, both ways. The format:
//
// {
//   "name": "Korvel Data",              or "nameField": 32 bytes as hex
//   "type": "DATA", "creator": "KoRv",  four characters, or "0x44415441"
//   "attributes": "0x0008",             database flags (0x0001: resources); number or hex
//   "version": 0, "modificationNumber": 0, "uniqueIdSeed": 0,
//   "created": "2024-03-01 07:30:00",   dates: "YYYY-MM-DD[ HH:MM[:SS]]" or seconds
//   "modified": ..., "backedUp": ...,   since 1904; absent: 0
//   "gap": "00 00",                     optional, the bytes between the entry list and
//                                       the first block or record (default two zeros)
//   "categories": [ {"name": "Unfiled", "id": 0, "changed": false}, ... ]
//                                       up to 16, the 278-byte category block;
//                                       or "appInfo": hex. Neither: no block
//   "categoryFiller": hex,              optional, the block's unused bytes (below)
//   "sortInfo": hex,                    optional
//   "records": [ ... ]                  in file order (or "resources" for a resource
// }                                     database: {"type", "id", "hex"})
//
// A record: {"id": unique ID (24 bits), "category": 0-15, "flags": ["deleted",
// "dirty", "busy", "secret"], and one of
//   "exercise": {"name": "Bench Press", "columns": ["Pos Weight", "Reps", "Notes"]}
//   "log": {"exercise": 4097 or "Bench Press", "date": "2024-03-04 18:30",
//           "sets": 3, "format": 302,
//           "values": {"Pos Weight": [60, 65, 70], "Reps": [10, 8, 6], "Notes": "..."}}
//   "hex": "00 01 ..."}
// The category defaults to 2 for an exercise, 1 for a log entry, 0 otherwise. In a
// log entry "sets" is the stored set count (default 1; 65535 stands for 1), per-set
// columns take an array of one value per set, single columns one value, text columns
// a string; "format" is the number at offset 6 (default 302; the export shows only
// entries above 301). A real is a number, or (as a dump writes NaN and the infinities)
// the eight bytes of the double as "0x" and 16 hex digits. "spareMaskBit": true, in an
// exercise or a log entry, sets byte 0's bit 0x80 of its mask, which belongs to no
// column. A "comment" member is allowed in every object and ignored. A record, resource
// or block holds at most 65,535 bytes, as on a handheld; the file at most the largest
// size a handheld database can be. Lists and objects nest at most 256 levels deep.
//
// An exercise or log entry may hold "filler": hex, the bytes of the record that no
// field covers, in record order: the gaps of the layout (exercise: bytes 0-9 and
// 14-34, 31 in all; log entry: 0-5, 16-29 and 36-43, 28 in all), then any bytes after
// the last field. Without it the gaps are zero and the record ends with its last
// field. Handhelds leave unused bytes as they find them, so a dump keeps them there.
// "categoryFiller" is the same for the category block: in each of the 16 names' 16
// bytes those after the terminator, then bytes 274-277, then any bytes after the 278.
//
// Texts (the name, category and exercise names, text columns) are UTF-8 here and
// Windows-1252 on the handheld; the five bytes Windows-1252 leaves undefined are the
// characters U+0081, U+008D, U+008F, U+0090 and U+009D (a dump writes "\u0081" and so
// on). A build refuses a character Windows-1252 cannot hold.
//
// A dump writes records as exercise or log entries whenever their fields can be read
// and that rebuilds exactly the same bytes, and as hex otherwise (a record cut short),
// so that a dump builds back every file a handheld holds, byte for byte.
#include <string>

#include <nlohmann/json.hpp>

#include "pdb/PdbFile.h"

namespace tool {

// The JSON text of a description; false with `error` ("NAME:LINE:COLUMN: what is
// wrong", in our words) when it is not JSON or holds a number past the range of a double
// (even in a member that is ignored), and with "NAME: where: what" when it nests deeper
// than a description may, wherever that is.
bool ParseDescription(const std::string& text, nlohmann::json& out, std::string& error,
                      const std::string& name = "the description");

// False with `error` ("where: what") when the description is not valid.
bool BuildDatabase(const nlohmann::json& source, pdb::PdbFile& out, std::string& error);

// `file` holds its records' own bytes (PdbFile::Load or Parse, not ParseShared).
nlohmann::ordered_json DumpDatabase(const pdb::PdbFile& file);

// JSON text for people: indented, with every object or list that fits in a line of
// about 100 characters kept on one line.
std::string ReadableJson(const nlohmann::ordered_json& value);

// "YYYY-MM-DD HH:MM:SS" of seconds since 1904, and back (false when not a date).
std::string FormatDate(std::uint32_t seconds);
bool ParseDate(const std::string& text, std::uint32_t& seconds);

}  // namespace tool
