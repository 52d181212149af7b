/*
 * Keeps one job per server begun and drives them all from the calling thread: begin starts an open
 * or a Read without waiting, and take steps the pending jobs together until the one asked for is
 * over, then files its answers. A job goes from opening to reading to answered; a failed open
 * drops it back to not asked, with the cause kept. The round, borrowed from the caller, supplies
 * the sessions and remembers which servers could not be reached.
 */
#include "read/fetch_together.h"

#include "log/log.h"
#include "session/server_prefix.h"

#include <algorithm>

namespace {

enum class fetch_phase {
    not_asked,  // no session: not reached earlier in the round, or its open failed
    opening,
    reading,
    answered,   // its first Read answered, or its wait over
    taken,
};

}  // namespace

// Jobs sit behind pointers so that the response and the request handle given to the session keep
// their address while jobs_ grows.
struct fetches_together::fetch_job {
    const server *s = nullptr;
    std::vector<const UA_NodeId *> nodes;
    fetch_phase phase = fetch_phase::not_asked;
    session *held = nullptr;
    outcome opened;  // a failed open: its cause
    // The request borrows this vector's storage and the items borrow the caller's identifiers, so
    // neither is ever cleared.
    std::vector<UA_ReadValueId> items;
    UA_ReadRequest request;
    UA_ReadResponse response;
    request_in_flight read;
    stepped_client read_wait;

    fetch_job() { UA_ReadResponse_init(&response); }
    ~fetch_job()
    {
        // Comes first, since a late answer would otherwise be written into a response already
        // freed.
        read.abandon();
        UA_ReadResponse_clear(&response);
        if (phase == fetch_phase::opening)
            held->cancel_open();
    }
    fetch_job(const fetch_job &) = delete;
    fetch_job &operator=(const fetch_job &) = delete;

    bool pending() const { return phase == fetch_phase::opening || phase == fetch_phase::reading; }
    // What the job waits for now; null when that is over.
    stepped_client *wait()
    {
        if (phase == fetch_phase::opening)
            return held->opening_wait();
        return phase == fetch_phase::reading && !read_wait.done ? &read_wait : nullptr;
    }
    // The whole Read of its nodes' attributes, sent without waiting.
    void send_read()
    {
        items = utl_attribute_items(nodes.data(), nodes.size());
        UA_ReadRequest_init(&request);
        request.nodesToRead = items.data();
        request.nodesToReadSize = items.size();
        read_wait = held->send_read(request, response, read);
        phase = fetch_phase::reading;
    }
};

fetches_together::fetches_together(read_round &round) : round_(round) {}

fetches_together::~fetches_together() = default;

void fetches_together::begin(const server &s, std::vector<const UA_NodeId *> nodes)
{
    auto job = std::make_unique<fetch_job>();
    job->s = &s;
    job->nodes = std::move(nodes);
    // The job is queued all the same, so that take finds it and returns one entry per node, with
    // no cause.
    if (round_.unreachable.count(&s)) {
        LOGX(3, "%snot reached earlier in this read: not tried again", server_prefix(s).text);
    } else {
        job->held = &round_.sessions.of(s);
        if (job->held->usable()) {
            job->send_read();
        } else {
            job->held->reopen_begin();
            job->phase = fetch_phase::opening;
        }
    }
    jobs_.push_back(std::move(job));
}

// The job's wait is over: on to its next phase.
void fetches_together::advance(fetch_job &job)
{
    if (job.phase == fetch_phase::reading) {
        job.phase = fetch_phase::answered;
        return;
    }
    // A failed open leaves its cause in opened, by which take tells it from a server that begin
    // skipped.
    job.opened = job.held->end_open();
    if (job.opened.ok()) {
        job.send_read();
        return;
    }
    LOGX(3, "failed to make connection ok");
    job.phase = fetch_phase::not_asked;
}

server_fetch fetches_together::take(const server &s)
{
    LOG_TRACE();
    auto found = std::find_if(jobs_.begin(), jobs_.end(),
                              [&s](const auto &job) { return job->s == &s; });
    server_fetch fetch;
    if (found == jobs_.end())
        return fetch;
    fetch_job &job = **found;
    while (job.pending()) {
        std::vector<stepped_client *> waits;
        for (auto &other : jobs_) {
            stepped_client *wait = other->pending() ? other->wait() : nullptr;
            if (!wait && other->pending()) {
                // Its next wait is stepped with the others at once: one
                // stepped alone would wait for nothing but its own events.
                advance(*other);
                wait = other->pending() ? other->wait() : nullptr;
            }
            if (wait)
                waits.push_back(wait);
        }
        // The scan above may just have ended this job; another step would only delay its answers.
        if (job.pending())
            utl_step_clients(waits, true);
    }
    fetch.answers.resize(job.nodes.size());
    if (job.phase == fetch_phase::not_asked) {
        job.phase = fetch_phase::taken;
        if (!job.opened.ok()) {
            // Noted only when taken: from here on a begin in the same round skips this server.
            round_.unreachable.insert(&s);
            fetch.cause = job.opened.reason();
        }
        return fetch;
    }
    job.phase = fetch_phase::taken;
    const UA_StatusCode waited = job.read.status(job.read_wait);
    // An unanswered Read leaves the header as initialised, which is good; without the wait's
    // status its nodes would report BadUnexpectedError instead of, say, a timeout.
    if (!job.read.answered() && job.response.responseHeader.serviceResult == UA_STATUSCODE_GOOD)
        job.response.responseHeader.serviceResult = waited;
    job.read.abandon();
    request_sizes sizes;
    std::vector<node_attributes> answers = utl_read_node_attributes(
        *job.held, job.nodes.data(), job.nodes.size(), sizes, &job.response);
    return utl_fetch_answered(*job.held, job.nodes, round_, sizes, std::move(answers));
}
