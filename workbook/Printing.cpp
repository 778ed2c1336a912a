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

void NarrowToPage(std::vector<double>& widths, const std::vector<std::size_t>& wrapped, double narrowest) {
    const double fits = kPageWidth * kRoomUsed * 100 / kSmallestScale;
    while (TablePoints(widths) > fits) {
        double* widest = nullptr;
        for (const std::size_t c : wrapped) {
            if (widths[c] - 1 >= narrowest && (widest == nullptr || widths[c] > *widest)) widest = &widths[c];
        }
        if (widest == nullptr) return;
        *widest -= 1;
    }
}

// Word by word, a word longer than a line on lines of its own; "\n" begins a line. A
// line holds two characters fewer than the column's width, and a character is one
// code point.
std::size_t WrappedLines(std::string_view text, double width) {
    const auto room = static_cast<std::size_t>(std::max(1.0, std::floor(width) - 2));
    std::size_t lines = 1, used = 0, word = 0;
    const auto place = [&] {
        if (word == 0) return;
        const std::size_t needed = used == 0 ? word : used + 1 + word;
        if (needed <= room) {
            used = needed;
        } else {
            if (used > 0) ++lines;
            lines += (word - 1) / room;
            used = (word - 1) % room + 1;
        }
        word = 0;
    };
    for (const char c : text) {
        if (c == ' ' || c == '\n') {
            place();
            if (c == '\n') {
                ++lines;
                used = 0;
            }
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++word;
        }
    }
    place();
    return lines;
}

double RowPoints(std::size_t lines) {
    constexpr double kTallest = 409;  // the format's limit
    return std::min(kTallest, static_cast<double>(lines) * kRowHeight);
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

void PrintBesideCharts(lxw_worksheet* sheet, const std::vector<double>& widths, lxw_col_t chartColumn,
                       lxw_col_t besideColumn) {
    const double points = TablePoints(widths);
    int scale = std::min(kChartsScale, ScaleFor(points, kSmallestScale));
    bool parted = false;
    if (besideColumn > 0) {
        const std::vector<double> first(widths.begin(), widths.begin() + besideColumn);
        const std::vector<double> second(widths.begin() + besideColumn, widths.end());
        const int apart = std::min({kChartsScale, ScaleFor(TablePoints(first), kSmallestScale),
                                    ScaleFor(TablePoints(second) + kChartPoints, kSmallestScale)});
        parted = apart > scale || points * scale / 100 > kPageWidth * kRoomUsed;
        if (parted) scale = apart;
    }
    PrintAt(sheet, 0, scale);
    lxw_col_t across[] = {parted ? besideColumn : chartColumn, 0};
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
