/*
 * Turns the command-line arguments into a server_options in one pass, stopping at the first error
 * with a message in error. Switches are handled in the loop; options with a value go through
 * takes_value and then apply, which stores the value or rejects it. Rules that involve several
 * options are checked at the end, so their order on the command line does not matter.
 */
#include "options.h"

#include <charconv>

namespace demo {

// options.h declares this extern; without that declaration a const at namespace scope would be
// visible in this file alone.
const char *const usage_text =
    "usage: opcua-demo-server [--host ADDRESS] [--port N] [--certificate FILE --key FILE]\n"
    "                         [--trust FILE]... [--trust-dir DIR] [--user NAME:PASSWORD]...\n"
    "                         [--no-anonymous]\n"
    "                         [--encrypted-password] [--reuse-address] [--verbose]\n"
    "                         [--refuse-login STATUS [--take-logins N]]\n"
    "                         [--secure-mode sign|sign-encrypt] [--session-record FILE]\n"
    "  --port 0 binds a free port; the line \"listening on URL\" names it.\n"
    "  --reuse-address takes the port even while old connections linger (and even\n"
    "    when another server listens on it).\n"
    "  --trust-dir trusts the client certificates that DIR holds when a client comes.\n"
    "  --encrypted-password takes a password over a None channel only encrypted.\n"
    "  --verbose writes the stack's debug messages to standard error.\n"
    "  --refuse-login answers every login after the first N (default 0) with the\n"
    "    status code STATUS (a number, for instance 2148728832 for\n"
    "    BadSecurityChecksFailed).\n"
    "  --secure-mode offers that secure mode alone (both unless given).\n"
    "  --session-record appends \"MODE POLICY_URI\" to FILE for each session activated.\n";

namespace {

// The range check comes from the 16-bit target: 65535 passes, 65536 fails. The whole text must be
// digits, so "48x" and "-1" fail too.
bool parse_port(const std::string &text, std::uint16_t &port) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

bool parse_number(const std::string &text, std::uint32_t &number) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// Sets both flags, so the last use wins: "sign" gives true and false, an unknown word false and
// false, which is the failure.
bool parse_secure_mode(const std::string &text, server_options &o) {
    o.offer_sign = text == "sign";
    o.offer_sign_encrypt = text == "sign-encrypt";
    return o.offer_sign || o.offer_sign_encrypt;
}

// Splits at the first colon, so "user:a:b" is the name user with the password a:b. An empty
// password is taken, an empty name is not.
bool parse_user(const std::string &text, std::vector<user_login> &users) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    users.push_back({text.substr(0, colon), text.substr(colon + 1)});
    return true;
}

// Applies one option that takes a value; false when the value is bad.
bool apply(const std::string &name, const std::string &value, server_options &o) {
    if (name == "--host")
        o.host = value;
    else if (name == "--port")
        return parse_port(value, o.port);
    else if (name == "--certificate")
        o.certificate = value;
    else if (name == "--key")
        o.key = value;
    else if (name == "--trust")
        o.trust.push_back(value);
    else if (name == "--trust-dir")
        o.trust_dir = value;
    else if (name == "--user")
        return parse_user(value, o.users);
    else if (name == "--refuse-login")
        return parse_number(value, o.login_refusal) && o.login_refusal != UA_STATUSCODE_GOOD;
    else if (name == "--take-logins")
        return parse_number(value, o.logins_taken);
    else if (name == "--secure-mode")
        return parse_secure_mode(value, o);
    else if (name == "--session-record")
        o.session_record = value;
    // Reached by the options stored as plain text, for which an empty value is bad.
    return !value.empty();
}

// Must name the same options as apply: one missing here is reported as unknown, and one missing
// there would be taken and ignored.
bool takes_value(const std::string &name) {
    return name == "--host" || name == "--port" || name == "--certificate" || name == "--key" ||
           name == "--trust" || name == "--trust-dir" || name == "--user" ||
           name == "--refuse-login" || name == "--take-logins" || name == "--secure-mode" ||
           name == "--session-record";
}

std::optional<server_options> check_combination(server_options o, std::string &error) {
    // True when just one of the two is given.
    if (o.certificate.empty() != o.key.empty()) {
        error = "--certificate and --key go together";
        return std::nullopt;
    }
    if (!o.trust_dir.empty() && !o.trust.empty()) {
        error = "--trust and --trust-dir exclude each other";
        return std::nullopt;
    }
    if (o.logins_taken && o.login_refusal == UA_STATUSCODE_GOOD) {
        error = "--take-logins goes with --refuse-login";
        return std::nullopt;
    }
    // Without either kind of login no session could be activated.
    if (!o.anonymous && o.users.empty()) {
        error = "--no-anonymous needs at least one --user";
        return std::nullopt;
    }
    return o;
}

}  // namespace

std::optional<server_options> parse_options(const std::vector<std::string> &args, std::string &error) {
    server_options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A reference to the option's own entry, so it still names the option after ++i has moved
        // on to the value. A value is taken as it stands: in "--host --verbose" the host becomes
        // --verbose.
        const std::string &name = args[i];
        if (name == "--no-anonymous") {
            o.anonymous = false;
        } else if (name == "--encrypted-password") {
            o.plain_password = false;
        } else if (name == "--reuse-address") {
            o.reuse_address = true;
        } else if (name == "--verbose") {
            o.log_level = UA_LOGLEVEL_DEBUG;
        } else if (!takes_value(name)) {
            error = "unknown option " + name;
            return std::nullopt;
        } else if (i + 1 == args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        } else if (!apply(name, args[++i], o)) {
            error = "bad value for " + name + ": " + args[i];
            return std::nullopt;
        }
    }
    return check_combination(std::move(o), error);
}

}  // namespace demo
