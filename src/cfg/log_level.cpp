/*
 * Passes the read of the option to stored_main_option_int, with 1 as the fallback.
 */
#include "cfg/log_level.h"

#include "base/stored_option.h"

bool cfg_read_log_level(int &level, std::optional<std::string> *unread)
{
    return stored_main_option_int("debug", 1, level, unread);
}
