// UCI contexts and packages: reading a package file and handing its sections
// out as the C records of uci.h.
#include "uci.h"
#include "uci_parse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Configuration files are small; anything bigger is not one.
constexpr off_t max_package_size = 4 << 20;

// A package and the storage its C records point into; nothing moves once built.
struct package_store {
    // The C records point into these strings and vectors, so the members must not be changed after
    // construction.
    std::string name;
    std::vector<uci_parse::section> model;
    std::vector<uci_section> sections;
    std::vector<std::vector<uci_option>> options;
    std::vector<std::vector<char *>> lists;
    uci_package package{};

    // A copy's records would still point into the source object. Declaring these also rules out
    // the implicit moves, which could break pointers to short strings kept inside the string
    // object.
    package_store(const package_store &) = delete;
    package_store &operator=(const package_store &) = delete;

    package_store(std::string n, std::vector<uci_parse::section> m)
        : name(std::move(n)), model(std::move(m))
    {
        // Sized up front so that each section has its own vector. The address of its options is
        // taken after the inner loop has added the last one, because push_back may reallocate.
        options.resize(model.size());
        for (size_t i = 0; i < model.size(); i++) {
            for (auto &o : model[i].options)
                options[i].push_back(record(o));
            auto &s = model[i];
            sections.push_back({s.type.data(), s.name.data(), s.anonymous ? 1 : 0,
                                options[i].data(), options[i].size()});
        }
        package = {name.data(), sections.data(), sections.size()};
    }

    // Makes a C view of one option without copying text. A plain option is read from values[0], so
    // it must hold at least one value.
    uci_option record(uci_parse::option &o)
    {
        if (!o.list)
            return {o.name.data(), UCI_TYPE_STRING, o.values[0].data(), nullptr, 0};
        // Growing lists later moves the inner vectors but keeps their heap arrays, so list.data()
        // handed out earlier remains valid.
        auto &list = lists.emplace_back();
        for (auto &v : o.values)
            list.push_back(v.data());
        return {o.name.data(), UCI_TYPE_LIST, nullptr, list.data(), list.size()};
    }
};

bool read_regular_file(const std::string &path, std::string &text)
{
    // Non-blocking, so that a FIFO in the folder cannot stall the reader.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    // The checks use the open descriptor rather than the path, so they apply to the very file that
    // is read, even if the path is replaced meanwhile.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max_package_size;
    text.clear();
    char chunk[4096];
    while (ok) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0)
            break;
        // The size is tested again while reading because the file can grow after fstat. A read
        // error also ends the loop with false, and text may then hold a part.
        ok = n > 0 && text.size() + size_t(n) <= size_t(max_package_size);
        if (ok)
            text.append(chunk, size_t(n));
    }
    close(fd);
    return ok;
}

} // namespace

// Owns each package loaded through it. The stores sit behind unique_ptr, so pointers given to
// callers survive growth of the vector.
struct uci_context {
    std::string dir;
    std::vector<std::unique_ptr<package_store>> packages;
};

extern "C" {

uci_context *uci_alloc_context(void)
{
    try {
        auto *ctx = new uci_context;
        const char *dir = std::getenv("UCI_CONFIG_DIR");
        // An empty variable counts as unset. The value is copied, so later changes to the
        // environment do not affect this context.
        ctx->dir = dir && *dir ? dir : "/etc/config";
        return ctx;
    } catch (...) {
        return nullptr;
    }
}

// Destroys the packages as well, ending the life of every record obtained from them; null does
// nothing.
void uci_free_context(uci_context *ctx) { delete ctx; }

const char *uci_config_dir(const uci_context *ctx) { return ctx ? ctx->dir.c_str() : nullptr; }

// Adds a new package on each successful call, even for a name loaded before; earlier packages and
// their records are left alone.
int uci_parse_string(uci_context *ctx, const char *name, const char *text, size_t len,
                     uci_package **package)
{
    if (!ctx || !name || !uci_parse::valid_name(name) || (len && !text) || !package)
        return 1;
    *package = nullptr;
    try {
        auto sections = uci_parse::parse(std::string_view(text ? text : "", len));
        if (!sections)
            return 1;
        auto store = std::make_unique<package_store>(name, std::move(*sections));
        *package = &store->package;
        // Moving the owner leaves the store at its address, so *package stays valid. If push_back
        // throws, the store is destroyed, and the handler below clears *package again.
        ctx->packages.push_back(std::move(store));
        return 0;
    } catch (...) {
        *package = nullptr;
        return 1;
    }
}

// The name is checked before it is joined to the folder: names have no slash or dot, so the path
// cannot lead out of the folder.
int uci_load(uci_context *ctx, const char *name, uci_package **package)
{
    if (!ctx || !name || !uci_parse::valid_name(name) || !package)
        return 1;
    *package = nullptr;
    try {
        std::string text;
        if (!read_regular_file(ctx->dir + "/" + name, text))
            return 1;
        return uci_parse_string(ctx, name, text.data(), text.size(), package);
    } catch (...) {
        return 1;
    }
}

int uci_unload(uci_context *ctx, uci_package *package)
{
    if (!ctx || !package)
        return 1;
    for (auto it = ctx->packages.begin(); it != ctx->packages.end(); ++it) {
        // Matches by address, so a package of another context, or one already unloaded, gives 1.
        // Erasing frees the strings, sections and options that callers may still point to.
        if (&(*it)->package == package) {
            ctx->packages.erase(it);
            return 0;
        }
    }
    return 1;
}

// Linear search that returns the first match as a pointer into the package, valid until the
// package is unloaded.
uci_section *uci_lookup_section(uci_package *package, const char *name)
{
    if (!package || !name)
        return nullptr;
    for (size_t i = 0; i < package->n_sections; i++)
        if (std::strcmp(package->sections[i].name, name) == 0)
            return &package->sections[i];
    return nullptr;
}

// Works like uci_lookup_section; passing on its null result gives null, so the two calls can be
// chained without a test between them.
uci_option *uci_lookup_option(uci_section *section, const char *name)
{
    if (!section || !name)
        return nullptr;
    for (size_t i = 0; i < section->n_options; i++)
        if (std::strcmp(section->options[i].name, name) == 0)
            return &section->options[i];
    return nullptr;
}

} // extern "C"
