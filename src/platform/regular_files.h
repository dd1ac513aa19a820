// Opening the files the commands name without ever blocking: a FIFO, a terminal or a device is
// refused before it is read or written, and a symbolic link is followed to the file it names.
#pragma once

#include <cstdio>
#include <string>

namespace kestrel {

// Opens name for reading when it is a regular file (a symbolic link to one included); nullptr
// otherwise, with errno telling why: the system's reason, EISDIR for a directory, and 0 for a
// FIFO, a device or a socket. The open itself never waits for a writer.
std::FILE* openRegularFile(const char* name);

// The end of a message after a file could not be had, from the errno that said why: the reason
// in brackets after a blank (" (Permission denied)", " (not a regular file)" for errno 0), or
// nothing when the file is not there, which the message itself says.
std::string openFailureReason(int error);

// The file that writing to name would change: name with its symbolic links followed, each relative
// link taken against the directory of the link. Empty when the links loop or the path is too long.
// The result need not exist; when it is empty, errno says why.
std::string linkTarget(const char* name);

enum class FileKind { Missing, Regular, Other };
// What stands at path (symbolic links followed). For Other, errno tells why as openRegularFile's
// does: the system's reason when the path could not be looked at, EISDIR, or 0.
FileKind fileKind(const std::string& path);

}  // namespace kestrel
