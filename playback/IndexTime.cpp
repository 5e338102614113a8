#include "playback/IndexTime.h"

#include "playback/PlaybackTypes.h"

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date; valid for any year of the 7-bit range.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

int64_t IndexEntryTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                       unsigned second, unsigned millisecond) {
    // Readers move a time past midnight to the next day by adding one to the packed date: the
    // day after a 31st reads as day 0 of the next month, after 31 December as month 13.
    if (day == 0 && month >= 2 && month <= 13) {
        --month;
        day = 32;
    }
    if (month < 1 || month > 12 || day < 1 || day > 32 || hour > 23 || minute > 59 || second > 59 ||
        millisecond > 999)
        return INVALID_TIME;
    const int64_t days = DaysFromCivil(year, month, day);
    return ((days * 24 + hour) * 60 + minute) * 60000 + int64_t(second) * 1000 + millisecond;
}
