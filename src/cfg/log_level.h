// The configured log level: option "debug" of section "main" of the UCI
// package "opcua_client".
#pragma once

// The level in level (1 when the option is missing); false when no UCI
// context can be made.
bool cfg_read_log_level(int &level);
