#include "workbook/Workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "workbook/SheetNames.h"
#include "workbook/WorkbookWriter.h"
#include "platform/System.h"

namespace workbook {

Writer::Writer(const ExerciseLog& log, const WorkbookOptions& options)
    : log(log), options(options), rowsPerSheet(options.logRowsPerSheet == 0 ? kSheetDataRows : options.logRowsPerSheet) {}

Writer::~Writer() {
    if (book != nullptr) workbook_close(book);  // into the temporary file, which the caller's replacement removes
}

bool Writer::Write(const std::string& path, std::string& error) {
    if (!Plan()) {
        error = "out of memory";
        return false;
    }
    SplitLog();
    const std::size_t budget = options.openFileBudget != 0 ? options.openFileBudget : RaiseOpenFileLimit();
    NameSheets(budget);
    if (logSheets.size() + 2 > budget) {
        error = "the process may not open a file for each of the workbook's " + std::to_string(logSheets.size() + 2) +
                " sheets";
        return false;
    }
    if (!Start(path, error)) return false;
    AddFormats();
    if (!AddSheets()) {
        error = "a sheet cannot be added to the workbook (out of memory or open files)";
        return false;
    }
    WriteSheets();
    return Close(error);
}

bool Writer::Plan() {
    if (!log.DateOrder(byTime)) return false;
    plans.resize(log.ExerciseCount());
    for (const LogRow& at : byTime) {
        ExercisePlan& plan = plans[at.section];
        if (plan.dataRows == 0) plan.firstDate = at.date;  // in date order
        plan.lastDate = at.date;
        ++plan.dataRows;
        plan.logRows += log.LogRowsOf(at.entry);
        plan.setsVary = plan.setsVary || log.SetsOf(at.entry) != 1;
        plan.timeOfDay = plan.timeOfDay || HasTimeOfDay(at.date);
        anyTimeOfDay = anyTimeOfDay || plan.timeOfDay;
    }
    std::size_t next = 0;
    for (std::size_t section = 0; section < plans.size(); ++section) {
        const ExerciseLog::Exercise exercise = log.GetExercise(section);
        ExercisePlan& plan = plans[section];
        if (exercise.name.size() > kCellTextMax) ++cutTexts;
        plan.name = CellText(exercise.name);
        plan.firstInOrder = next;
        next += plan.dataRows;
        nameWidth = std::max(nameWidth, std::min<std::size_t>(exercise.name.size(), 255));
        totalLogRows += plan.logRows;
    }
    // Each section's entries in the Log's order, which is date order.
    try {
        byExercise.resize(next);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<std::size_t> fill(plans.size());
    for (std::size_t section = 0; section < plans.size(); ++section) fill[section] = plans[section].firstInOrder;
    for (const LogRow& at : byTime) byExercise[fill[at.section]++] = at.entry;
    return true;
}

void Writer::NameSheets(std::size_t budget) {
    SheetNames names;
    names.Reserve(kSummaryName);
    names.Reserve(kWeeksName);
    names.Reserve(kReservedName);
    for (const LogSheet& sheet : logSheets) names.Reserve(sheet.name);
    const std::size_t own = 2 + logSheets.size();
    const std::size_t room = std::min(budget > own ? budget - own : 0, kExerciseSheetsMax);
    // The exercises with the most entries get the sheets, ties in list order; the
    // sheets themselves stay in list order.
    std::vector<std::size_t> order;
    for (std::size_t section = 0; section < plans.size(); ++section) {
        if (plans[section].dataRows > 0) order.push_back(section);
    }
    if (order.size() > room) {
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return plans[a].dataRows > plans[b].dataRows; });
        leftOut = order.size() - room;
        leftOutForLimit = room == kExerciseSheetsMax;
        order.resize(room);
        std::sort(order.begin(), order.end());
    }
    for (const std::size_t section : order) plans[section].sheet = names.Take(plans[section].name);
}

