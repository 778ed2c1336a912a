#include "logging/SyncLogger.h"

#include "abi/LogLibrary.h"

SyncLogger::~SyncLogger() = default;

void SyncLogger::ReportProgress(const char* text) const {
    if (progress != nullptr) progress(text);
}

void SyncLogger::LogMessage(const char* text) const {
    LogAddEntry(text, -1, 0);
}

void SyncLogger::SecondsToDate(std::uint32_t seconds, int& year, int& month, int& day) const {
    // Day within a four-year block that starts with a leap year, on which each of its
    // 48 months begins; the last entry closes the search.
    static const int kMonthStarts[49] = {
        0,    31,   60,   91,   121,  152,  182,  213,  244,  274,  305,  335,
        366,  397,  425,  456,  486,  517,  547,  578,  609,  639,  670,  700,
        731,  762,  790,  821,  851,  882,  912,  943,  974,  1004, 1035, 1065,
        1096, 1127, 1155, 1186, 1216, 1247, 1277, 1308, 1339, 1369, 1400, 1430,
        1461};
    const std::uint32_t days = seconds / 86400;
    year = 1904 + 4 * static_cast<int>(days / 1461);
    const int d = static_cast<int>(days % 1461);
    int m = 0;
    while (m < 47 && kMonthStarts[m + 1] <= d) ++m;
    year += m / 12;
    month = m % 12 + 1;
    day = d - kMonthStarts[m] + 1;
}
