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

// A chart's date axis: from within a day before the first entry to within a day after
// the last, with at most kMaxMajorUnits major units from its start, labelled in days,
// months or years as the span asks; named only by the year(s) that labels of days
// leave out.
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

// The ticks fall at whole units from the axis's start, each labelled by the day, month
// or year it falls in. Units of months are 31 days and of years 366, so that no two
// ticks fall in one month (year); the last tick may fall short of the axis's end.
DateAxis AxisFor(double first, double last) {
    // Never on an entry: a point on the axis's edge is drawn cut in half.
    const double min = std::ceil(first) - 1;
    const double max = std::floor(last) + 1;
    const auto fits = [&](double unit) { return (max - min) / unit <= kMaxMajorUnits; };
    for (double days : {1.0, 2.0, 3.0, 7.0, 14.0}) {
        if (!fits(days)) continue;
        const int a = YearOf(first);
        const int b = YearOf(last);
        return DateAxis{min, max, days, "d mmm", a == b ? std::to_string(a) : std::to_string(a) + " to " + std::to_string(b)};
    }
    for (double months : {1.0, 2.0, 3.0, 6.0}) {
        if (fits(months * 31)) return DateAxis{min, max, months * 31, "mmm yyyy", ""};
    }
    for (double years = 1;; years *= years == 1 ? 2 : (years == 2 ? 2.5 : 2)) {
        if (fits(years * 366)) return DateAxis{min, max, years * 366, "yyyy", ""};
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
