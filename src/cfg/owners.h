// Owning handles for loaded records, so that every early return releases
// what was loaded with the record's own release operation.
#pragma once

#include "cfg/model.h"
#include "base/c_owner.h"

#include <memory>

using server_owner = c_owner<server, cfg_free_server>;
using master_owner = c_owner<master, cfg_free_master>;
using value_owner = c_owner<value, cfg_free_value>;

// A value and the server that it hangs on (as its server_node->server),
// which nothing else owns: the pair that cfg_load_value_blobmsg hands out.
// Releases the value first, then the server with its nodes.
class value_with_server {
public:
    value_with_server() = default;
    ~value_with_server() { reset(); }
    value_with_server(const value_with_server &) = delete;
    value_with_server &operator=(const value_with_server &) = delete;

    // Releases what it holds and takes v with the server reached through
    // its node (v may be null).
    void reset(value *v = nullptr)
    {
        value_.reset();
        server_.reset();
        value_.reset(v);
        server_.reset(v && v->server_node ? v->server_node->server : nullptr);
    }
    // While the pair is being loaded: the server first, then its value,
    // which the loader links to the server's node.
    void take_server(server *s) { server_.reset(s); }
    void take_value(value *v) { value_.reset(v); }

    value *get() const { return value_.get(); }
    server *get_server() const { return server_.get(); }

    // Hands both over: the value, whose node leads to its server.
    value *release()
    {
        server_.release();
        return value_.release();
    }

private:
    value_owner value_;
    server_owner server_;
};
