#pragma once
// The state behind the emulated sync library: the handheld image and the databases
// open on it. One per process; the library's calls come on one thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "handheld/Image.h"

namespace handheld {

// Results of the emulated sync library (0 is success).
enum SyncResult : std::int32_t {
    kSyncOk = 0,
    kSyncErrorArgument = 1,     // a null pointer or a value the call cannot take
    kSyncErrorNoImage = 2,      // there is no handheld image, or it cannot be read
    kSyncErrorNotFound = 3,     // no such database, card, record, block or list index
    kSyncErrorBadHandle = 4,    // the handle names no open database
    kSyncErrorTooSmall = 5,     // the buffer offered cannot hold the record or block
    kSyncErrorWrongKind = 6,    // a record read of a resource database, or the reverse
    kSyncErrorAlreadyOpen = 7,  // the database is open already
    kSyncErrorTooManyOpen = 8,  // every handle is in use
    kSyncErrorInjected = 9,     // a fault named in KORVEL_FAULTS
    kSyncErrorClock = 10,       // KORVEL_CLOCK is not a number of seconds
    kSyncErrorReadOnly = 11,    // the handheld refuses changes (no write operations yet)
};

// One database opened through the library.
struct Session {
    std::size_t database = 0;               // index into the image's databases
    std::set<std::uint16_t> failedOnce;     // indexes whose single injected failure happened
    unsigned appInfoReads = 0;              // reads of each block so far, for faults
    unsigned sortInfoReads = 0;
};

class Emulator {
public:
    static Emulator& Instance();

    // While no database is open, reloads the image named by KORVEL_HANDHELD, so that
    // a process sees the files as they are now. False when there is no usable image.
    bool Refresh();
    Image& GetImage() { return image; }

    // The open database behind `handle`, or null.
    Session* Find(std::uint8_t handle);
    ImageDatabase& DatabaseOf(const Session& session) { return image.Databases()[session.database]; }
    bool IsOpen(std::size_t database) const;
    // A new handle for `database`; 0 when none is free.
    std::uint8_t Open(std::size_t database);
    // Ends the session. A database that was changed is saved back to its file here.
    void Close(std::uint8_t handle);

    // Writes `message` on stderr unless it was written before in this process.
    static void ReportOnce(const std::string& message);

private:
    Image image;
    bool imageLoaded = false;
    std::map<std::uint8_t, Session> sessions;
};

}  // namespace handheld
