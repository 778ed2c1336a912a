#pragma once
// The one directory a fuzz target writes its files in: made once per process, because
// a fuzzer runs millions of inputs through the same process, and removed at exit. On a
// memory file system when there is one, since every file the conduit writes is flushed
// to disk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "abi/HostRecords.h"

namespace fuzz {

// The directory's path; made on the first call.
const std::string& ScratchDirectory();
// Path of `name` in the directory.
std::string ScratchPath(const std::string& name);
// Replaces the file at `path` by the bytes; aborts when it cannot, since every later
// finding would be false.
void WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size);
std::string ReadScratchFile(const std::string& path);
// A host's record for a HotSync into `directory`.
void PointAt(SyncProperties& properties, const std::string& directory);

}  // namespace fuzz
