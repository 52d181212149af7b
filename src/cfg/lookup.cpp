#include "cfg/lookup.h"

#include "log/log.h"

#include <cstring>
#include <string_view>

// Byte for byte, from the last byte: numbered names share their beginning.
static bool same_text(const std::string &a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i])
            return false;
    return true;
}

// The name's length is taken once: most entries differ in it already.
template <typename T>
static T *find_by_section_name(const std::vector<std::unique_ptr<T>> &items, const char *name)
{
    const std::string_view wanted(name);
    for (const auto &item : items) {
        // A record loaded from an unnamed section is never found.
        if (item && item->section_name && same_text(*item->section_name, wanted))
            return item.get();
    }
    return nullptr;
}

template <typename C, typename F>
static auto find_in_each(const C &containers, const char *name, F find_in)
    -> decltype(find_in(containers.front().get(), name))
{
    for (const auto &c : containers) {
        if (auto *hit = find_in(c.get(), name))
            return hit;
    }
    return nullptr;
}

server_node *utl_find_server_node_in_server(const server *s, const char *section_name)
{
    LOG_TRACE();
    if (!s || !section_name)
        return nullptr;
    return find_by_section_name(s->server_nodes, section_name);
}

server_node *utl_find_server_node(const master *m, const char *section_name)
{
    LOG_TRACE();
    if (!m || !section_name)
        return nullptr;
    return find_in_each(m->servers, section_name, utl_find_server_node_in_server);
}
