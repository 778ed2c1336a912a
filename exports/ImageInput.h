#pragma once
// What korvel-export reads: the image it is given, found and loaded. A folder of database
// files is a handheld; a folder without one of its own, with something at the place of
// the HotSync's backup, is a HotSync folder, whose backup is read (or refused as what it
// is); that folder's Korvel.ini speaks for the image.
#include <string>

#include "pdb/Image.h"
#include "pdb/PdbFile.h"

namespace exports {

// The HotSync's backup in the HotSync folder `path`: Backup/Korvel_DB.pdb.
std::string BackupIn(const std::string& path);

// Whether `path` is a HotSync folder: a folder without a database file (.pdb or .prc) of
// its own, with anything at its backup's place.
bool HoldsBackup(const std::string& path);

// The HotSync folder whose Korvel.ini speaks for the image: the folder `given`, or the
// one whose Backup/Korvel_DB.pdb is the image at `imagePath`; empty for any other image.
std::string SettingsFolder(const std::string& given, const std::string& imagePath);

// Loads the image and finds its exercise log; the exit status when it cannot, with
// `error`. Files of a directory image that are left out are reported on standard error,
// as the emulated handheld reports them, when `reportSkipped`.
int LoadLog(const std::string& imagePath, pdb::Image& image, const pdb::PdbFile*& database, std::string& error,
            bool reportSkipped, const char* program);

}  // namespace exports
