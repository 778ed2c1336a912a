// Training by the week: the "Weeks" sheet, one row per exercise and ISO 8601 week in
// which it has an entry, each exercise's weeks in week order, the exercises in the
// Summary's order (so that an exercise's weeks are one range, for its charts); and on an
// exercise's sheet the weekly table its weekly chart shows.
#include <cmath>

#include "pdb/HandheldClock.h"
#include "workbook/WorkbookWriter.h"

namespace workbook {
namespace {

// The measures' titles in the Weeks sheet's order.
const std::vector<std::string>& AllMeasureTitles() {
    // Built once. A title's index in this list is also its index in weeksColumns, so both follow
    // the order of EveryMeasure().
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> out;
        for (const Measure& measure : EveryMeasure()) out.push_back(measure.title);
        return out;
    }();
    return titles;
}

// 1 January 1904, day 0, was a Friday: four days after a Monday.
constexpr std::int64_t kDaysAfterMonday = 4;

}  // namespace

// Rounds a time in seconds since 1904 down to its week's Monday. Day 0 gives 0 - 4 % 7 = -4, a
// Monday in 1903, which is why the result is signed; day 3 is itself a Monday and stays 3.
std::int64_t MondayOf(std::uint32_t seconds) {
    const std::int64_t day = seconds / 86400;
    return day - (day + kDaysAfterMonday) % 7;
}

std::string WeekLabel(std::int64_t monday) {
    const std::int64_t thursday = monday + 3;
    const date::sys_days day = handheld_clock::kEpoch + date::days{thursday};
    const date::year year = date::year_month_day{day}.year();
    // Counts the whole weeks before this Thursday in its year. For the week of Monday 27 December
    // 2021 the Thursday is 30 December, 363 days after 1 January, and 363 / 7 + 1 = 52.
    const auto number = (day - date::sys_days{year / date::January / 1}).count() / 7 + 1;
    std::string text = std::to_string(static_cast<int>(year));
    text.insert(0, text.size() < 4 ? 4 - text.size() : 0, '0');
    return text + (number < 10 ? "-W0" : "-W") + std::to_string(number);
}

// Gives a column to each measure that has a weekly rule and belongs to an exercise with entries.
// It has to run before an ExerciseWeeks is constructed, whose constructor looks its columns up
// through WeeksColumn.
void Writer::WriteWeeksHeader() {
    const std::vector<std::string>& all = AllMeasureTitles();
    std::vector<char> used(all.size());
    for (std::size_t section = 0; section < plans.size(); ++section) {
        if (plans[section].dataRows == 0) continue;
        for (const Measure& measure : MeasuresOf(log.GetExercise(section).enabled)) {
            if (WeekRuleOf(measure) == WeekRule::kNone) continue;
            used[static_cast<std::size_t>(std::find(all.begin(), all.end(), measure.title) - all.begin())] = 1;
        }
    }
    std::vector<std::string> titles = {"Exercise", "Week (Monday to Sunday)", "Monday", "Entries", "Sets"};
    weeksColumns.assign(all.size(), -1);
    for (std::size_t t = 0; t < all.size(); ++t) {
        if (!used[t]) continue;
        // Taken before the title is added, so it is that title's zero-based column; the first
        // measure gets 5, after the five fixed ones.
        weeksColumns[t] = static_cast<int>(titles.size());
        titles.push_back(all[t]);
    }
    weeksLastColumn = static_cast<lxw_col_t>(titles.size() - 1);
    WriteHeader(weeksSheet, titles);
    weeksWidths.clear();
    for (const std::string& title : titles) weeksWidths.push_back(Width(std::max<std::size_t>(title.size(), 8)));
}

int Writer::WeeksColumn(const std::string& title) const {
    const std::vector<std::string>& all = AllMeasureTitles();
    const auto at = static_cast<std::size_t>(std::find(all.begin(), all.end(), title) - all.begin());
    // An unknown title is found at the end of the list, past weeksColumns, and gives -1, as does
    // every title before WriteWeeksHeader has run.
    return at < weeksColumns.size() ? weeksColumns[at] : -1;
}

