/*
 * Finds out what kind of file a path leads to, and leaves the reason for a refusal in errno. An
 * errno of 0 stands for something that exists but is neither a regular file nor a directory, and
 * openFailureReason puts that into words. Callers must therefore read errno before another call
 * changes it.
 */
#include "platform/regular_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace kestrel {

std::FILE* openRegularFile(const char* name) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; it is cleared again
    // before the file is read.
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    // Asks the open descriptor, not the name, so the answer is about the very file that will be
    // read.
    bool known = fstat(fd, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        // Kept aside because close may change errno.
        int error = !known ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        int error = errno;
        ::close(fd);
        errno = error;
    }
    // On success the stream owns fd, and fclose closes both.
    return f;
}

std::string openFailureReason(int error) {
    if (error == ENOENT) return {};
    return std::string(" (") + (error == 0 ? "not a regular file" : std::strerror(error)) + ")";
}

std::string linkTarget(const char* name) {
    std::string path = name;
    // As many links as the system itself follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        // A name that cannot be looked up ends the walk as a result, so a link to a file not yet
        // created gives that file's path.
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return {};
        // readlink writes no terminator; the buffer size passed leaves room for it.
        target[n] = '\0';
        if (target[0] == '/') {
            path = target;
        } else {
            size_t slash = path.rfind('/');
            // Link "a/b/l" to "../x" becomes "a/b/../x"; without a slash the target stands alone.
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        if (path.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return {};
        }
    }
    errno = ELOOP;
    return {};
}

FileKind fileKind(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return errno == ENOENT ? FileKind::Missing : FileKind::Other;
    if (S_ISREG(info.st_mode)) return FileKind::Regular;
    errno = S_ISDIR(info.st_mode) ? EISDIR : 0;
    return FileKind::Other;
}

}  // namespace kestrel
