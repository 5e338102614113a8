#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "playback/RecordingText.h"

namespace {

TEST(RecordingText, StrictUtf8RefusesWhatUtf8DoesNotAllow) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"ASCII", "Front Door", true},
        {"two bytes", "Caf\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC 5", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"last code point U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"last before the surrogates U+D7FF", "\xED\x9F\xBF", true},
        {"first after the surrogates U+E000", "\xEE\x80\x80", true},
        {"smallest three-byte form U+0800", "\xE0\xA0\x80", true},
        {"smallest four-byte form U+10000", "\xF0\x90\x80\x80", true},
        {"U+110000, past the end of Unicode", "Cam\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"five-byte form", "\xF8\x88\x80\x80\x80", false},
        {"high surrogate U+D800", "\xED\xA0\x80", false},
        {"low surrogate U+DFFF", "\xED\xBF\xBF", false},
        {"surrogate pair encoded separately", "\xED\xA0\xBD\xED\xB8\x80", false},
        {"overlong NUL", "\xC0\x80", false},
        {"overlong two-byte C1", "\xC1\xBF", false},
        {"overlong three-byte", "\xE0\x80\x80", false},
        {"overlong three-byte, last", "\xE0\x9F\xBF", false},
        {"overlong four-byte", "\xF0\x80\x80\x80", false},
        {"overlong four-byte, last", "\xF0\x8F\xBF\xBF", false},
        {"lone continuation", "a\x80", false},
        {"cut short at the end", "abc\xE2\x82", false},
        {"continuation missing in the middle", "\xE2\x41\x82", false},
        {"CP1252 text", "Caf\xE9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsStrictUtf8(c.bytes.data(), c.bytes.size()), c.valid);
        // Whatever fails the check is read as CP1252: never empty, never a character the
        // toolkit cannot encode again.
        const wxString text = DecodeRecordingBytes(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(text.empty());
        const wxScopedCharBuffer again = text.utf8_str();
        EXPECT_TRUE(IsStrictUtf8(again.data(), again.length()));
        if (c.valid) {
            EXPECT_EQ(std::string(again.data(), again.length()), c.bytes);
        } else {
            EXPECT_EQ(text.length(), c.bytes.size());
        }
    }
}

TEST(RecordingText, Cp1252FallbackMapsEveryByte) {
    // The euro sign and typographic quotes of CP1252; its five unassigned bytes stay the
    // control characters of the same number; Latin-1 above.
    const std::string bytes = "\x80\x81\x8D\x8F\x90\x93\x94\x9D\x9F\xA0\xE9\xFF\xF4\x90\x80\x80";
    const wxString expected(L"\u20AC\u0081\u008D\u008F\u0090\u201C\u201D\u009D\u0178\u00A0\u00E9\u00FF"
                            L"\u00F4\u0090\u20AC\u20AC");
    EXPECT_EQ(DecodeRecordingBytes(bytes.data(), bytes.size()), expected);
    EXPECT_EQ(DecodeRecordingBytes(nullptr, 0), "");
    // A field stops at its first NUL or at its size.
    const char field[32] = "Cam\xF4\x90\x80\x80";
    EXPECT_EQ(RecordingText(field), wxString(L"Cam\u00F4\u0090\u20AC\u20AC"));
    EXPECT_EQ(RecordingText(field, 4), wxString(L"Cam\u00F4"));
}

// A writer that cuts a UTF-8 name to the 32-byte field may cut its last character in two: the
// name stays UTF-8 without that character. Only a full field with other such characters is.
TEST(RecordingText, NameCutInsideItsLastCharacter) {
    const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";  // two CJK characters, 6 bytes
    const struct {
        const char* what;
        std::string field;
        wxString expected;
    } cases[] = {
        {"three-byte character cut after 2", tokyo + tokyo + tokyo + tokyo + tokyo + "\xE9\xA7", wxString::FromUTF8(tokyo + tokyo + tokyo + tokyo + tokyo)},
        {"three-byte character cut after 1", "Kamera " + tokyo + tokyo + tokyo + "aaaaaa" + "\xE9", wxString::FromUTF8("Kamera " + tokyo + tokyo + tokyo + "aaaaaa")},
        {"four-byte character cut after 2", std::string(24, 'a') + "\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F", wxString::FromUTF8(std::string(24, 'a') + "\xC3\xA9\xF0\x9F\x98\x80")},
        // CP1252 that merely ends in an accented letter stays CP1252.
        {"CP1252 ending in e-acute", std::string(31, 'a') + "\xE9", wxString(std::string(31, 'a')) + wxString(L"\u00E9")},
        // Shorter than the field: nothing was cut.
        {"short field", tokyo + "\xE9\xA7", wxString(L"\u00E6\u009D\u00B1\u00E4\u00BA\u00AC\u00E9\u00A7")},
        // A lead byte that no completion makes a character.
        {"overlong lead", std::string(20, 'a') + tokyo + "aaaaa" + "\xC1", wxString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.field.size(), 32u);
        char field[32] = {};
        std::copy(c.field.begin(), c.field.end(), field);
        const wxString text = RecordingText(field);
        if (c.expected.empty())
            EXPECT_EQ(text.length(), c.field.size());  // read as CP1252, byte for byte
        else
            EXPECT_EQ(text, c.expected);
    }
}

TEST(RecordingText, ShortenedForDisplayWithAnEllipsis) {
    const wxString ellipsis(L"\u2026");
    EXPECT_EQ(ShortenForDisplay("COM1", 8), "COM1");
    EXPECT_EQ(ShortenForDisplay("12345678", 8), "12345678");
    EXPECT_EQ(ShortenForDisplay("123456789", 8), "1234567" + ellipsis);
    // Characters, not bytes: a name of four-byte characters is cut after the same count.
    const wxString wide(L"\U0001F600\U0001F600\U0001F600");
    EXPECT_EQ(ShortenForDisplay(wide, 2), wxString(L"\U0001F600") + ellipsis);
    // One line: breaks and other control characters become spaces.
    EXPECT_EQ(ShortenForDisplay(wxString(L"A\nB\r\n\tC\u2028D\u0085E\u007F"), 48), "A B   C D E ");
    EXPECT_EQ(ShortenForDisplay(wxString(100, '\n'), 8), wxString(7, ' ') + ellipsis);
    const wxString huge(4 << 20, 'P');
    EXPECT_EQ(ShortenForDisplay(huge, 48).length(), 48u);
}

}  // namespace
