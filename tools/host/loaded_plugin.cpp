/*
 * Loads a plug-in's shared library, looks up its descriptor and runs its init entry, keeping the
 * object it gave or the text of the step that failed. The constructor does all of this through
 * load and throws nothing for a plug-in that does not start, so the caller asks object() or
 * error() afterwards. The free functions work out the default plug-in path from the running
 * program's folder and search an object's method table.
 */
#include "loaded_plugin.h"

#include <vendor_rpcd/plugin.h>

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

#include <array>

namespace {

// A null method table is accepted only with a count of 0; a count of 2 without a table is refused,
// since find_method would read through it.
bool publishable(const ubus_object *obj)
{
    return obj->name && obj->n_methods >= 0 && (obj->methods || obj->n_methods == 0);
}

} // namespace

void loaded_plugin::handle_close::operator()(void *handle) const
{
    dlclose(handle);
}

loaded_plugin::loaded_plugin(const std::string &path)
{
    load(path);
}

loaded_plugin::~loaded_plugin()
{
    // This body runs before the members are destroyed, so the object is freed while its library is
    // still loaded. When init gave none, free gets null and does nothing.
    free(object_);
}

void loaded_plugin::load(const std::string &path)
{
    // RTLD_NOW makes a missing function fail here, with a text from dlerror, instead of at a later
    // call.
    handle_.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle_) {
        const char *why = dlerror();
        error_ = "Failed to load plug-in " + path + ": " + (why ? why : "unknown error");
        return;
    }
    auto *descriptor = static_cast<rpc_plugin *>(dlsym(handle_.get(), RPC_PLUGIN_SYMBOL));
    if (!descriptor || !descriptor->init) {
        error_ = "Plug-in " + path + " has no " RPC_PLUGIN_SYMBOL " descriptor with an init entry";
        return;
    }
    ubus_object *obj = nullptr;
    try {
        obj = descriptor->init(nullptr, nullptr);
    } catch (...) {
        error_ = "Plug-in " + path + " threw from its init entry";
        return;
    }
    if (!obj) {
        error_ = "Plug-in " + path + " did not start (its init entry returned no object)";
        return;
    }
    // Stored before the check, so that the destructor also frees an object that is refused.
    object_ = obj;
    if (!publishable(obj)) {
        error_ = "Plug-in " + path + " returned an object without name or methods";
        return;
    }
}

std::string program_dir()
{
    std::array<char, 4096> self{};
    ssize_t len = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (len <= 0)
        return "";
    // readlink writes no terminating zero, so the returned length bounds the string.
    std::string path(self.data(), static_cast<size_t>(len));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string default_plugin_path()
{
    std::string dir = program_dir();
    // Without a folder the bare name is left, which dlopen looks for on the library search path.
    return dir.empty() ? "opcua_client.so" : dir + "/opcua_client.so";
}

const ubus_method *find_method(const ubus_object &obj, const std::string &name)
{
    for (int i = 0; i < obj.n_methods; ++i)
        if (obj.methods[i].name && name == obj.methods[i].name)
            return &obj.methods[i];
    return nullptr;
}