// Runs once the last exercise has closed its weeks: the filter and the place of the notes depend
// on the final weeksRows, and in constant-memory mode no row can be added above the notes
// afterwards.
void Writer::FinishWeeks() {
    worksheet_autofilter(weeksSheet, 0, 0, weeksRows, weeksLastColumn);
    weeksWidths[0] = Width(nameWidth);
    weeksWidths[2] = DateWidth(false);
    for (std::size_t c = 0; c < weeksWidths.size(); ++c) {
        worksheet_set_column(weeksSheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), weeksWidths[c], nullptr);
    }
    const char* const notes[] = {
        "Weeks: ISO 8601 weeks, Monday to Sunday, each in the year that holds its Thursday (2021-W52 holds "
        "1 January 2022); an entry counts in the week of its date.",
        "Amounts (Volume, Total Reps, Distance, Time, Calories, ...) are the week's sums; Est. 1RM, Top Set Weight "
        "and the other highest measures the week's best; Pace the week's total time over its total distance (else "
        "its lowest pace); Min HR Resting the week's lowest."};
    // Leaves one row blank: after 40 weeks the first note goes to row 42.
    lxw_row_t row = weeksRows + 2;
    if (weeksLeftOut > 0) {
        // No room for notes beneath a full sheet: the Summary says it.
        return;
    }
    for (const char* note : notes) Check(worksheet_write_string(weeksSheet, row++, 0, note, nullptr));
}

// Keeps references to the writer, the plan and the measures, which must outlive it. The columns
// are looked up once here, so that Close can go by the measure's index.
ExerciseWeeks::ExerciseWeeks(Writer& writer, const ExercisePlan& plan, const std::vector<Measure>& measures,
                             int charted)
    : writer(writer), plan(plan), measures(measures), charted(charted), values(measures.size()),
      held(measures.size()) {
    for (const Measure& measure : measures) {
        columns.push_back(WeekRuleOf(measure) == WeekRule::kNone ? -1 : writer.WeeksColumn(measure.title));
        pace = pace || WeekRuleOf(measure) == WeekRule::kPace;
    }
}

void ExerciseWeeks::Begin(const DecodedEntry& entry) {
    const std::int64_t week = MondayOf(entry.date);
    // Only a change of week is noticed, so the entries must come in date order; a week met again
    // later would get a second row.
    if (!open || week != monday) {
        if (open) Close();
        open = true;
        monday = week;
        entries = 0;
        sets = 0;
        time = distance = 0;
        // The old values may stay: with held cleared, the first Take of the new week overwrites
        // them.
        std::fill(held.begin(), held.end(), 0);
    }
    ++entries;
    sets += entry.sets;
    double t = 0;
    double d = 0;
    // Time and distance are added as a pair, so an entry that lacks its pace parts distorts
    // neither total.
    if (pace && PaceParts(entry, t, d)) {
        time += t;
        distance += d;
    }
}

// Folds one value into the open week, so Begin has to come first for the entry. Values of 80 and
// 85 are kept as 165 under kSum and as 85 under kHighest.
void ExerciseWeeks::Take(std::size_t m, double value) {
    const WeekRule rule = WeekRuleOf(measures[m]);
    if (rule == WeekRule::kNone) return;
    double& kept = values[m];
    if (!held[m]) {
        kept = value;
    } else if (rule == WeekRule::kSum) {
        kept += value;
    } else if (rule == WeekRule::kHighest) {
        kept = std::max(kept, value);
    } else {
        kept = std::min(kept, value);  // the lowest, and for pace the lowest an entry gives
    }
    held[m] = 1;
}

