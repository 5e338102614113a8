#pragma once
// The application's private temporary directory: it receives the unpacked catalogs and lens
// libraries, so nobody else may write into it, and removing it must never reach outside it.
#include <string>

// The folder private temporary directories are made in: $TMPDIR, else /tmp.
std::string TempFolder();

// Makes "<tmp folder>/<program>-<unique>.dir" with mode 0700; programPath is the program's
// first argument. Returns the path, or an empty string when it cannot be made.
std::string MakePrivateTempDirectory(const std::string& programPath);

// Removes a file, or a directory with everything under it. Symbolic links are removed as links,
// never followed. True when the path is gone.
bool RemoveDirectoryTree(const std::string& path);
