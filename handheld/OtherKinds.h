#pragma once
// What the emulated handheld and the programs tell a user of a file that is no
// database: what its first bytes show it to be, in words, and what to give instead.
// The emulated handheld tells it of the files it leaves out, and the programs check
// an image as it reads one, so the account is the same wherever a file is refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdb/FileContent.h"

namespace handheld {

// The content in words, with its own way out where it has one ("a zip archive: unpack
// it first", "a JPEG picture"); empty for content that tells nothing
// (pdb::FileContent::kUnknown).
std::string LooksLike(pdb::FileContent content);

// For a file whose first bytes (`size` of them at `head`) show another kind, "not a
// Palm database file but KIND" and the way out ("...: give a handheld folder of .pdb
// files, or ..." where the kind has none of its own); empty otherwise.
std::string OfAnotherKind(const std::uint8_t* head, std::size_t size);

// A pdb::Account: for a file that looks like another kind, what it is and the way out
// (OfAnotherKind); else the loaders' own account, the detail of the damage.
std::string NotADatabase(const std::uint8_t* head, std::size_t size, const std::string& reason);

}  // namespace handheld
