// The web path of a router in the daemons fixture: rpcd with the package's
// ACL and its own ACL for unauthenticated sessions, two logins in
// /etc/config/rpcd, and uhttpd serving the project's www/ and /ubus.
#pragma once

#include "support/daemons.h"

#include <nlohmann/json.hpp>

#include <string>

namespace e2e {

// The ACL groups of openwrt/opcua-client/files/opcua_client.json: the
// read-only one, and the admin's, which trusts, forgets and saves.
inline const std::string acl_group = "opcua-client";
inline const std::string admin_acl_group = "opcua-client-admin";

struct web_login {
    std::string user, password;
};
// A login whose read list names the group, one that names none, and an
// admin's, whose read list names the group and write list the admin group.
extern const web_login granted_login, ungranted_login, admin_login;

// The options for daemons(host::rpcd, ...): /etc/config/opcua_client is
// package; the logins' passwords are crypt hashes made now.
daemon_options web_options(const std::string &package);

// LuCI's application of this tree (openwrt/luci-app-opcua-client).
inline const std::string luci_application = SOURCE_DIR "/openwrt/luci-app-opcua-client";
// The application's ACL group that reads the package with its passwords.
inline const std::string luci_config_group = "luci-app-opcua-client-config";

// The options for daemons(host::rpcd, ...) serving LuCI with the
// application: /etc/config/opcua_client is package; /etc/config/rpcd holds
// the admin, who reads and writes every ACL group of the plug-in's package,
// of the application, luci-base's and the unauthenticated one, and the
// read-only granted login, who reads them all but luci_config_group and
// writes none. rpcd's ucode scripts stand in for procd's system object.
daemon_options luci_options_for(const std::string &package);

// examples/uci/opcua_client with its servers at url.
std::string example_package(const std::string &url);
// The text of examples/METHOD.json with its servers at url.
std::string example_request_text(const std::string &method, const std::string &url);
// The same parsed (as ordered JSON where the order of fields matters).
template <typename Json = nlohmann::json>
Json example_request(const std::string &method, const std::string &url)
{
    return Json::parse(example_request_text(method, url));
}

// The file at path in the source tree.
std::string source_file(const std::string &path);

}  // namespace e2e
