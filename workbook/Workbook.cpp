// The workbook's passes, in their order: the first pass over the log (Plan), the sheets
// named and added, every sheet's rows in one pass each (constant memory: a sheet's rows
// go out in order), the Summary last, when the bests are known, then the file.
#include "workbook/Workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <vector>

#include "platform/System.h"
#include "workbook/Book.h"
#include "workbook/ExerciseSheet.h"
#include "workbook/LogSheets.h"
#include "workbook/Plan.h"
#include "workbook/Summary.h"
#include "workbook/WeeksSheet.h"

namespace workbook {
namespace {

// Kept free for a sheet the workbook may hold later; no exercise sheet takes it.
constexpr const char* kReservedName = "History";
// Files the library opens beside the sheets' own while it assembles the workbook.
constexpr std::size_t kFilesKeptBack = 16;

class Writer {
public:
    Writer(const training::ExerciseLog& log, const WorkbookOptions& options)
        : log(log),
          options(options),
          rowsPerSheet(options.logRowsPerSheet == 0 ? kSheetDataRows : options.logRowsPerSheet),
          logSheets(log, plan, rowsPerSheet),
          weeks(book, rowsPerSheet) {}

    bool Write(const std::string& path, std::string& error);

private:
    void NameSheets(std::size_t budget);
    // The Summary's, the Weeks', the Log's: the sheets every workbook has.
    std::size_t OwnSheets() const { return 1 + weeks.Count() + logSheets.Count(); }
    bool AddSheets();
    void WriteSheets();

    const training::ExerciseLog& log;
    const WorkbookOptions& options;
    const std::uint64_t rowsPerSheet;
    Plan plan;
    LogSheets logSheets;
    Book book;
    WeeksSheets weeks;
    lxw_worksheet* summary = nullptr;
    std::vector<lxw_worksheet*> exerciseSheets;  // by section; null: none
    std::vector<ExerciseFindings> found;         // by section
};

bool Writer::Write(const std::string& path, std::string& error) {
    if (!plan.Make(log)) {
        error = "out of memory";
        return false;
    }
    logSheets.Split();
    weeks.Plan(log, plan);
    const std::size_t budget = options.openFileBudget != 0 ? options.openFileBudget : RaiseOpenFileLimit();
    NameSheets(budget);
    if (OwnSheets() > budget) {
        error = "the process may not open a file for each of the workbook's " + std::to_string(OwnSheets()) + " sheets";
        return false;
    }
    if (!book.Start(path, options.created, plan.anyTimeOfDay, options.units, error)) return false;
    if (!AddSheets()) {
        error = "a sheet cannot be added to the workbook (out of memory or open files)";
        return false;
    }
    WriteSheets();
    if (options.progress != nullptr) options.progress->Show("compressing the workbook");
    return book.Close(error);
}

// The Summary, the Weeks and the Log's sheets keep their names; the exercises that get
// a sheet share what the process's open files leave.
void Writer::NameSheets(std::size_t budget) {
    std::vector<std::string> reserved = {kSummaryName, kReservedName};
    for (const std::string& name : WeeksSheetNames()) reserved.push_back(name);
    for (const std::string& name : logSheets.Names()) reserved.push_back(name);
    const std::size_t own = OwnSheets();
    plan.NameSheets(std::min(budget > own ? budget - own : 0, kExerciseSheetsMax), reserved);
}

// The sheets in the workbook's order: the Summary, the Weeks', the Log's, one per exercise.
bool Writer::AddSheets() {
    summary = workbook_add_worksheet(book.Get(), kSummaryName);
    bool made = summary != nullptr;
    made = weeks.Add() && made;
    made = logSheets.Add(book) && made;
    exerciseSheets.assign(plan.exercises.size(), nullptr);
    for (std::size_t section = 0; section < plan.exercises.size() && made; ++section) {
        const std::string& name = plan.exercises[section].sheet;
        if (name.empty()) continue;
        exerciseSheets[section] = workbook_add_worksheet(book.Get(), name.c_str());
        made = exerciseSheets[section] != nullptr;
    }
    return made;
}

void Writer::WriteSheets() {
    logSheets.WriteHeaders(book);
    weeks.WriteHeaders();
    logSheets.Write(book, options.progress);
    const Sources sources{log, plan, logSheets};
    found.resize(plan.exercises.size());
    // Every sheet keeps a file of its own: the Summary, which shows the bests, comes last.
    for (std::size_t section = 0; section < plan.exercises.size(); ++section) {
        if (options.progress != nullptr) options.progress->Step("writing exercise", section + 1, plan.exercises.size());
        if (plan.exercises[section].dataRows == 0) continue;
        found[section] = WriteExercise(book, sources, weeks, section, exerciseSheets[section]);
    }
    weeks.Finish(plan);
    WriteSummary(book, sources, found, weeks.LeftOut(), summary);
    logSheets.Finish();
}

}  // namespace

std::size_t RaiseOpenFileLimit() { return platform::RaiseOpenFileLimit(kFilesKeptBack); }

bool WriteWorkbook(const training::ExerciseLog& log, const std::string& path, const WorkbookOptions& options,
                   std::string& error) {
    // The library reports its failures on stderr itself, naming the temporary file;
    // the caller reports them once, as its own, with the cause.
    return platform::WithQuietStandardError([&] {
        Writer writer(log, options);
        return writer.Write(path, error);
    });
}

}  // namespace workbook
