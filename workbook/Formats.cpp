/*
 * Turns a measure's stored value into what a cell, a title or a chart axis shows, and makes the
 * cell formats that do it. A value goes first through Shown::Value, which converts declared times
 * and paces to days; DisplayFormat then picks a number format for that converted value, and
 * Formats::Number turns the format string into a workbook format, one per distinct string.
 * AsEnteredFormat and DisplayText both rest on DecimalsOf, so a value in a text has the same
 * decimals as in a cell.
 */
#include "workbook/Formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace workbook {
namespace {

using training::DistanceUnit;
using training::Measure;
using training::MeasureKind;
using training::Quantity;
using training::TimeUnit;

constexpr double kSecondsPerDay = 86400;

constexpr const char* kAsEntered[] = {"0", "0.0", "0.00", "0.000"};
// Beyond these a fixed format shows a row of digits or of zeros; the general one a power.
constexpr double kFixedAbove = 1e9;
constexpr double kFixedBelow = 1e-3;

// The fewest decimals, at most three, that show the value as entered, or -1.
int DecimalsOf(double value) {
    const double size = std::fabs(value);
    if (!std::isfinite(value) || size >= kFixedAbove || (size != 0 && size < kFixedBelow)) return -1;
    // Tries 0, 1, then 2 decimals: 2.5 is not whole, 25 is, so the answer is 1.
    double scale = 1;
    for (int d = 0; d < 3; ++d, scale *= 10) {
        // Within what a double holds of a decimal of that many places.
        const double scaled = size * scale;
        // The tolerance is needed since 0.07 * 100 comes out slightly above 7 in a double; it
        // grows with the scaled value, as the rounding error does.
        if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, scaled)) return d;
    }
    // Also the answer for a value with more places, which is then rounded: 72.5748 shows as
    // 72.575.
    return 3;
}

// Each call adds a new format, which the workbook owns, so the helpers below can change it in
// place without touching another style.
lxw_format* Bold(lxw_workbook* book) {
    lxw_format* format = workbook_add_format(book);
    format_set_bold(format);
    return format;
}

lxw_format* Aligned(lxw_format* format, std::uint8_t align) {
    format_set_align(format, align);
    return format;
}

lxw_format* Indented(lxw_format* format) {
    format_set_indent(format, 1);
    return format;
}

lxw_format* Sized(lxw_format* format, double size) {
    format_set_font_size(format, size);
    return format;
}

lxw_format* Numbered(lxw_format* format, const char* number) {
    format_set_num_format(format, number);
    return format;
}

lxw_format* Wrapped(lxw_format* format) {
    format_set_text_wrap(format);
    format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
    return format;
}

lxw_format* Link(lxw_format* format) {
    format_set_underline(format, LXW_UNDERLINE_SINGLE);
    format_set_font_color(format, LXW_COLOR_BLUE);
    return format;
}

}  // namespace

const char* AsEnteredFormat(double value) {
    const int decimals = DecimalsOf(value);
    return decimals < 0 ? nullptr : kAsEntered[decimals];
}

// A pace needs both units, a time only its own.
bool Shown::AsDuration(const Measure& measure) const {
    const bool time = units.time != TimeUnit::kNone;
    return (measure.quantity == Quantity::kTime && time) ||
           (measure.quantity == Quantity::kPace && time && units.distance != DistanceUnit::kNone);
}

double Shown::Value(const Measure& measure, double stored) const {
    if (!AsDuration(measure)) return stored;
    const double days = training::Seconds(stored, units.time) / kSecondsPerDay;
    if (measure.quantity == Quantity::kTime) return days;
    // Per km, or per mile where distances are in miles.
    const double shownDistance = units.distance == DistanceUnit::kMi ? 1 : training::Metres(1, units.distance) / 1000;
    // For a distance unit of one metre the divisor is 0.001: 0.3 s per metre becomes 300 s per km,
    // shown as 5:00. Paces in miles are per mile already, hence the 1.
    return days / shownDistance;
}

std::string Shown::Title(const Measure& measure) const {
    const char* unit = "";
    if (measure.quantity == Quantity::kWeight) unit = training::NameOf(units.weight);
    if (measure.quantity == Quantity::kDistance) unit = training::NameOf(units.distance);
    if (measure.quantity == Quantity::kPace && AsDuration(measure)) {
        unit = units.distance == DistanceUnit::kMi ? "min/mi" : "min/km";
    }
    return *unit == '\0' ? std::string(measure.title) : std::string(measure.title) + " (" + unit + ")";
}

const char* Shown::AxisFormat(const Measure& measure) const {
    if (!AsDuration(measure)) return nullptr;
    return measure.quantity == Quantity::kTime ? "[h]:mm" : "[m]:ss";
}

const char* DisplayFormat(const Measure& measure, double value, const Shown& shown) {
    // Tested first, since the value is then in days and the rules below do not fit it. The
    // brackets keep a total from wrapping: a pace of 0.0625 days shows as 90:00, not 30:00.
    if (shown.AsDuration(measure)) return measure.quantity == Quantity::kTime ? "[h]:mm:ss" : "[m]:ss";
    // The handheld stores no units: a pace in hours per kilometre is near 0.1, and two
    // decimals would show different paces alike. Below 1, three significant digits.
    if (measure.kind == MeasureKind::kPace && std::isfinite(value) && value > 0 && value < 1) {
        static constexpr const char* kSmallPace[] = {"0.000", "0.0000", "0.00000", "0.000000"};
        const int zeros = static_cast<int>(std::ceil(-std::log10(value)));  // 1 for 0.1 to 1
        // For 0.05, -log10 is about 1.3, so zeros is 2 and the format "0.0000" gives 0.0500. The
        // clamp keeps the index in the table: below 0.0001 the format stays at six decimals.
        return kSmallPace[std::clamp(zeros, 1, 4) - 1];
    }
    return measure.numberFormat != nullptr ? measure.numberFormat : AsEnteredFormat(value);
}

std::string DisplayText(double value) {
    const int decimals = DecimalsOf(value);
    char text[64];
    const auto result = decimals < 0 ? std::to_chars(text, text + sizeof text, value)
                                     : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // The buffer holds either form, as the fixed one is used only below 1e9. to_chars writes no
    // terminating null, so the string is built from the range.
    return {text, result.ptr};
}

// Members are made in their declaration order, which is the styles' order in the file.
Formats::Formats(lxw_workbook* book, bool anyTimeOfDay, const training::Units& units)
    : header(Bold(book)),
      numberHeader(Aligned(Bold(book), LXW_ALIGN_RIGHT)),
      apartHeader(Indented(Bold(book))),
      title(Sized(Bold(book), 13)),
      date(Numbered(workbook_add_format(book), anyTimeOfDay ? "yyyy-mm-dd hh:mm" : "yyyy-mm-dd")),
      day(Numbered(workbook_add_format(book), "yyyy-mm-dd")),
      record(Wrapped(Indented(workbook_add_format(book)))),
      text(Wrapped(workbook_add_format(book))),
      link(Link(workbook_add_format(book))),
      shown{units},
      book(book) {}

lxw_format* Formats::Number(const char* format) {
    if (format == nullptr) return nullptr;
    // Compared by content, so equal strings at different addresses share one format.
    for (const auto& [text, made] : numbers) {
        if (text == format) return made;
    }
    lxw_format* made = workbook_add_format(book);
    format_set_num_format(made, format);
    numbers.emplace_back(format, made);
    return made;
}

}  // namespace workbook
