#pragma once
// Boxes and dialogs fitted to what they say. A box is made at least as wide as its title needs,
// with the room of the title bar's buttons beside it: a box whose few words are narrower than
// its title (an authentication verdict titled "HMAC-SHA-256", a question titled with the
// product's name) showed the title cut by the window manager ("H…"). And a path in its text
// never wraps right after its leading "/": the line breaker may break after any slash, and a
// long path left its first slash alone at the end of a line.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The width a box needs for a title of titleWidth pixels drawn in the box's own font (the title
// bar's is often larger and bold).
int BoxWidthForTitle(int titleWidth);

// The byte ranges of a UTF-8 text to keep on one line: each path's leading "/" with the first
// characters after it (at most a few, so a long first name can still wrap inside itself).
std::vector<std::pair<size_t, size_t>> PathStartsKeptWhole(const std::string& utf8);

// From now on every dialog and message box the program shows (its own, the toolkit's log and
// message boxes) is fitted so. Once per process; later calls do nothing.
void FitBoxesToWhatTheySay();
