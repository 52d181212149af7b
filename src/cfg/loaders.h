// Loaders that build the configuration model from section-store sections.
#pragma once

#include "cfg/model.h"

#include <zonf.h>

server *cfg_load_server(zonf_context *ctx, zonf_section *section);
int cfg_load_server_security(zonf_context *ctx, zonf_section *section, server *s);  // 0 or 1
server_node *cfg_load_server_node(zonf_context *ctx, zonf_section *section, server *s);
value *cfg_load_value(zonf_context *ctx, zonf_section *section, master *m);  // m may be null
value_group *cfg_load_value_group(zonf_context *ctx, zonf_section *section, master *m);
master *cfg_load_master(zonf_context *ctx);
master *cfg_load_master_uci(void);  // the UCI package "opcua_client"
