#pragma once
// korvel-export's work, apart from its command line: an image (what korvel-hotsync
// --handheld accepts) to a workbook, a CSV file (of the sets or of the measures) or the
// HotSync's own export.
// The conduit's workbook step runs korvel-export as a program of its own and links
// none of it.
//
// An existing output file is replaced in one step by a complete new one (a temporary
// file beside it, flushed and renamed over it), never left half written.
#include <string>

#include "korvel/HotSyncTexts.h"

namespace exports {

enum class Format { kXlsx, kCsv, kXls, kMeasures };

constexpr int kExitWritten = 0;
constexpr int kExitNotWritten = 1;   // an image read but unusable (damaged, no exercise log), or a write failed
constexpr int kExitCannotStart = 2;  // refused before any work: bad arguments, a path missing or of the wrong kind

constexpr const char* kWorkbookFileName = korvel::kWorkbookFileName;
constexpr const char* kCsvFileName = "KorvelLog.csv";
constexpr const char* kMeasuresFileName = "KorvelMeasures.csv";

struct Request {
    std::string image;
    Format format = Format::kXlsx;
    std::string output;  // empty: the format's file name in the current directory; "-": stdout
    bool quiet = false;  // no "Wrote" line, no progress
    bool rawText = false;  // CSVs: texts exactly as stored, even those a spreadsheet takes for a formula
    bool replaceLink = false;  // a link at the output is replaced, not written through
    // The handheld's clock, seconds since 1904 (empty: KORVEL_CLOCK, else none): the
    // workbook's creation time, so that workbooks of one image compare byte for byte.
    std::string clock;
    // --units WEIGHT,DISTANCE,TIME, over the HotSync folder's Korvel.ini (empty: the file's).
    std::string units;
};

// Where korvel-export takes the clock from when --clock is not given.
constexpr const char* kClockVariable = "KORVEL_CLOCK";

// Does the export; on standard error, one line ("PROGRAM: message") when it fails, else
// "Wrote FILE: N entries of M exercises" unless quiet, and on a terminal the progress of
// long work; the exit status above.
int RunExport(const Request& request, const char* program);

}  // namespace exports
