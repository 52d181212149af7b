#include "support/interop_server.h"

#include "support/process.h"

interop_server::interop_server()
{
    // Node.js takes its port by number, a while after the port was found
    // free: another test's server may have taken it meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        server_ = std::make_unique<e2e::server_process>(
            std::vector<std::string>{"node", SOURCE_DIR "/tools/interop-server/server.js", "--port",
                                     std::to_string(e2e::free_port()), "--pki", pki_.at("pki"),
                                     "--max-nodes-per-read", std::to_string(interop_nodes_per_read)},
            std::vector<std::pair<std::string, std::string>>{{"INTEROP_USER", interop_user},
                                                             {"INTEROP_PASSWORD", interop_password}});
        if (!server_->url().empty() || server_->startup_error().find("EADDRINUSE") == std::string::npos)
            return;
    }
}

std::string interop_server::certificate_der() const
{
    std::string der = pki_.at("server_cert.der");
    run_process("openssl", {"x509", "-in", pki_.at("pki") + "/own/certs/certificate.pem", "-outform",
                            "der", "-out", der});
    return der;
}
