// Opening the files the commands name without ever blocking: a FIFO, a terminal or a device is
// refused before it is read or written, and a symbolic link is followed to the file it names.
#pragma once

#include <cstdio>
#include <string>

namespace kestrel {

// Opens name for reading when it is a regular file (a symbolic link to one included); nullptr
// otherwise. The open itself never waits for a writer.
std::FILE* openRegularFile(const char* name);

// The file that writing to name would change: name with its symbolic links followed, each relative
// link taken against the directory of the link. Empty when the links loop or the path is too long.
// The result need not exist.
std::string linkTarget(const char* name);

enum class FileKind { Missing, Regular, Other };
// What stands at path (symbolic links followed).
FileKind fileKind(const std::string& path);

}  // namespace kestrel
