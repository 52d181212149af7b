// Whole-file reading for certificates, keys and trust lists.
#include "base/files.h"

#include "log/log.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *last_failure = "";

const char *utl_last_file_failure()
{
    return last_failure;
}

// Only a regular file is read: a FIFO or a device would block the daemon or
// never end, and a folder has no content to read. Opening without blocking
// lets us look before reading.
static FILE *open_regular(const char *path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        last_failure = errno == ENOENT ? "no such file" : errno == EACCES ? "permission denied"
                                                                          : "cannot be opened";
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        last_failure = "not a regular file";
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, "rb");
    if (!f)
        close(fd);
    return f;
}

long utl_file_size(FILE *f)
{
    LOG_TRACE();
    if (fseek(f, 0, SEEK_END) != 0) {
        LOGX(3, "failed to seek to end");
        return -1;
    }
    long size = ftell(f);
    if (size < 0) {
        LOGX(3, "failed to get file size");
        return -1;
    }
    if (fseek(f, 0, SEEK_SET) != 0) {
        LOGX(3, "failed to seek to start");
        return -1;
    }
    if constexpr (sizeof(long) > sizeof(size_t)) {
        if (static_cast<unsigned long>(size) > SIZE_MAX) {
            LOGX(3, "failed to get file size");
            return -1;
        }
    }
    return size;
}

// Reads the open file of the given size into a new buffer, or gives null.
static unsigned char *read_all(FILE *f, size_t size)
{
    // One byte at least, so that an empty file has a buffer on every C library.
    auto *buf = static_cast<unsigned char *>(calloc(size ? size : 1, 1));
    if (!buf) {
        LOGX(2, "calloc fail");
        return nullptr;
    }
    if (fread(buf, 1, size, f) != size) {
        LOGX(2, "fread fail");
        free(buf);
        return nullptr;
    }
    return buf;
}

// Certificates and keys are a few KiB: a router has little memory, and a
// larger file is no certificate anyway.
constexpr size_t max_file_bytes = 1024 * 1024;

unsigned char *utl_load_file(const char *path, size_t *size)
{
    LOG_TRACE();
    if (!path || !size) {
        LOGX(3, "invalid arguments");
        return nullptr;
    }
    *size = SIZE_MAX;
    last_failure = "cannot be read";
    LOGX(4, "opening '%s'", path);
    FILE *f = open_regular(path);
    if (!f) {
        LOGX(3, "failed to open '%s'", path);
        return nullptr;
    }
    long length = utl_file_size(f);
    if (length < 0) {
        LOGX(3, "failed to get file '%s' size", path);
        fclose(f);
        return nullptr;
    }
    size_t n = static_cast<size_t>(length);
    LOGX(4, "file '%s' size %zu", path, n);
    if (n > max_file_bytes) {
        last_failure = "larger than 1 MiB";
        LOGX(3, "file '%s' is larger than %zu bytes", path, max_file_bytes);
        fclose(f);
        return nullptr;
    }
    unsigned char *buf = read_all(f, n);
    if (buf)
        *size = n;
    fclose(f);
    return buf;
}
