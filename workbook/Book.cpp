#include "workbook/Book.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "charset/Windows1252.h"
#include "platform/System.h"
#include "workbook/Workbook.h"

namespace workbook {
namespace {

// Whether `text[at..]` is an escape of a workbook's strings, "_xHHHH_", which a reader
// that follows the format takes for the character HHHH.
bool IsEscapeAt(const std::string& text, std::size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (std::isxdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    }
    return true;
}

}  // namespace

std::string CellText(std::string_view stored) {
    if (stored.size() > kCellTextMax) stored = stored.substr(0, kCellTextMax);
    return windows1252::ToUtf8(stored, windows1252::Mode::kDisplay);
}

// Cut before the last '_' of each escape: each piece then holds exactly the characters
// it would hold whole.
std::vector<std::string> EscapeFreePieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    for (std::size_t at = 0; at + 7 <= text.size(); ++at) {
        if (at < begin || !IsEscapeAt(text, at)) continue;
        pieces.push_back(text.substr(begin, at + 6 - begin));
        begin = at + 6;
    }
    pieces.push_back(text.substr(begin));
    return pieces;
}

Book::~Book() {
    if (book != nullptr) workbook_close(book);  // into the temporary file, which the caller's replacement removes
}

bool Book::Start(const std::string& path, std::time_t created, bool anyTimeOfDay, const training::Units& units,
                 std::string& error) {
    // Each sheet gets a zeroed array of one pointer per column (128 KiB) of which a row
    // touches a page or two. Mapped, the rest is never resident.
    platform::MapBlocksFrom(128 * 1024);
    lxw_workbook_options bookOptions{};
    bookOptions.constant_memory = LXW_TRUE;
    bookOptions.use_zip64 = LXW_TRUE;
    book = workbook_new_opt(path.c_str(), &bookOptions);
    if (book == nullptr) {
        error = "the workbook cannot be started";
        return false;
    }
    if (created != 0) {
        lxw_doc_properties properties{};
        properties.created = created;
        if (!Check(workbook_set_properties(book, &properties))) {
            error = "the workbook's properties cannot be set";
            return false;
        }
    }
    formats = std::make_unique<Formats>(book, anyTimeOfDay, units);
    return true;
}

void Book::WriteText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const std::string& text,
                     lxw_format* format) {
    const std::vector<std::string> pieces = EscapeFreePieces(text);
    if (pieces.size() == 1) {
        Check(worksheet_write_string(sheet, row, column, text.c_str(), format));
        return;
    }
    std::vector<lxw_rich_string_tuple> runs(pieces.size());
    std::vector<lxw_rich_string_tuple*> list;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        runs[i].format = format;
        runs[i].string = const_cast<char*>(pieces[i].c_str());
        list.push_back(&runs[i]);
    }
    list.push_back(nullptr);
    Check(worksheet_write_rich_string(sheet, row, column, list.data(), format));
}

void Book::WriteMeasure(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const training::Measure& measure,
                        double stored) {
    const double value = formats->shown.Value(measure, stored);
    Check(worksheet_write_number(sheet, row, column, value, formats->Value(measure, value)));
}

lxw_row_t Book::WriteNotes(lxw_worksheet* sheet, lxw_row_t row, const std::vector<std::string>& notes,
                           std::size_t line) {
    for (const std::string& note : notes) {
        std::size_t begin = 0;
        while (begin < note.size()) {
            std::size_t end = note.size();
            if (end - begin > line) {
                end = note.rfind(' ', begin + line);
                if (end == std::string::npos || end <= begin) end = begin + line;
            }
            Check(worksheet_write_string(sheet, row++, 0, note.substr(begin, end - begin).c_str(), nullptr));
            begin = end < note.size() && note[end] == ' ' ? end + 1 : end;
        }
    }
    return row;
}

void Book::WriteHeader(lxw_worksheet* sheet, const std::vector<std::string>& titles) {
    for (std::size_t c = 0; c < titles.size(); ++c) {
        Check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), titles[c].c_str(), formats->header));
    }
    worksheet_freeze_panes(sheet, 1, 0);
}

bool Book::Close(std::string& error) {
    errno = 0;
    const lxw_error closed = workbook_close(book);
    const int cause = errno;
    book = nullptr;
    if (failure != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        // The system's reason when a file operation failed (a full disk), else the library's.
        error = failure == LXW_NO_ERROR && cause != 0 ? std::strerror(cause)
                                                      : lxw_strerror(failure != LXW_NO_ERROR ? failure : closed);
        return false;
    }
    return true;
}

}  // namespace workbook
