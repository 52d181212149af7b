// A walk of tests/web in headless Chromium for the browser's suites: the
// driver acts and records what each step showed, the suite judges.
#pragma once

#include "support/process.h"
#include "support/web_setup.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace e2e {

// The demo server's options for a walk that goes up to SignAndEncrypt: with
// the tests' certificate it offers endpoints of every mode, trusts the
// client certificates in trust_dir alone and logs user in with password.
std::vector<std::string> secured_demo_options(const std::string &trust_dir, const std::string &user,
                                              const std::string &password);

// A login as the drivers' plans name one: {user, password}.
nlohmann::json login_plan(const web_login &login);

struct browser_walk {
    process_result process;
    // {steps: [{name, shown, ...}], console: [lines], error when a step failed}.
    nlohmann::json output;

    // The step of that name; a failure when the driver did not get there.
    nlohmann::json step(const std::string &name) const;
    // The driver printed its steps, which it does unless it could not start.
    testing::AssertionResult printed_steps() const;
    // The driver went through every step.
    testing::AssertionResult finished() const;
};

// Runs tests/web/DRIVER with plan, to which it adds the browser and the
// folder of the screenshots (emptied first). What the driver printed stays
// beside the screenshots as steps.json, for whoever looks at a failed run.
browser_walk walk_in_browser(const std::string &driver, const std::string &screenshots, nlohmann::json plan);

}  // namespace e2e
