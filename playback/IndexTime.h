#pragma once
// Recorded date and time of an index entry as milliseconds since 1970-01-01 00:00 UTC.
#include <cstdint>

// The fields are those a reader unpacks from the packed date and the millisecond of day; the
// next-day forms of the packed date (day 0 of months 2-13, day 31 of a shorter month) carry into
// the next month and year. Any other date no calendar has (month 0 or 13-15, day 0) gives
// INVALID_TIME: damaged entries are then skipped by every search instead of landing at an
// arbitrary point of the timeline.
int64_t IndexEntryTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                       unsigned second, unsigned millisecond);
