#pragma once
// The workbook's cell formats, made once each in a fixed order (their order is the order
// of the styles in the file), and how a value is shown: a measure's own number format,
// else the value as entered.
#include <xlsxwriter.h>

#include <string>
#include <utility>
#include <vector>

#include "training/MeasureTable.h"
#include "training/Units.h"

namespace workbook {

// How a measure is shown where the user declared the units of its values: a weight or a
// distance as entered, its title naming the unit; a time as a duration (h:mm:ss), a pace
// as minutes and seconds per km (per mile where distances are in miles). Where they are
// not declared, every value is shown as entered, and every title as the table has it.
struct Shown {
    training::Units units;

    // Whether the measure's values are shown as durations: days, as spreadsheets count.
    bool AsDuration(const training::Measure& measure) const;
    // The value a cell holds for a stored one.
    double Value(const training::Measure& measure, double stored) const;
    // The title, with the unit where there is one: "Volume (kg)", "Pace (min/km)".
    std::string Title(const training::Measure& measure) const;
    // The number format of a chart's value axis; null: the general one.
    const char* AxisFormat(const training::Measure& measure) const;
};

// The number format of one value of the measure as a cell holds it (Shown::Value): a
// duration's, else the measure's own, else the value as entered, with the fewest
// decimals (at most three) that show it; null (the general format) for a value too large
// or too small for a fixed number of decimals.
const char* DisplayFormat(const training::Measure& measure, double value, const Shown& shown = {});
// The format of a value shown as entered (a weight, a distance): DisplayFormat's rule
// for a measure without a format of its own.
const char* AsEnteredFormat(double value);
// The value as AsEnteredFormat shows it, for a text.
std::string DisplayText(double value);

class Formats {
public:
    // The named formats, added to `book` now; the dates show times where `anyTimeOfDay`.
    Formats(lxw_workbook* book, bool anyTimeOfDay, const training::Units& units);

    lxw_format* const header;
    lxw_format* const numberHeader;  // over a column of numbers, on the right
    lxw_format* const apartHeader;   // over texts set apart from numbers before them
    lxw_format* const title;         // a table's name
    lxw_format* const date;          // the Log's: with the time where any entry has one
    lxw_format* const day;           // dates alone
    lxw_format* const record;        // a text set apart from the number before it, wrapped where long
    lxw_format* const text;          // wrapped where long
    lxw_format* const link;

    // A date with its time, or the day alone.
    lxw_format* DateOf(bool timeOfDay) const { return timeOfDay ? date : day; }
    // One format per number format, made at its first use; null for the general one.
    lxw_format* Number(const char* format);
    // How measures are shown with the user's units.
    const Shown shown;
    // A measure's value as a cell holds it (Shown::Value), as DisplayFormat shows it.
    lxw_format* Value(const training::Measure& measure, double value) {
        const char* format = DisplayFormat(measure, value, shown);
        // The formats are a few constants: most cells find theirs by address.
        if (format == lastText) return last;
        lastText = format;
        return last = Number(format);
    }

private:
    lxw_workbook* const book;
    std::vector<std::pair<std::string, lxw_format*>> numbers;
    const char* lastText = nullptr;
    lxw_format* last = nullptr;
};

}  // namespace workbook
