#pragma once
// The charts of an exercise's sheet: which measures get one and how many, the date axes,
// the weekly columns, their titles, sizes and places.
#include <xlsxwriter.h>

#include <cstdint>
#include <string>
#include <vector>

#include "training/MeasureTable.h"
#include "workbook/Book.h"
#include "workbook/WeeksSheet.h"

namespace workbook {

// A sheet whose rows chart over their dates: the dates in column 0 of rows 1 to `rows`.
struct ChartedSheet {
    lxw_worksheet* sheet;
    const std::string& name;   // the sheet's, for the series' ranges
    const std::string& label;  // what the charts' titles begin with
    lxw_row_t rows;
    std::uint32_t firstDate;
    std::uint32_t lastDate;
    lxw_col_t column;  // the charts go there, one under the other
};

// One chart's line: a measure, in its column of the sheet, with the entries that hold
// it; or, with `weekly`, the measure's weekly totals.
struct ChartLine {
    const training::Measure* measure;
    lxw_col_t column;
    std::uint32_t points = 0;
    const WeeklyTable* weekly = nullptr;
};

// The lines that a sheet of `measures` charts, the measure m in column `first` + m;
// `varies[m]`: whether it took two distinct values; `points[m]`: the entries with it.
std::vector<ChartLine> ChartLines(const training::Measures& measures, const std::vector<char>& varies,
                                  const std::vector<std::uint32_t>& points, lxw_col_t first);
// The measure whose chart shows weekly totals (a strength exercise's volume, a bodyweight
// one's total reps, an endurance one's distance), or -1.
int WeeklyMeasure(const training::Measures& measures);

// Adds the charts one under another.
void AddCharts(Book& book, const ChartedSheet& at, const std::vector<ChartLine>& lines);

// The label a weekly chart of `weeks` weeks shows under its week `index` (from 0), or
// empty: a few labels, far enough apart that none touches the next however many weeks
// the chart shows. A chart program thins or turns labels that would touch as it sees
// fit, some till they touch still; labels of a column of their own, empty between,
// never need it.
std::string WeekChartLabel(std::size_t index, std::size_t weeks, std::int64_t monday);
// Writes the labels' column of a weekly chart, hidden: the week labels a reader reads
// stand in the table's own column.
void HideWeekChartLabels(lxw_worksheet* sheet, lxw_col_t column);

// A chart's date axis: from within a day before the first entry to within a day after
// the last, with at most a few major units from its start, labelled in days, months or
// years as the span asks; named only by the year(s) that labels of days leave out.
struct DateAxis {
    double min;
    double max;
    double unit;
    const char* format;
    std::string name;
};
// The axis over the date serials `first` to `last`.
DateAxis AxisFor(double first, double last);

}  // namespace workbook
