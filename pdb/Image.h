#pragma once
// The emulated handheld's storage: a directory of .pdb/.prc files, or one .pdb file,
// loaded whole into memory.
#include <cstddef>
#include <string>
#include <vector>

#include "pdb/PdbFile.h"

namespace pdb {

// The largest record or information block a handheld holds (its sizes are 16-bit).
constexpr std::size_t kMaxHandheldBlock = 65535;

// A loaded database's records and resources share the file's bytes (PdbFile::ParseShared):
// read them with PdbFile::BytesOf.
struct ImageDatabase {
    // The file it was loaded from and is saved back to; empty for a database created in
    // this session until it is first saved (its file name is chosen then).
    std::string path;
    pdb::PdbFile file;
    // Set by the operations that change the database; a changed database is saved back
    // to `path` when it is closed, an unchanged one never is.
    bool modified = false;
};

class Image {
public:
    // Reads the image at `path`. False when it cannot be served at all: `error` then
    // names the path and what is wrong (missing, not a database, malformed). A file of
    // a directory that cannot be served is left out, with one message in `skipped`. A
    // file Parse refused is told by `account`.
    bool Load(const std::string& path, std::string& error, std::vector<std::string>& skipped,
              Account account = PlainAccount);

    // The databases sorted by name, as the database list shows them.
    std::vector<ImageDatabase>& Databases() { return databases; }
    const std::vector<ImageDatabase>& Databases() const { return databases; }
    // Index of the database with this name, or -1.
    long Find(const char* name) const;
    // Adds a database at its place in name order; its index.
    std::size_t Insert(ImageDatabase database);
    // The path given to Load, and whether it is a directory (which can take new
    // databases) rather than a single database file.
    const std::string& Path() const { return path; }
    bool IsDirectory() const { return directory; }

private:
    friend bool LoadHandheldImage(const std::string&, std::string&, std::vector<std::string>*, Account);
    // Load; with `shapesOnly`, every file is checked through its header and entry list
    // alone, and its database holds only the header's fields. With `duplicate`, the
    // first database name held by two files is described there.
    bool LoadAll(const std::string& path, std::string& error, std::vector<std::string>& skipped, Account account,
                 bool shapesOnly, std::string* duplicate);

    std::vector<ImageDatabase> databases;
    std::string path;
    bool directory = false;
};

// A file name in `directory` for a new database called `databaseName`, that no file
// there has yet: the name with every character other than letters, digits and '-'
// turned into '_', then ".pdb" (or "-2.pdb", "-3.pdb", ...). The database name is
// outside input, so the result never holds a separator, a dot of its own or a
// Windows device name. Empty when the name is empty or no free name is found.
std::string NewDatabaseFileName(const std::string& directory, const std::string& databaseName);

// Why a loaded file cannot be on a handheld although it is a well-formed file (a record
// or block larger than the handheld's 16-bit sizes); empty when it can.
std::string CheckHandheldLimits(const pdb::PdbFile& file);
// The same from the sizes of a file's parts.
std::string CheckHandheldLimits(const pdb::Shape& shape, bool resource);

// Whether `path` is something an image can be before any of it is read: a directory or
// a regular file (through links). False, with "PATH: no such file or directory" or
// "PATH: not a regular file or directory (a FIFO)", otherwise; the programs refuse
// such a path as wrong usage, and a file that is read and found unusable as failed work.
bool CheckImagePath(const std::string& path, std::string& error);

// Whether `path` can serve as a handheld image, as the emulator will read it. False,
// with `error` naming the file and the reason, when it cannot (the path is missing,
// the single database file given is malformed, not a regular file or too large), and
// when two files of a directory hold databases of one name (the emulator would serve
// the first and hide the second; `error` names both). Files of a directory that are left out
// are listed in `skipped` when given; the image is still usable. Each file is opened
// and checked as a load would, but only its header and entry list are read, and nothing
// is kept: the emulator loads the files as they are when it serves them. A file Parse
// refused is told by `account`.
bool LoadHandheldImage(const std::string& path, std::string& error, std::vector<std::string>* skipped = nullptr,
                       Account account = PlainAccount);

}  // namespace pdb
