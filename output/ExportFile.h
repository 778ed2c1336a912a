#pragma once
// The exercise log as a tab-separated text file for a spreadsheet program,
// "KorvelExport.xls" in the user's HotSync directory. The file's byte layout is
// described at the top of ExportFile.cpp; the records it is made from are laid out in
// korvel/Layout.h.
//
// The records are outside input: nothing is read past a record's data, and the cost
// grows linearly with the number of records while the output stays that of walking
// the list once per exercise.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "databases/DesktopFile.h"
#include "korvel/ExerciseIndex.h"
#include "korvel/ValueArea.h"
#include "output/RealFormat.h"

namespace export_file {
class DateCells;
class EntryPrefetch;
class RecordViews;
class Rows;
}  // namespace export_file

class ExportFile : public DesktopFile {
public:
    // Where a column writer reads its values: the entry's value area up to the end of
    // the record's data. Once a column runs past the end, every later enabled column
    // of the row is an empty cell.
    using ValueCursor = korvel::ValueArea;

    ExportFile() = default;
    ~ExportFile() override;

    // The whole file: open, title cell, every section, close. True only when the file
    // was written completely and replaced the previous one; otherwise the previous file
    // is left as it was (or none is made).
    bool WriteExport();
    // Every exercise section, into the open file. False only when working memory (the
    // index, a large row's buffer) cannot be had; the output is then incomplete and must
    // not be kept.
    bool WriteExerciseSections();

    // Nothing for a zero byte.
    void WriteChar(std::uint8_t byte);
    void WriteLineEnd();
    // An empty cell.
    void WriteTab();
    // The text, its zero byte and a TAB; a null text is the empty text.
    void WriteCell(const char* text);
    void WriteDateCell(int month, int day, int year);
    // One column of a data row (enabled: the exercise has it; present: the entry holds
    // values for it); `count` values of a per-set column, 1 of a single one. The data
    // rows of WriteExerciseSections are made by their bodies (RealCells and the others);
    // inside a row they put their cells into the buffer space reserved for the whole
    // row, else straight into the file.
    void WriteRealColumn(int enabled, int present, ValueCursor& cursor, std::uint32_t count);
    void WriteIntegerColumn(int enabled, int present, ValueCursor& cursor, std::uint32_t count);
    void WriteTextColumn(int enabled, int present, ValueCursor& cursor);

    // The text of the real stored big-endian in the 8 bytes at `stored`, into `text`
    // (kRealTextSize characters); returns its length.
    static std::size_t FormatReal(const std::uint8_t* stored, char* text);

private:
    using DateCells = export_file::DateCells;
    using EntryPrefetch = export_file::EntryPrefetch;
    using RecordViews = export_file::RecordViews;
    using Rows = export_file::Rows;

    // Every byte goes through the desktop file's buffered Write.
    void WriteBytes(const void* bytes, std::size_t count) { Write(bytes, static_cast<std::uint32_t>(count)); }
    void EndCell();
    // One cell that `put` writes, at most `bound` bytes, at the place the column
    // writers' comment above says.
    template <typename Put>
    void PutCell(std::size_t bound, Put put);
    // The column writers' work, put in line in every data row (ExportFile.cpp).
    inline void RealCells(int enabled, int present, ValueCursor& cursor, std::uint32_t count);
    inline void IntegerCells(int enabled, int present, ValueCursor& cursor, std::uint32_t count);
    inline void TextCells(int enabled, int present, ValueCursor& cursor);
    // A data row, with the column writers; false when memory for a large row cannot be had.
    bool WriteDataRow(Rows& rows, const korvel::RecordView& entry, std::uint32_t enabled, const DateCells& dates);
    bool WriteSection(Rows& rows, const korvel::RecordView& exercise, const RecordViews& views,
                      const std::uint32_t* entries, std::size_t entryCount, const korvel::ExerciseIndex& index,
                      const DateCells& dates, EntryPrefetch& ahead);

    // Inside a data row: where its next cell goes, in the space reserved for the whole row.
    char* cells = nullptr;
};
