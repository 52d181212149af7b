// Release of the configuration records. Each frees its children through
// their own release operation, so that every release leaves its trace lines.
#include "cfg/model.h"

#include "log/log.h"

template <typename T, typename F>
static void free_each(std::vector<std::unique_ptr<T>> &items, F release)
{
    for (auto &item : items)
        item.reset(release(item.release()));
    items.clear();
    items.shrink_to_fit();
}

master *cfg_free_master(master *m)
{
    LOG_TRACE();
    if (!m)
        return nullptr;
    free_each(m->servers, cfg_free_server);
    free_each(m->value_groups, cfg_free_value_group);
    delete m;
    return nullptr;
}

server *cfg_free_server(server *s)
{
    LOG_TRACE();
    if (!s)
        return nullptr;
    free_each(s->server_nodes, cfg_free_server_node);
    delete s;
    return nullptr;
}

// The node's destructor gives back a string or byte-string identifier.
server_node *cfg_free_server_node(server_node *n)
{
    LOG_TRACE();
    delete n;
    return nullptr;
}

value_group *cfg_free_value_group(value_group *g)
{
    LOG_TRACE();
    if (!g)
        return nullptr;
    free_each(g->values, cfg_free_value);
    delete g;
    return nullptr;
}

value *cfg_free_value(value *v)
{
    LOG_TRACE();
    delete v;
    return nullptr;
}
