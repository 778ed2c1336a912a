#pragma once
// A database file's bytes for the emulated handheld's entries to share, without a copy
// of the file in the process: natively the file is mapped read-only, so that its bytes
// stay in the file and the system's cache of it, and what a reader going forward has
// left behind is let go (it comes back from the file if it is read again).
#include <memory>
#include <string>

#include "handheld/PdbFile.h"

namespace handheld {

// Reads the file at `path` for ParseShared: the same files are refused as by
// pdb::ReadWholeFile, with the same reasons, and no more bytes are served than the file
// had when it was opened. Natively the file is mapped; a file that another program cuts
// short or rewrites meanwhile never stops the process: its bytes are then lost
// (FileBytes::Intact), and whoever served them must say so. Where a file cannot be
// mapped (elsewhere, or when too many are), it is read into memory.
bool ReadSharedFile(const std::string& path, std::shared_ptr<const pdb::FileBytes>& bytes, std::string& reason);

}  // namespace handheld
