#include "workbook/Printing.h"

#include <algorithm>
#include <cmath>

namespace workbook {
namespace {

constexpr std::uint8_t kPaperA4 = 9;
constexpr double kRoomUsed = 0.95;
constexpr double kNextColumnPoints = 64;  // a column of the default width, 8.43

}  // namespace

// As the file stores it: the width in whole pixels of 7 a character, and 5 of margin; a
// stored character is 7 points.
double ColumnPoints(double width) { return std::floor(width * 7 + 0.5) + 5; }

// With the column after the table: LibreOffice prints it too where a filter's buttons
// stand over the table's last column.
double TablePoints(const std::vector<double>& widths) {
    double points = kNextColumnPoints;
    for (const double width : widths) points += ColumnPoints(width);
    return points;
}

// With some room to spare: a page one point too narrow prints a page of its own for
// nothing.
int ScaleFor(double points, int smallest) {
    const double room = kPageWidth * kRoomUsed;
    if (points <= room) return 100;
    return std::max(smallest, static_cast<int>(std::floor(100 * room / points)));
}

void PrintAt(lxw_worksheet* sheet, lxw_row_t header, int scale) {
    worksheet_set_landscape(sheet);
    worksheet_set_paper(sheet, kPaperA4);
    worksheet_set_print_scale(sheet, static_cast<std::uint16_t>(scale));
    worksheet_repeat_rows(sheet, header, header);
}

void PrintFitted(lxw_worksheet* sheet, const std::vector<double>& widths, lxw_col_t kept) {
    const double points = TablePoints(widths);
    const int scale = ScaleFor(points, kSmallestScale);
    if (points * scale / 100 > kPageWidth * kRoomUsed && kept > 0) {
        worksheet_repeat_columns(sheet, 0, static_cast<lxw_col_t>(kept - 1));
    }
    PrintAt(sheet, 0, scale);
}

void PrintBesideCharts(lxw_worksheet* sheet, const std::vector<double>& widths, lxw_col_t chartColumn) {
    PrintAt(sheet, 0, std::min(kChartsScale, ScaleFor(TablePoints(widths), kSmallestScale)));
    lxw_col_t across[] = {chartColumn, 0};
    worksheet_set_v_pagebreaks(sheet, across);
}

void PrintOnOnePage(lxw_worksheet* sheet, const std::vector<double>& widths, lxw_row_t rows, lxw_row_t header) {
    worksheet_set_landscape(sheet);
    worksheet_set_paper(sheet, kPaperA4);
    const double wide = 100 * kPageWidth * kRoomUsed / TablePoints(widths);
    const double tall = 100 * kPageHeight * kRoomUsed / (rows * kRowHeight);
    const bool onePage = std::min(wide, tall) >= kOnePageScale;
    worksheet_fit_to_pages(sheet, 1, onePage ? 1 : 0);
    if (!onePage) worksheet_repeat_rows(sheet, header, header);
}

}  // namespace workbook
