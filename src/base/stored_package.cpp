// The stored package looked at before libuci reads it.
#include "base/stored_package.h"

#include "log/log.h"
#include "base/c_owner.h"

#include <cxx/uci.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders where libuci looks for the package (conf2dir before confdir)
// and for its saved changes (every delta path, savedir last).
std::vector<std::string> folders_read(uci_context *ctx)
{
    std::vector<std::string> folders;
    for (const char *dir : {ctx->conf2dir, ctx->confdir})
        if (dir)
            folders.emplace_back(dir);
    uci_element *e;
    uci_foreach_element(&ctx->delta_path, e)
        folders.emplace_back(e->name);
    if (ctx->savedir && std::find(folders.begin(), folders.end(), ctx->savedir) == folders.end())
        folders.emplace_back(ctx->savedir);
    return folders;
}

// The file's bytes, up to one more than the bound; a fault when it is there
// but cannot be looked at. A FIFO or a device would hold libuci as well.
std::optional<std::string> read_bounded(int fd, std::string &text)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return std::string("cannot be looked at: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return std::string("is not a regular file");
    text.resize(cfg_package_max_bytes + 1);
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t n = read(fd, text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::string("cannot be read: ") + std::strerror(errno);
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    text.resize(have);
    return std::nullopt;
}

std::optional<std::string> file_fault(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;  // libuci finds nothing there either
    std::string text;
    std::optional<std::string> fault = read_bounded(fd, text);
    close(fd);
    if (!fault)
        fault = cfg_package_text_fault(text);
    if (fault)
        return "the stored package " + path + " " + *fault;
    return std::nullopt;
}

} // namespace

std::optional<std::string> cfg_package_text_fault(std::string_view text)
{
    if (text.size() > cfg_package_max_bytes)
        return std::string("is larger than 1 MiB");
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        return "holds a NUL byte at byte " + std::to_string(nul);
    return std::nullopt;
}

std::optional<std::string> cfg_package_fault(uci_context *ctx, const char *package)
{
    if (!ctx || !package)
        return std::nullopt;
    for (const std::string &folder : folders_read(ctx))
        if (std::optional<std::string> fault = file_fault(folder + "/" + package))
            return fault;
    return std::nullopt;
}

std::optional<std::string> cfg_package_fault(const char *package)
{
    c_owner<uci_context, uci_free_context> uci(uci_alloc_context());
    return uci ? cfg_package_fault(uci.get(), package) : std::nullopt;
}

void cfg_log_package_unread(const std::string &fault)
{
    LOGX(1, "%s: left unread, the defaults apply", fault.c_str());
}
