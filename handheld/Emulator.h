#pragma once
// The state behind the emulated sync library: the handheld image and the databases
// open on it. One per process; the library's calls come on one thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "abi/SyncLibrary.h"
#include "pdb/Image.h"

namespace handheld {

// Results of the emulated sync library (0 is success).
enum SyncResult : std::int32_t {
    kSyncOk = 0,
    kSyncErrorArgument = 1,     // a null pointer or a value the call cannot take
    kSyncErrorNoImage = 2,      // there is no handheld image, or it cannot be read
    kSyncErrorNotFound = ::kSyncErrorNotFound,  // no such database, card, record, block or list index
    kSyncErrorBadHandle = 4,    // the handle names no open database
    kSyncErrorTooSmall = 5,     // the buffer offered cannot hold the record or block
    kSyncErrorWrongKind = 6,    // a record read of a resource database, or the reverse
    kSyncErrorAlreadyOpen = 7,  // the database is open already
    kSyncErrorTooManyOpen = 8,  // every handle is in use
    kSyncErrorInjected = 9,     // a fault named in KORVEL_FAULTS
    kSyncErrorClock = 10,       // KORVEL_CLOCK is not a number of seconds
    kSyncErrorReadOnly = 11,    // the image cannot take the change (a single-file image takes no new database)
    kSyncErrorExists = 12,      // a database of that name exists already
    kSyncErrorFull = 13,        // the database holds as many records as it can, or has no free record ID
    kSyncErrorSave = 14,        // the changes could not be saved to the image (on close; the file stays as it was)
};

// One database opened through the library. The record reads of a large handheld are
// the library's hot path, so what they need from the environment is read once, when
// the database is opened: the read-fail and read-fail-always items of KORVEL_FAULTS
// and KORVEL_CALL_LOG. Changing those while the database is open reaches its record
// reads from its next open on; every other call reads the environment when it is made.
struct Session {
    std::size_t database = 0;               // index into the image's databases
    std::set<std::uint16_t> failedOnce;     // indexes whose single injected failure happened
    unsigned appInfoReads = 0;              // reads of each block so far, for faults
    unsigned sortInfoReads = 0;
    unsigned recordWrites = 0;              // record writes and deletes so far, for faults
    unsigned recordDeletes = 0;
    bool written = false;                   // a record or block was written since the open or the last end of sync
    std::vector<std::string> readFail;      // the values of the read faults at the open
    std::vector<std::string> readFailAlways;
    std::string callLog;                    // KORVEL_CALL_LOG at the open ("" when unset)
};

class Emulator {
public:
    static Emulator& Instance();

    // The image named by KORVEL_HANDHELD, read at the library's first call in a process
    // and served from then on with the writes made through it, as a device holds its
    // memory: every call of a HotSync sees the same databases, whatever happens to the
    // files meanwhile. It is read anew only when KORVEL_HANDHELD names another image
    // while no database is open, or after Reload. False when there is no usable image.
    bool Serve();
    // The next call reads the image anew: for a process that changes the image's files
    // itself (tests) and wants to be served what it wrote.
    void Reload() { served = false; }
    pdb::Image& GetImage() { return image; }

    // The open database behind `handle`, or null.
    Session* Find(std::uint8_t handle);
    pdb::ImageDatabase& DatabaseOf(const Session& session) { return image.Databases()[session.database]; }
    bool IsOpen(std::size_t database) const;
    bool HasFreeHandle() const { return sessions.size() < 255; }
    // A new handle for `database`; 0 when none is free.
    std::uint8_t Open(std::size_t database);
    // Adds a database created on the handheld (kept in memory until it is closed); its
    // index. Open sessions keep their databases.
    std::size_t Add(pdb::ImageDatabase database);
    // Ends the session. A database that was changed is saved back to its file here, in
    // one step: kSyncOk, or kSyncErrorSave when the file could not be replaced (it then
    // stays as it was, and the reason goes to stderr).
    std::int32_t Close(std::uint8_t handle);

    // Writes `message` on stderr unless it was written before in this process.
    static void ReportOnce(const std::string& message);
    // The handheld's clock: KORVEL_CLOCK, or the desktop's local time when it is unset.
    // kSyncErrorClock (reported once) when KORVEL_CLOCK is not a number of seconds.
    static std::int32_t ReadClock(std::uint32_t& seconds);

private:
    pdb::Image image;
    bool imageLoaded = false;
    bool served = false;      // the image named by servedPath was read (or tried)
    std::string servedPath;
    std::map<std::uint8_t, Session> sessions;
};

}  // namespace handheld
