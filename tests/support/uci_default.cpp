// Every test process reads a UCI folder of its own unless a test names one:
// a plug-in's user-name login over None would otherwise make the router's
// identity in the machine's /etc/opcua_client.
#include "support/identity_folder.h"
#include "support/temp_dir.h"

#include <cstdlib>

namespace {

struct default_uci_folder {
    test_fs::temp_dir dir;
    default_uci_folder()
    {
        if (std::getenv("UCI_CONFIG_DIR"))
            return;
        dir.write("opcua_client", test_identity::main_section(1));
        setenv("UCI_CONFIG_DIR", dir.path().c_str(), 1);
    }
};

const default_uci_folder folder;

}  // namespace
