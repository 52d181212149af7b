// "server('NAME') " in front of every message about a server's connection.
#pragma once

#include "cfg/model.h"

#include <cstdio>

struct server_prefix {
    char text[256] = {};
    explicit server_prefix(const server &s)
    {
        std::snprintf(text, sizeof text, "server('%s') ",
                      s.section_name ? s.section_name->c_str() : "");
    }
};
