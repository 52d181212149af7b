// Writes a loaded configuration to the log, one line per field, at level 4.
#pragma once

#include "cfg/model.h"

void utl_log_master(const master *m);
void utl_log_server(const server *s);
void utl_log_server_node(const server_node *n);
void utl_log_value_group(const value_group *g);
void utl_log_value(const value *v);