bool Writer::Start(const std::string& path, std::string& error) {
    // Each sheet gets a zeroed array of one pointer per column (128 KiB) of which a row
    // touches a page or two. Mapped, the rest is never resident.
    platform::MapBlocksFrom(128 * 1024);
    lxw_workbook_options bookOptions{};
    bookOptions.constant_memory = LXW_TRUE;
    bookOptions.use_zip64 = LXW_TRUE;
    book = workbook_new_opt(path.c_str(), &bookOptions);
    if (book == nullptr) {
        error = "the workbook cannot be started";
        return false;
    }
    if (options.created != 0) {
        lxw_doc_properties properties{};
        properties.created = options.created;
        if (!Check(workbook_set_properties(book, &properties))) {
            error = "the workbook's properties cannot be set";
            return false;
        }
    }
    return true;
}

void Writer::AddFormats() {
    headerFormat = workbook_add_format(book);
    format_set_bold(headerFormat);
    numberHeaderFormat = workbook_add_format(book);
    format_set_bold(numberHeaderFormat);
    format_set_align(numberHeaderFormat, LXW_ALIGN_RIGHT);
    apartHeaderFormat = workbook_add_format(book);
    format_set_bold(apartHeaderFormat);
    format_set_indent(apartHeaderFormat, 1);
    titleFormat = workbook_add_format(book);
    format_set_bold(titleFormat);
    format_set_font_size(titleFormat, 13);
    dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, anyTimeOfDay ? "yyyy-mm-dd hh:mm" : "yyyy-mm-dd");
    dayFormat = workbook_add_format(book);
    format_set_num_format(dayFormat, "yyyy-mm-dd");
    recordFormat = workbook_add_format(book);
    format_set_indent(recordFormat, 1);  // apart from the number before it
    linkFormat = workbook_add_format(book);
    format_set_underline(linkFormat, LXW_UNDERLINE_SINGLE);
    format_set_font_color(linkFormat, LXW_COLOR_BLUE);
}

// The sheets in the workbook's order: the Summary, the Weeks, the Log's, one per exercise.
bool Writer::AddSheets() {
    bool made = workbook_add_worksheet(book, kSummaryName) != nullptr;
    weeksSheet = workbook_add_worksheet(book, kWeeksName);
    made = made && weeksSheet != nullptr;
    for (LogSheet& sheet : logSheets) {
        sheet.sheet = workbook_add_worksheet(book, sheet.name.c_str());
        made = made && sheet.sheet != nullptr;
    }
    exerciseSheets.assign(plans.size(), nullptr);
    for (std::size_t section = 0; section < plans.size() && made; ++section) {
        if (plans[section].sheet.empty()) continue;
        exerciseSheets[section] = workbook_add_worksheet(book, plans[section].sheet.c_str());
        made = exerciseSheets[section] != nullptr;
    }
    return made;
}

void Writer::WriteSheets() {
    WriteLogHeaders();
    WriteWeeksHeader();
    WriteLog();
    // Every sheet keeps a file of its own: the Summary, which shows the bests, comes last.
    for (std::size_t section = 0; section < plans.size(); ++section) {
        if (options.progress != nullptr) options.progress->Step("writing exercise", section + 1, plans.size());
        WriteExercise(section);
    }
    FinishWeeks();
    WriteSummary();
    FinishLog();
}

bool Writer::Close(std::string& error) {
    if (options.progress != nullptr) options.progress->Show("compressing the workbook");
    errno = 0;
    const lxw_error closed = workbook_close(book);
    const int cause = errno;
    book = nullptr;
    if (failure != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        // The system's reason when a file operation failed (a full disk), else the library's.
        error = failure == LXW_NO_ERROR && cause != 0 ? std::strerror(cause) : lxw_strerror(failure != LXW_NO_ERROR ? failure : closed);
        return false;
    }
    return true;
}

namespace {

// Files the library opens beside the sheets' own while it assembles the workbook.
constexpr std::size_t kFilesKeptBack = 16;

}  // namespace

std::size_t RaiseOpenFileLimit() { return platform::RaiseOpenFileLimit(kFilesKeptBack); }

bool WriteWorkbook(const ExerciseLog& log, const std::string& path, const WorkbookOptions& options,
                   std::string& error) {
    // The library reports its failures on stderr itself, naming the temporary file;
    // the caller reports them once, as its own, with the cause.
    return platform::WithQuietStandardError([&] {
        Writer writer(log, options);
        return writer.Write(path, error);
    });
}

}  // namespace workbook
