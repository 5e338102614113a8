#include "playback/PaneNotice.h"

#include <algorithm>
#include <map>
#include <utility>

#include <wx/tokenzr.h>

namespace {

// A piece of the text that a line may start with: a word, or in Chinese and Japanese, which
// write no spaces, a character.
struct Piece {
    wxString text;
    bool spaceBefore = false;  // joined to the piece before it by a space
};

// Kana and ideographs, between which a line may break.
bool BreaksAround(wxUniChar c) {
    const uint32_t v = c.GetValue();
    return (v >= 0x3040 && v <= 0x30FF) || (v >= 0x3400 && v <= 0x4DBF) || (v >= 0x4E00 && v <= 0x9FFF) ||
           (v >= 0xF900 && v <= 0xFAFF);
}

// What never starts a line: small kana, the prolonged sound mark, closing marks.
bool NeverStartsALine(wxUniChar c) {
    static const wxString kept = wxString::FromUTF8("ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶー、。，．」』）！？");
    return kept.Find(c) != wxNOT_FOUND;
}

std::vector<Piece> Pieces(const wxString& text) {
    std::vector<Piece> pieces;
    for (const wxString& word : wxStringTokenize(text, " ", wxTOKEN_STRTOK)) {
        bool first = true;
        for (size_t i = 0; i < word.length(); ++i) {
            const bool breakHere = i > 0 && (BreaksAround(word[i]) || BreaksAround(word[i - 1])) && !NeverStartsALine(word[i]);
            if (first || breakHere) {
                pieces.push_back({wxString(word[i]), first && !pieces.empty()});
                first = false;
            } else {
                pieces.back().text += word[i];
            }
        }
    }
    return pieces;
}

// The pieces joined into lines at the given breaks (indices of the first piece of each line
// after the first).
std::vector<wxString> Joined(const std::vector<Piece>& pieces, const std::vector<size_t>& breaks) {
    std::vector<wxString> lines(1);
    size_t next = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (next < breaks.size() && breaks[next] == i) {
            lines.emplace_back();
            ++next;
        } else if (pieces[i].spaceBefore) {
            lines.back() += ' ';
        }
        lines.back() += pieces[i].text;
    }
    return lines;
}

// Every way of putting the pieces on one, two or three lines.
std::vector<std::vector<wxString>> Candidates(const std::vector<Piece>& pieces) {
    std::vector<std::vector<wxString>> all = {Joined(pieces, {})};
    const size_t n = pieces.size();
    for (size_t a = 1; a < n; ++a) {
        all.push_back(Joined(pieces, {a}));
        for (size_t b = a + 1; b < n; ++b) all.push_back(Joined(pieces, {a, b}));
    }
    return all;
}

struct Extent {
    int width = 0, lineHeight = 0;
};

Extent Measured(const std::vector<wxString>& lines, int points, const MeasureAtSize& measure) {
    Extent e;
    for (const wxString& line : lines) {
        const wxSize size = measure(line, points);
        e.width = std::max(e.width, size.x);
        e.lineHeight = std::max(e.lineHeight, size.y);
    }
    return e;
}

}  // namespace

NoticeLayout LayOutNotice(const wxString& text, int width, int height, int points, const MeasureAtSize& measure) {
    const int boxWidth = width - 2 * kNoticeMargin, boxHeight = height - 2 * kNoticeMargin;
    const std::vector<Piece> pieces = Pieces(text);
    const int largest = std::max(points, 1);
    // The candidates share lines and sizes: each is measured once.
    std::map<std::pair<wxString, int>, wxSize> measured;
    const MeasureAtSize once = [&](const wxString& line, int size) {
        auto found = measured.find({line, size});
        if (found == measured.end()) found = measured.emplace(std::make_pair(line, size), measure(line, size)).first;
        return found->second;
    };
    NoticeLayout best;
    int bestWidth = 0;
    if (!pieces.empty() && boxWidth > 0 && boxHeight > 0) {
        for (const std::vector<wxString>& lines : Candidates(pieces)) {
            const auto fits = [&](int size) {
                const Extent e = Measured(lines, size, once);
                return e.width <= boxWidth && e.lineHeight * static_cast<int>(lines.size()) <= boxHeight;
            };
            // One that cannot reach the best size so far is passed over unsearched.
            if (!best.lines.empty() && !fits(best.points)) continue;
            // The largest size that fits: between what fits (low) and what does not (high).
            int low = best.lines.empty() ? 0 : best.points, high = largest + 1;
            while (high - low > 1) {
                const int mid = (low + high) / 2;
                (fits(mid) ? low : high) = mid;
            }
            if (low == 0) continue;
            // Larger first; at one size fewer lines, then the narrower (the more even) split.
            const int widest = Measured(lines, low, once).width;
            const bool better = low > best.points ||
                                (low == best.points && (lines.size() < best.lines.size() ||
                                                        (lines.size() == best.lines.size() && widest < bestWidth)));
            if (best.lines.empty() || better) {
                best.points = low;
                best.lines = lines;
                bestWidth = widest;
            }
        }
    }
    if (best.lines.empty()) {
        // Nothing fits even at the smallest size: one line at that size, cut by the pane.
        best.points = 1;
        best.lines = {text};
    }
    best.lineHeight = Measured(best.lines, best.points, once).lineHeight;
    return best;
}

const NoticeLayout& NoticeLayouts::Get(const wxString& text, int width, int height, int points,
                                       const wxString& fontKey, const MeasureAtSize& measure) {
    const auto key = std::make_tuple(text, width, height, points, fontKey);
    auto found = m_made.find(key);
    if (found != m_made.end()) return found->second;
    // Pane sizes come and go with the window's: the oldest are not worth keeping apart.
    constexpr size_t kKept = 64;
    if (m_made.size() >= kKept) m_made.clear();
    return m_made.emplace(key, LayOutNotice(text, width, height, points, measure)).first->second;
}
