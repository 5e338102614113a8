/*
 * Converts file names between raw bytes and wxString so that any byte sequence survives the round
 * trip. Strict UTF-8 sequences become their code points, and every other byte becomes an escape
 * code point at kEscapedByte plus the byte, which FileNameBytes turns back into that single byte.
 * The display helpers show escapes as U+FFFD, and the remaining functions give a translated reason
 * why a file could not be opened or written.
 */
#include "playback/FileNames.h"

#include <cerrno>
#include <cstdint>

#include <wx/intl.h>
#include <wx/log.h>

#include "playback/OpenFailure.h"

namespace {

// Escapes take U+100000 to U+1000FF, one per byte value; byte 0xFF becomes U+1000FF.
constexpr uint32_t kEscapedByte = 0x100000;

bool IsEscape(uint32_t c) { return c >= kEscapedByte && c < kEscapedByte + 0x100; }

// Length of the strict UTF-8 sequence at s (shortest form, no surrogates, at most U+10FFFF), 0
// when the byte there starts none.
size_t SequenceAt(const unsigned char* s, size_t left, uint32_t* code) {
    const unsigned char b = s[0];
    if (b < 0x80) {
        *code = b;
        return 1;
    }
    size_t n;
    uint32_t c, minimum;
    // C0 and C1 are left out because they could only start overlong two-byte forms, and F5 and
    // above would go past U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1F, minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0F, minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, c = b & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is not decoded: its lead byte is escaped, and its
    // continuation bytes are then escaped one by one.
    if (left < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below the minimum 0x800, so it is refused as overlong; ED A0 80
    // decodes to 0xD800, a surrogate, and is refused too.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return n;
}

}  // namespace

wxString FileNameFromBytes(const std::string& bytes) {
    wxString name;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t code = 0;
        size_t n = SequenceAt(s + i, bytes.size() - i, &code);
        // A name that holds the escapes' own code points keeps them as bytes too, so that every
        // name comes back unchanged.
        if (n == 0 || IsEscape(code)) {
            name += wxUniChar(kEscapedByte + s[i]);
            // Only one byte is consumed, so a valid sequence starting at the next byte is still
            // decoded.
            ++i;
        } else {
            name += wxUniChar(code);
            i += n;
        }
    }
    return name;
}

std::string FileNameBytes(const wxString& name) {
    std::string bytes;
    bytes.reserve(name.length());
    for (wxUniChar ch : name) {
        const uint32_t c = ch.GetValue();
        // Escapes are tested first: they lie above 0x10000 and would otherwise come out as four
        // UTF-8 bytes.
        if (IsEscape(c)) {
            bytes += static_cast<char>(c - kEscapedByte);
        } else if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

wxString DisplayFileName(const wxString& name) {
    wxString shown;
    for (wxUniChar ch : name) shown += IsEscape(ch.GetValue()) ? wxUniChar(0xFFFD) : ch;
    return shown;
}

wxString DisplayFileNameBytes(const std::string& bytes) { return DisplayFileName(FileNameFromBytes(bytes)); }

wxString FileOpenProblem(const wxString& name, const wxString& whyReadable) {
    // The file is examined under its raw byte name. Only the not-a-recording reason is replaced by
    // the caller's whyReadable text.
    const OpenFailureReason reason = ChooseOpenFailureReason(ExamineInput(FileNameBytes(name)));
    return reason == OpenFailureReason::kNotARecording ? whyReadable : OpenFailureReasonText(reason);
}

wxString FileWriteProblem(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return _("no permission");
        case EISDIR:
            return _("a folder");
        case ENOENT:
            return _("folder missing");
        case ENOTDIR:
            return _("not a directory");
        case ENOSPC:
        case EDQUOT:
            return _("no space left");
        // Any other error number gets the system's own message.
        default:
            return wxSysErrorMsgStr(error);
    }
}

wxString NotARecording() { return _("not a recording"); }

wxString RecordingCutShort() { return _("the recording in this player is cut short"); }

wxString RecordingHeaderDamaged() { return _("the header of the recording in this player is damaged"); }
