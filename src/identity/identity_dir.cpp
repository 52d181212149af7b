// The folders of section main of the UCI package opcua_client: the client
// identity's (option identity_dir), and the trusted certificates' beside it.
#include "identity/client_identity.h"

#include "base/stored_option.h"
#include "log/log.h"

std::string utl_main_folder_option(const char *name, const std::string &fallback)
{
    LOG_TRACE();
    std::optional<std::string> dir = stored_main_option(name);
    if (!dir || dir->empty())
        return fallback;
    // rpcd and the reader run in folders of their own: a relative path would
    // name a different folder in each.
    if ((*dir)[0] != '/') {
        LOGX(3, "option %s '%s' is not an absolute path: '%s' instead", name, dir->c_str(),
             fallback.c_str());
        return fallback;
    }
    return *dir;
}

std::string utl_identity_dir()
{
    return utl_main_folder_option("identity_dir", IDENTITY_DIR_DEFAULT);
}
