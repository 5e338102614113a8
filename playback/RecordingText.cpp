#include "playback/RecordingText.h"

#include <algorithm>
#include <cstring>

bool IsStrictUtf8(const char* data, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        unsigned low = 0x80, high = 0xBF;  // range of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;   // overlong
            if (c == 0xED) high = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;   // overlong
            if (c == 0xF4) high = 0x8F;  // past U+10FFFF
        } else {
            return false;  // continuation byte, C0/C1 overlong leads, F5 and above
        }
        if (end - p <= extra) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int i = 2; i <= extra; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += extra + 1;
    }
    return true;
}

namespace {

// 0x80..0x9F; the rest of CP1252 equals Latin-1.
const wchar_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

wxString DecodeRecordingBytes(const char* data, size_t size) {
    if (!data || size == 0) return wxString();
    if (IsStrictUtf8(data, size)) return wxString::FromUTF8(data, size);
    std::wstring wide(size, L'\0');
    for (size_t i = 0; i < size; ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        wide[i] = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<wchar_t>(b);
    }
    return wxString(wide);
}

namespace {

// Where a UTF-8 character cut short by the end of the bytes starts, or size when the bytes do
// not end inside a character: a lead byte followed by fewer continuation bytes than it needs.
size_t StartOfCutCharacter(const unsigned char* p, size_t size) {
    size_t lead = size;
    while (lead > 0 && size - lead < 3 && (p[lead - 1] & 0xC0) == 0x80) --lead;
    if (lead == 0) return size;
    --lead;
    const unsigned c = p[lead];
    const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || size - lead >= length) return size;
    // Completed with the smallest continuation bytes its lead allows, it must be a character.
    const unsigned char second = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned char whole[4] = {p[lead], second, 0x80, 0x80};
    for (size_t i = 1; i < size - lead; ++i) whole[i] = p[lead + i];
    return IsStrictUtf8(reinterpret_cast<const char*>(whole), length) ? lead : size;
}

}  // namespace

wxString RecordingText(const char* field, size_t maxBytes) {
    if (!field) return wxString();
    const size_t size = strnlen(field, maxBytes);
    // A writer that cuts a UTF-8 name to the field's size may cut its last character in two;
    // what comes before it is still UTF-8 (and holds other characters that are not ASCII, so
    // a CP1252 text that merely ends in an accented letter is not taken for one).
    if (size == maxBytes && !IsStrictUtf8(field, size)) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(field);
        const size_t kept = StartOfCutCharacter(bytes, size);
        if (kept < size && IsStrictUtf8(field, kept) && std::any_of(bytes, bytes + kept, [](unsigned char b) { return b >= 0x80; }))
            return wxString::FromUTF8(field, kept);
    }
    return DecodeRecordingBytes(field, size);
}

wxString ShortenForDisplay(const wxString& text, size_t maxCharacters) {
    wxString shown = text.length() <= maxCharacters || maxCharacters == 0
                         ? text
                         : text.Left(maxCharacters - 1) + wxUniChar(0x2026);
    for (wxString::iterator it = shown.begin(); it != shown.end(); ++it) {
        const wxUniChar c = *it;
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) *it = ' ';
    }
    return shown;
}
