#include "workbook/Charts.h"

#include <algorithm>
#include <cmath>

#include "pdb/HandheldClock.h"
#include "training/Weeks.h"
#include "workbook/Printing.h"

namespace workbook {
namespace {

using training::Better;
using training::Chart;
using training::Measure;
using training::MeasureKind;

// The charts a sheet gets at most: the three that matter most (for strength the
// estimated maximum, the top set's weight and the volume; for endurance distance, time
// and pace). A chart costs the workbook as much as some 300 cells.
constexpr std::size_t kChartsPerExercise = 3;
// This wide (kChartPoints) and high (0.75 x 288 pixels), 11 rows apart: three charts
// stand within the height of a page printed at kChartsScale.
constexpr double kChartHeight = 0.75;
constexpr lxw_row_t kChartRows = 11;
// The date axis of a chart holds at most this many major units.
constexpr double kMaxMajorUnits = 8;
// The moving average: of the last 4 entries, on the estimate's and pace's charts past 4
// points and on any chart of entries past 8.
constexpr std::uint8_t kAveraged = 4;
constexpr std::uint32_t kAveragedAbove = 8;
constexpr const char* kAverageName = "Average of the last 4 entries";
// The charts' words: large enough to read printed at the smallest scale.
constexpr double kTitleSize = 14;
constexpr double kTextSize = 12;
// Week labels a weekly chart shows at most: "2024-W10" takes some 60 points of the plot's
// 470 at the text's size, and a label stands apart from the next by a fifth of its own.
constexpr std::size_t kWeekLabels = 6;
// The labels' column is a formula's source only; a width for whoever shows it again.
constexpr double kLabelsWidth = 10;

}  // namespace

std::string WeekChartLabel(std::size_t index, std::size_t weeks, std::int64_t monday) {
    const std::size_t interval = std::max<std::size_t>(1, (weeks + kWeekLabels - 1) / kWeekLabels);
    return index % interval == 0 ? training::WeekLabel(monday) : std::string();
}

void HideWeekChartLabels(lxw_worksheet* sheet, lxw_col_t column) {
    lxw_row_col_options hidden{};
    hidden.hidden = LXW_TRUE;
    worksheet_set_column_opt(sheet, column, column, kLabelsWidth, nullptr, &hidden);
}

namespace {

// Every word of a chart at its size.
void Lettering(lxw_chart* chart) {
    lxw_chart_font title{};
    title.size = kTitleSize;
    title.bold = LXW_TRUE;
    chart_title_set_name_font(chart, &title);
    lxw_chart_font text{};
    text.size = kTextSize;
    chart_axis_set_num_font(chart->x_axis, &text);
    chart_axis_set_num_font(chart->y_axis, &text);
    chart_axis_set_name_font(chart->x_axis, &text);
    chart_axis_set_name_font(chart->y_axis, &text);
    chart_legend_set_font(chart, &text);
}

int YearOf(double serial) {
    const date::year_month_day day{date::sys_days{date::days{static_cast<long>(std::floor(serial)) - 25569}}};
    return static_cast<int>(day.year());
}

}  // namespace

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

namespace {

std::string TitleOf(const std::string& label, const Measure& measure, const Shown& shown) {
    std::string title = label + ": " + shown.Title(measure);
    if (measure.kind == MeasureKind::kPace) {
        title += " (lower is faster)";
    } else if (measure.better == Better::kLower) {
        title += " (lower is better)";
    }
    return title;
}

// The value axis: named by the measure, its labels durations where the values are.
void ValueAxis(lxw_chart* chart, const Measure& measure, const Shown& shown) {
    chart_axis_set_name(chart->y_axis, shown.Title(measure).c_str());
    if (const char* format = shown.AxisFormat(measure)) chart_axis_set_num_format(chart->y_axis, format);
}

void SetAxes(lxw_chart* chart, const DateAxis& axis, const Measure& measure, const Shown& shown) {
    chart_axis_set_num_format(chart->x_axis, axis.format);
    chart_axis_set_min(chart->x_axis, axis.min);
    chart_axis_set_max(chart->x_axis, axis.max);
    chart_axis_set_major_unit(chart->x_axis, axis.unit);
    if (!axis.name.empty()) chart_axis_set_name(chart->x_axis, axis.name.c_str());
    ValueAxis(chart, measure, shown);
}


// A column per week, a gap for a week without training; its labels every few weeks, so
// that none touches the next however many weeks the chart shows.
void WeeklyColumns(lxw_chart* chart, lxw_chart_series* series, const ChartedSheet& at, const ChartLine& line,
                   const Shown& shown) {
    const WeeklyTable& table = *line.weekly;
    chart_series_set_categories(series, at.name.c_str(), table.first, table.labels, table.last, table.labels);
    chart_series_set_values(series, at.name.c_str(), table.first, table.column, table.last, table.column);
    chart_set_series_gap(chart, 40);
    chart_title_set_name(chart, (at.label + ": " + shown.Title(*line.measure) + " by week").c_str());
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    chart_show_hidden_data(chart);  // the labels' column
    chart_axis_set_name(chart->x_axis, "Week (Monday to Sunday)");
    ValueAxis(chart, *line.measure, shown);
    // A column's height is the week's total: from zero, or a small rise reads as a jump.
    if (!table.negative) chart_axis_set_min(chart->y_axis, 0);
}

// The entries' points, and where they are many or noisy (the estimate, pace) the average
// of the last kAveraged of them, named in the legend.
void EntryLine(lxw_chart* chart, lxw_chart_series* series, const ChartedSheet& at, const ChartLine& line,
               const DateAxis& axis, const Shown& shown) {
    const Measure& measure = *line.measure;
    // By sheet name and cells, which the library quotes itself: a formula string
    // would be split at a "!" inside the name.
    chart_series_set_categories(series, at.name.c_str(), 1, 0, at.rows, 0);
    chart_series_set_values(series, at.name.c_str(), 1, line.column, at.rows, line.column);
    // An entry without the measure leaves a blank the line passes over.
    chart_show_blanks_as(chart, LXW_CHART_BLANKS_AS_CONNECTED);
    chart_title_set_name(chart, TitleOf(at.label, measure, shown).c_str());
    const bool noisy = measure.chart == Chart::kNoisy;
    if ((noisy && line.points > kAveraged) || line.points > kAveragedAbove) {
        chart_series_set_name(series, shown.Title(measure).c_str());
        chart_series_set_trendline(series, LXW_CHART_TRENDLINE_TYPE_AVERAGE, kAveraged);
        chart_series_set_trendline_name(series, kAverageName);
        chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
    } else {
        chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    }
    SetAxes(chart, axis, measure, shown);
}

}  // namespace

// A measure is charted when its row lets it be (never a setting) and it took two
// distinct values, the first kChartsPerExercise of them in the measures' order.
std::vector<ChartLine> ChartLines(const training::Measures& measures, const std::vector<char>& varies,
                                  const std::vector<std::uint32_t>& points, lxw_col_t first) {
    std::vector<ChartLine> lines;
    for (std::size_t m = 0; m < measures.size() && lines.size() < kChartsPerExercise; ++m) {
        if (measures[m]->chart == Chart::kNone || !varies[m]) continue;
        lines.push_back(ChartLine{measures[m], static_cast<lxw_col_t>(first + m), points[m]});
    }
    return lines;
}

// What coaches follow by the week: the work done, not one session's.
int WeeklyMeasure(const training::Measures& measures) {
    for (std::size_t m = 0; m < measures.size(); ++m) {
        if (measures[m]->chart == Chart::kWeekly) return static_cast<int>(m);
    }
    return -1;
}

void AddCharts(Book& book, const ChartedSheet& at, const std::vector<ChartLine>& lines) {
    if (lines.empty()) return;
    const DateAxis axis = AxisFor(DateSerial(at.firstDate), DateSerial(at.lastDate));
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const bool weekly = lines[n].weekly != nullptr;
        lxw_chart* chart = workbook_add_chart(book.Get(), weekly ? LXW_CHART_COLUMN : LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS);
        lxw_chart_series* series = chart != nullptr ? chart_add_series(chart, nullptr, nullptr) : nullptr;
        if (series == nullptr) {
            book.Check(LXW_ERROR_MEMORY_MALLOC_FAILED);
            return;
        }
        Lettering(chart);
        if (weekly) {
            WeeklyColumns(chart, series, at, lines[n], book.Format().shown);
        } else {
            EntryLine(chart, series, at, lines[n], axis, book.Format().shown);
        }
        lxw_chart_options placing{};
        placing.x_scale = kChartWidthScale;
        placing.y_scale = kChartHeight;
        // Clear of the header row, which prints on every page: a frame on its edge would too.
        placing.y_offset = 4;
        book.Check(worksheet_insert_chart_opt(at.sheet, static_cast<lxw_row_t>(1 + n * kChartRows), at.column, chart,
                                              &placing));
    }
}

}  // namespace workbook
