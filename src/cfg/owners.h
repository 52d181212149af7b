// Owning handles for loaded records, so that every early return releases
// what was loaded with the record's own release operation.
#pragma once

#include "cfg/model.h"

#include <memory>

struct server_release {
    void operator()(server *s) const { cfg_free_server(s); }
};
struct master_release {
    void operator()(master *m) const { cfg_free_master(m); }
};
struct value_release {
    void operator()(value *v) const { cfg_free_value(v); }
};

using server_owner = std::unique_ptr<server, server_release>;
using master_owner = std::unique_ptr<master, master_release>;
using value_owner = std::unique_ptr<value, value_release>;
