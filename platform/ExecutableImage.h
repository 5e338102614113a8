#pragma once
// Where the image of an executable file ends, so that data appended behind it can be found.
//   ELF: the largest end of the ELF header, the program and section header tables, the
//        segments' file contents and the sections that occupy file space (not NOBITS).
//   PE:  the raw-data offset of the first section plus the raw-data sizes of all sections.
#include <cstdint>
#include <string>

namespace platform {

enum class ExecutableFormat { Unknown, Elf, Pe };

// Image end of the executable file at path; false when the file cannot be read, is neither
// ELF nor PE, or its headers are damaged (tables outside the file, a PE sum of 0), with errno
// the error of a read the system refused (EIO, ...), 0 when the file was read. The end may lie
// beyond the file's size when the file is cut short; callers compare.
bool GetExecutableImageEnd(const std::string& path, uint64_t* end, ExecutableFormat* format = nullptr);

// The same over bytes in memory (the first `size` bytes of a file).
bool GetExecutableImageEnd(const uint8_t* data, uint64_t size, uint64_t* end, ExecutableFormat* format = nullptr);

}  // namespace platform
