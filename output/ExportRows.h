#pragma once
// The export's rows on their way to the desktop file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "databases/DesktopFile.h"

namespace export_file {

// The rows' bytes on their way to the file: each section start and data row is put
// straight into the desktop file's write buffer after one check that its largest size fits.
// A row that could be larger than that buffer (a record of several kilobytes) is put
// into a buffer of its own, grown to the row's bound, and written whole.
class Rows {
public:
    explicit Rows(DesktopFile& file) : file(file) {}

    // Room for `bound` bytes; null when memory for them cannot be had.
    char* Room(std::size_t bound) {
        room = reinterpret_cast<char*>(file.WriteRoom(bound));
        if (room != nullptr) return room;
        if (bound > capacity) {
            large.reset(new (std::nothrow) char[bound]);
            capacity = large ? bound : 0;
            if (!large) return nullptr;
        }
        return large.get();
    }
    // The bytes up to `end` in the space just given are written.
    void Commit(const char* end) {
        if (room != nullptr) {
            file.Advance(static_cast<std::size_t>(end - room));
        } else {
            file.Write(large.get(), static_cast<std::uint32_t>(end - large.get()));
        }
    }

private:
    DesktopFile& file;
    char* room = nullptr;  // in the desktop file's buffer; null: `large` was given
    std::unique_ptr<char[]> large;
    std::size_t capacity = 0;
};

}  // namespace export_file
