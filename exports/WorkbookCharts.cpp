// Every rule of the charts: which measures get one and how many, the date axis's units
// and labels, the title, the size and place of each chart.
#include <cmath>

#include "pdb/HandheldClock.h"
#include "exports/WorkbookWriter.h"

namespace exports::workbook {
namespace {

// The charts a sheet gets at most: the three that matter most (for strength the
// estimated maximum, the top set's weight and the volume; for endurance distance, time
// and pace). A chart costs the workbook as much as some 300 cells.
constexpr std::size_t kChartsPerExercise = 3;
// This wide (1.5 x 480 pixels), 16 rows apart.
constexpr double kChartScale = 1.5;
constexpr lxw_row_t kChartRows = 16;
// The date axis of a chart holds at most this many major units.
constexpr double kMaxMajorUnits = 8;

// A chart's date axis: at most kMaxMajorUnits major units from `min` to `max`,
// labelled in days, months or years as the span asks; named only by the year(s) that
// labels of days leave out.
struct DateAxis {
    double min;
    double max;
    double unit;
    const char* format;
    std::string name;
};

int YearOf(double serial) {
    const date::year_month_day day{date::sys_days{date::days{static_cast<long>(std::floor(serial)) - 25569}}};
    return static_cast<int>(day.year());
}

double SerialOf(int year, unsigned month, unsigned day) {
    const date::sys_days days{date::year{year} / date::month{month} / date::day{day}};
    return static_cast<double>(days.time_since_epoch().count()) + 25569;
}

// Every unit runs from `from` over whole units to past `last`.
DateAxis AxisOf(double from, double last, double unit, const char* format, std::string name) {
    const double units = std::max(1.0, std::ceil((last - from) / unit));
    return DateAxis{from, from + units * unit, unit, format, std::move(name)};
}

bool Fits(double from, double last, double unit) { return std::ceil((last - from) / unit) <= kMaxMajorUnits; }

DateAxis AxisFor(double first, double last) {
    const double start = std::floor(first);
    for (double days : {1.0, 2.0, 3.0, 7.0, 14.0}) {
        if (!Fits(start, last, days)) continue;
        const int a = YearOf(first);
        const int b = YearOf(last);
        return AxisOf(start, last, days, "d mmm", a == b ? std::to_string(a) : std::to_string(a) + " to " + std::to_string(b));
    }
    // Months and years differ in length: a tick on the 4th of the month (the 4th of
    // January) stays in its month (year) however many average lengths it is away.
    const date::year_month_day day{date::sys_days{date::days{static_cast<long>(start) - 25569}}};
    const int year = static_cast<int>(day.year());
    const unsigned month = static_cast<unsigned>(day.month());
    double monthStart = SerialOf(year, month, 4);
    if (monthStart > first) monthStart = month == 1 ? SerialOf(year - 1, 12, 4) : SerialOf(year, month - 1, 4);
    constexpr double kMonth = 365.2425 / 12;
    for (double months : {1.0, 2.0, 3.0, 6.0}) {
        if (Fits(monthStart, last, months * kMonth)) return AxisOf(monthStart, last, months * kMonth, "mmm yyyy", "");
    }
    double yearStart = SerialOf(year, 1, 4);
    if (yearStart > first) yearStart = SerialOf(year - 1, 1, 4);
    for (double years = 1;; years *= years == 1 ? 2 : (years == 2 ? 2.5 : 2)) {
        if (Fits(yearStart, last, years * 365.2425)) return AxisOf(yearStart, last, years * 365.2425, "yyyy", "");
    }
}

std::string TitleOf(const std::string& label, const Measure& measure) {
    std::string title = label + ": " + measure.title;
    if (measure.kind == MeasureKind::kPace) {
        title += " (lower is faster)";
    } else if (measure.better == Better::kLower) {
        title += " (lower is better)";
    }
    return title;
}

void SetAxes(lxw_chart* chart, const DateAxis& axis, const Measure& measure) {
    chart_axis_set_num_format(chart->x_axis, axis.format);
    chart_axis_set_min(chart->x_axis, axis.min);
    chart_axis_set_max(chart->x_axis, axis.max);
    chart_axis_set_major_unit(chart->x_axis, axis.unit);
    if (!axis.name.empty()) chart_axis_set_name(chart->x_axis, axis.name.c_str());
    chart_axis_set_name(chart->y_axis, measure.title.c_str());
}

}  // namespace

// A measure is charted when Measures.h lets it be (never a setting) and it took two
// distinct values, the first kChartsPerExercise of them in the measures' order.
std::vector<ChartLine> ChartLines(const std::vector<Measure>& measures, const std::vector<char>& varies,
                                  lxw_col_t first) {
    std::vector<ChartLine> lines;
    for (std::size_t m = 0; m < measures.size() && lines.size() < kChartsPerExercise; ++m) {
        if (!measures[m].charted || !varies[m]) continue;
        lines.push_back(ChartLine{&measures[m], static_cast<lxw_col_t>(first + m)});
    }
    return lines;
}

void Writer::AddCharts(const ChartedSheet& at, const std::vector<ChartLine>& lines) {
    if (lines.empty()) return;
    const DateAxis axis = AxisFor(DateSerial(at.firstDate), DateSerial(at.lastDate));
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const Measure& measure = *lines[n].measure;
        lxw_chart* chart = workbook_add_chart(book, LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS);
        lxw_chart_series* series = chart != nullptr ? chart_add_series(chart, nullptr, nullptr) : nullptr;
        if (series == nullptr) {
            Check(LXW_ERROR_MEMORY_MALLOC_FAILED);
            return;
        }
        // By sheet name and cells, which the library quotes itself: a formula string
        // would be split at a "!" inside the name.
        chart_series_set_categories(series, at.name.c_str(), 1, 0, at.rows, 0);
        chart_series_set_values(series, at.name.c_str(), 1, lines[n].column, at.rows, lines[n].column);
        // An entry without the measure leaves a blank the line passes over.
        chart_show_blanks_as(chart, LXW_CHART_BLANKS_AS_CONNECTED);
        chart_title_set_name(chart, TitleOf(at.label, measure).c_str());
        chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
        SetAxes(chart, axis, measure);
        lxw_chart_options placing{};
        placing.x_scale = kChartScale;
        placing.y_scale = 1;
        Check(worksheet_insert_chart_opt(at.sheet, static_cast<lxw_row_t>(1 + n * kChartRows), at.column, chart,
                                         &placing));
    }
}

}  // namespace exports::workbook
