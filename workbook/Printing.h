#pragma once
// How each sheet prints: A4 landscape, at a scale that keeps its words 8 points high or
// more as LibreOffice prints them (a cell's 11-point words stand 15 points high at 100%,
// a chart's 10-point ones 13.5), its header row on every page. A table wider than a page
// at that scale goes on across pages rather than smaller.
#include <xlsxwriter.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace workbook {

// The printable width and height of an A4 landscape page within the library's margins
// (0.7 inch left and right, 0.75 inch top and bottom), and a row's default height, in
// points.
inline constexpr double kPageWidth = 741;
inline constexpr double kPageHeight = 487;
inline constexpr double kRowHeight = 15;
// A chart's width: this many times the library's 480 pixels, which span 11.25 columns of
// the default width. LibreOffice stretches it over those columns as it draws them, each
// 59.5 points wide (where 64 pixels would be 48), to some 670 points.
inline constexpr double kChartWidthScale = 1.5;
inline constexpr double kChartPoints = kChartWidthScale * 480 / 64 * 59.5;
// The smallest scale (a cell's words 8.7 points high, a chart's 12-point ones 9.5), the
// smallest at which a Summary is put on one page (its words 8 points high), and the
// largest at which a sheet's three charts stand beside its table within a page's height.
inline constexpr int kSmallestScale = 60;
inline constexpr int kOnePageScale = 54;
inline constexpr int kChartsScale = 95;
// A note's line in characters: within a page's width at any of these scales.
inline constexpr std::size_t kNoteLine = 90;

// A column `width` characters wide, in points, as the widest of the programs draws it:
// LibreOffice without the default font's metric twin takes a stored character for 7
// points (the digits of its stand-in font), where the font itself needs 5.25.
double ColumnPoints(double width);
// The points a table of columns of these widths prints on.
double TablePoints(const std::vector<double>& widths);

// The scale at which a table of `points` fills a page's width, within [smallest, 100].
int ScaleFor(double points, int smallest);
// Narrows the widest of the `wrapped` columns of `widths` (whose texts wrap), a character
// at a time and none below `narrowest`, until the table fits a page's width at
// kSmallestScale: a table a little too wide would print its last columns apart from the
// rows' dates.
void NarrowToPage(std::vector<double>& widths, const std::vector<std::size_t>& wrapped, double narrowest);
// The lines `text` wraps to in a column `width` characters wide, a few more than the
// widest of the programs draws: LibreOffice keeps the default height of a row whose
// wrapped text needs more, and draws the lines over the rows below.
std::size_t WrappedLines(std::string_view text, double width);
// The height in points of a row of `lines` lines, or of the most a row holds.
double RowPoints(std::size_t lines);

// The row `header` repeated on every page from its own on, A4 landscape, at `scale`.
void PrintAt(lxw_worksheet* sheet, lxw_row_t header, int scale);
// Scaled to fit the page's width, down to kSmallestScale, past which it goes on across
// pages with its first `kept` columns on each.
void PrintFitted(lxw_worksheet* sheet, const std::vector<double>& widths, lxw_col_t kept);
// A table of `widths` with charts beside it from `chartColumn` on: the table at the
// scale that fits it (at most kChartsScale), the charts on a page of their own after it.
// A second table from `besideColumn` (0: none) begins the charts' page instead where the
// two are too wide for one page (none of its columns then parted from the others) or
// the first alone prints larger.
void PrintBesideCharts(lxw_worksheet* sheet, const std::vector<double>& widths, lxw_col_t chartColumn,
                       lxw_col_t besideColumn = 0);
// On one page where it fits there at kSmallestScale or more (`rows` of the default
// height), else fitted to the page's width with the row `header` on every page from
// its own on (the header of the sheet's last table).
void PrintOnOnePage(lxw_worksheet* sheet, const std::vector<double>& widths, lxw_row_t rows, lxw_row_t header);

}  // namespace workbook
