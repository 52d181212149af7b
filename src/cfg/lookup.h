// Lookups of server nodes by section name (never by display name): first
// match in array order, or null.
#pragma once

#include "cfg/model.h"

server_node *utl_find_server_node_in_server(const server *s, const char *section_name);
server_node *utl_find_server_node(const master *m, const char *section_name);
