#include "reader.h"

#include "output.h"
#include "plan.h"
#include "stop.h"
#include "read/group.h"
#include "base/vector.h"

#include <cstdio>

namespace {

const char *group_label(const value_group &g)
{
    return g.section_name ? g.section_name->c_str() : "-";
}

// One read of g and its line; 0, or 1 when the output is gone.
int read_group(value_group &g, read_round &round)
{
    timespec when {};
    clock_gettime(CLOCK_REALTIME, &when);
    owned_vector out;
    if (utl_v_add(&out.v, nullptr, 1024) != 0) {
        std::fprintf(stderr, "opcua-reader: no memory for the output of group '%s'\n",
                     group_label(g));
        return 0;
    }
    // 1 (the group failed) leaves its fail replacement as the text; a
    // critical failure leaves no text to show, so the read gets no line.
    if (utl_extract_values(&g, &out.v, round) < 0) {
        std::fprintf(stderr, "opcua-reader: group '%s' could not be read\n", group_label(g));
        return 0;
    }
    std::string_view text(reinterpret_cast<const char *>(out.v.data), out.v.len);
    if (reader_write_line(reader_format_line(when, group_label(g), text)) != 0) {
        std::fprintf(stderr, "opcua-reader: standard output cannot be written\n");
        return 1;
    }
    return 0;
}

long long ns_of(const timespec &t)
{
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

long long ns_now()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return ns_of(now);
}

} // namespace

int reader_run(master &m, long rounds)
{
    reader_plan plan(m, rounds);
    if (plan.empty()) {
        std::fprintf(stderr, "opcua-reader: no enabled value group to read\n");
        return 1;
    }
    // The groups due at one tick are one round: a server that cannot be
    // reached is tried once in it, whatever number of groups read from it. A
    // read that was due while the round's reads went on joins it; one that
    // is waited for, or due a tick (a second at least) after the round's
    // first, starts a new one.
    session_set sessions;  // open from one round to the next, closed at the end
    read_round round(sessions);
    long long round_due = -1;
    while (!plan.empty()) {
        planned_group &next = plan.next();
        long long due = ns_of(next.due);
        if (round_due < 0 || due > ns_now() || due - round_due >= 1000000000LL) {
            round.unreachable.clear();
            round_due = due;
        }
        if (!reader_wait_until(next.due))
            return 0;
        if (read_group(*next.group, round) != 0)
            return 1;
        plan.read_done(next);
    }
    return 0;
}
