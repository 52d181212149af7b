// The interoperability server (tools/interop-server, Node.js) as a child
// process on a free loopback port, for the suites that run the methods
// against a server of another implementation than the plug-in's stack.
#pragma once

#include "support/e2e.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>

inline const std::string interop_user = "operator";
inline const std::string interop_password = "interop-secret";
// The server refuses Read requests of more operations (a node's four
// attributes are four), so that a group of 100 values is cut into 40 requests.
inline constexpr int interop_nodes_per_read = 10;

// node tools/interop-server/server.js, with its own certificate store in a
// temporary folder.
class interop_server {
public:
    interop_server();
    const std::string &url() const { return server_->url(); }
    const std::string &startup_error() const { return server_->startup_error(); }

    // The server's own certificate in DER, for a client's trust list.
    std::string certificate_der() const;

private:
    test_fs::temp_dir pki_;
    std::unique_ptr<e2e::server_process> server_;
};
