// The start of each path in a box's text is kept on one line: its leading "/" with the first
// characters of its first name, and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/BoxFit.h"

namespace {

TEST(BoxFit, PathStartsAreFoundWhereverAPathBegins) {
    const std::string isolate = "\xE2\x81\xA8", pop = "\xE2\x81\xA9";
    const struct {
        std::string text;
        std::vector<std::string> kept;
    } cases[] = {
        {"Failing (/home/u/x.ps: no such file)", {"/home"}},
        {"/tmp/a and /var/b", {"/tmp", "/var"}},
        {"\"/out/x - Gate.avi\" already exists", {"/out"}},
        {"(" + isolate + "/srv/x" + pop + ": read error)", {"/srv"}},
        // A long first name keeps only its first characters with the slash: it may wrap inside.
        {"(/vvvvvvvvvvvvvvvvvvvv/x)", {"/vvvvvvvv"}},
        // Characters, not bytes.
        {"(/\xC4\x8D\xC3\xA1\xC4\x8D\xC3\xA1\xC4\x8D\xC3\xA1\xC4\x8D\xC3\xA1\xC4\x8D/x)",
         {"/\xC4\x8D\xC3\xA1\xC4\x8D\xC3\xA1\xC4\x8D\xC3\xA1\xC4\x8D\xC3\xA1"}},
        // Slashes that start no path.
        {"1/2 and a/b", {}},
        {"either / or", {}},
        {"//server/share", {}},
        {"ends with /", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> kept;
        for (const auto& [start, end] : PathStartsKeptWhole(c.text)) kept.push_back(c.text.substr(start, end - start));
        EXPECT_EQ(kept, c.kept);
    }
}

}  // namespace
