// The folder of the client identity: option identity_dir of section main of
// the UCI package opcua_client.
#include "identity/client_identity.h"

#include "base/stored_option.h"
#include "log/log.h"

std::string utl_identity_dir()
{
    LOG_TRACE();
    std::optional<std::string> dir = stored_main_option("identity_dir");
    if (!dir || dir->empty())
        return IDENTITY_DIR_DEFAULT;
    // rpcd and the reader run in folders of their own: a relative path would
    // name a different folder in each.
    if ((*dir)[0] != '/') {
        LOGX(3, "option identity_dir '%s' is not an absolute path: '%s' instead", dir->c_str(),
             IDENTITY_DIR_DEFAULT);
        return IDENTITY_DIR_DEFAULT;
    }
    return *dir;
}
