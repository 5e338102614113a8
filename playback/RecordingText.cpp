#include "playback/RecordingText.h"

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

wxString RecordingText(const char* field, size_t maxBytes) {
    if (!field) return wxString();
    return DecodeRecordingBytes(field, strnlen(field, maxBytes));
}

wxString ShortenForDisplay(const wxString& text, size_t maxCharacters) {
    if (text.length() <= maxCharacters || maxCharacters == 0) return text;
    return text.Left(maxCharacters - 1) + wxUniChar(0x2026);
}