void ExerciseWeeks::Close() {
    if (charted >= 0) {
        const auto m = static_cast<std::size_t>(charted);
        // Stored before the check for a full sheet, so the weekly chart keeps weeks that the Weeks
        // sheet has no room for. NaN marks a week with entries but no usable value.
        totals.emplace_back(monday, held[m] && std::isfinite(values[m]) ? values[m] : std::nan(""));
    }
    // A sheet holds so many rows; the weeks past them are counted for the note.
    if (writer.weeksRows >= writer.rowsPerSheet) {
        ++writer.weeksLeftOut;
        return;
    }
    lxw_worksheet* sheet = writer.weeksSheet;
    // Incremented first, so the first week goes to row 1, beneath the header.
    const lxw_row_t row = ++writer.weeksRows;
    // As the Summary names it: an exercise without a name by its sheet's.
    const std::string& name = plan.name.empty() ? plan.sheet : plan.name;
    if (!name.empty()) writer.WriteText(sheet, row, 0, name, nullptr);
    const std::string label = WeekLabel(monday);
    writer.Check(worksheet_write_string(sheet, row, 1, label.c_str(), nullptr));
    writer.Check(worksheet_write_number(sheet, row, 2, MondaySerial(monday), writer.dayFormat));
    writer.Check(worksheet_write_number(sheet, row, 3, entries, nullptr));
    writer.Check(worksheet_write_number(sheet, row, 4, static_cast<double>(sets), nullptr));
    for (std::size_t m = 0; m < measures.size(); ++m) {
        if (columns[m] < 0 || !held[m]) continue;
        double value = values[m];
        // The week's pace from its totals wherever its entries give them.
        if (WeekRuleOf(measures[m]) == WeekRule::kPace && std::isfinite(time) && std::isfinite(distance) &&
            distance > 0 && time / distance > 0 && std::isfinite(time / distance)) {
            // Times 30 and 20 over distances 10 and 5 give 50 / 15 = 3.33, where the lowest pace
            // of the two entries would be 3. Without usable totals that lowest pace stands.
            value = time / distance;
        }
        if (!std::isfinite(value)) continue;  // a sum past the largest double
        writer.Check(worksheet_write_number(sheet, row, static_cast<lxw_col_t>(columns[m]), value,
                                            writer.ValueFormat(measures[m], value)));
    }
}

// The last week has no later entry to close it, so it is written here. An exercise without entries
// writes nothing, and a second call does nothing.
void ExerciseWeeks::Finish() {
    if (open) Close();
    open = false;
}

bool ExerciseWeeks::Charts() const {
    // Ask after Finish, which adds the last week. First and last Mondays 519 weeks apart span 520
    // weeks and still pass; 520 apart do not. With no charted measure totals is empty and the
    // answer is false.
    return totals.size() >= 2 && (totals.back().first - totals.front().first) / 7 < kWeeklyChartWeeks;
}

// Call it only when Charts() is true, since it reads the charted measure and both ends of totals.
// Its rows lie below the entries, so it must come after them. With `after` at 50 the title is on
// row 52, the header on 53 and the first week on 54.
WeeklyTable ExerciseWeeks::WriteTable(lxw_worksheet* sheet, lxw_row_t after, lxw_col_t column) const {
    const Measure& measure = measures[static_cast<std::size_t>(charted)];
    lxw_row_t row = after + 2;
    const std::string title = measure.title + " by week";
    writer.Check(worksheet_write_string(sheet, row++, 0, title.c_str(), writer.titleFormat));
    writer.Check(worksheet_write_string(sheet, row, 0, "Week", writer.headerFormat));
    writer.Check(worksheet_write_string(sheet, row, column, measure.title.c_str(), writer.headerFormat));
    WeeklyTable table;
    table.first = row + 1;
    table.column = column;
    // Every week from the first to the last: a week without training is a gap.
    std::size_t next = 0;
    for (std::int64_t week = totals.front().first; week <= totals.back().first; week += 7) {
        ++row;
        const std::string label = WeekLabel(week);
        writer.Check(worksheet_write_string(sheet, row, 0, label.c_str(), nullptr));
        // Totals are in ascending order, so one index keeps step with the weeks. For Mondays 3, 10
        // and 24 the loop also visits 17, which gets a label and no value.
        if (next < totals.size() && totals[next].first == week) {
            const double value = totals[next++].second;
            table.negative = table.negative || value < 0;
            // A NaN total leaves the cell blank, like a week without training.
            if (!std::isnan(value)) {
                writer.Check(worksheet_write_number(sheet, row, column, value, writer.ValueFormat(measure, value)));
            }
        }
    }
    table.last = row;
    return table;
}

}  // namespace workbook
