#include "read/group_reason.h"

#include "log/reason.h"

namespace {

const char *fail_mode_name(int32_t mode)
{
    return mode == FAIL_ANY ? "any" : mode == FAIL_ALL ? "all" : "none";
}

// "N values left out at loading, the first: CAUSE", or empty.
std::string left_out_clause(const value_group &g)
{
    if (g.values_left_out == 0)
        return "";
    std::string clause = std::to_string(g.values_left_out) +
                         (g.values_left_out == 1 ? " value" : " values") + " left out at loading";
    if (!g.first_left_out.empty())
        clause += ", the first: " + g.first_left_out;
    return clause;
}

}  // namespace

std::string utl_group_reason(const value_group &g, int result, const std::string &first_failure)
{
    size_t enabled = 0, failed = 0, first_failed_at = 0;
    for (const auto &v : g.values) {
        if (v && v->enabled) {
            ++enabled;
            failed += v->fail_count > 0;
            if (v->fail_count > 0 && first_failed_at == 0)
                first_failed_at = enabled;
        }
    }
    const std::string of_enabled = " of " + std::to_string(enabled);
    const std::string counts = std::to_string(failed) + of_enabled;
    std::string outcome;
    // Fail mode any stops at the first failure: the values after it were
    // never checked, so no count of failures would be true.
    if (result == 1 && g.fail.mode == FAIL_ANY)
        outcome = "group failed (fail mode any, stopped at value " +
                  std::to_string(first_failed_at) + of_enabled + "): " + first_failure;
    else if (result == 1)
        outcome = "group failed (fail mode " + std::string(fail_mode_name(g.fail.mode)) + ", " +
                  counts + " values failed): " + first_failure;
    else if (failed > 0)
        outcome = counts + " values failed, replacements shown: " + first_failure;
    else if (enabled == 0 && g.values_left_out > 0)
        outcome = "no value read";
    const std::string left_out = left_out_clause(g);
    if (outcome.empty() || left_out.empty())
        return reason_cut(outcome + left_out);
    // Both clauses show, the group's outcome first: it keeps its room unless
    // the second would have less than a count and the start of a cause.
    const std::string first = reason_part(outcome, reason_max_length - 2 - 60);
    return reason_cut(first + "; " + reason_part(left_out, reason_max_length - 2 - first.size()));
}
