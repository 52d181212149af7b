/*
 * Forwards TCP connections through one poll loop, holding the bytes of each direction in a
 * delayed_stream until they are due. Each turn of run() flushes due bytes and drops dead
 * connections, then builds the poll set and waits, then serves the wake-up, new clients, watches
 * and readable sockets in that order. Client bytes also pass a frame counter and open a flight,
 * which ends when answer bytes go out to the client. The connection list, watches and handlers are
 * used without a lock, so they belong to the thread in run(); stats() and stop() go through
 * atomics and an eventfd instead.
 */
#include "relay.h"

#include "delayed_stream.h"
#include "frame_counter.h"
#include "unique_fd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <vector>

namespace {

// The numeric ids of request types in namespace 0.
constexpr uint32_t get_endpoints_request = 428, activate_session_request = 467,
                   close_session_request = 473;

struct connection {
    connection(uint64_t id_, unique_fd c, unique_fd s, relay_clock::duration delay)
        : id(id_), client(std::move(c)), server(std::move(s)), up(delay), down(delay)
    {
    }
    uint64_t id;
    unique_fd client, server;
    delayed_stream up, down; // up: client to server
    opcua_frame_counter counter;
    std::optional<relay_clock::time_point> flight_sent; // a flight awaits its answer
    // Decided by the read that opened the flight, so it has a meaning only while flight_sent is
    // set.
    bool flight_after_answer = false;
    bool activated = false; // the client has sent its ActivateSession
    bool client_reported = false;
    // Marks the connection for drop_dead() instead of erasing it on the spot, since the loops in
    // run() are walking the list when a failure shows up.
    bool dead = false;
};

struct watch_entry {
    int fd;
    std::function<void()> on_ready;
};

// Without this, Nagle's algorithm could hold small writes back until earlier data is acknowledged,
// which would add to the chosen delay.
void set_no_delay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool set_non_blocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

sockaddr_in loopback_address(const std::string &host, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &a.sin_addr);
    return a;
}

bool is_loopback(const std::string &host)
{
    in_addr a{};
    return host == "localhost" ||
           (inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127);
}

// `in` is the stream read from this socket and `out` the one written to it. A full `in` drops
// POLLIN, so the sender is slowed by TCP itself. POLLOUT is asked for only while `out` is blocked,
// because an idle socket is nearly always writable and would keep waking the loop.
short wanted_events(const delayed_stream &in, const delayed_stream &out)
{
    short events = 0;
    if (!in.source_ended && in.accepts_more())
        events |= POLLIN;
    if (out.blocked())
        events |= POLLOUT;
    return events;
}

// A socket with nothing to wait for is left out, so that a hang-up it reports
// does not wake the loop again and again.
pollfd poll_entry(int fd, short events)
{
    // poll() skips a negative descriptor and reports no events for it, so the entry keeps its
    // place and the index arithmetic in run() still holds.
    return {events ? fd : -1, events, 0};
}

} // namespace

struct delay_relay::impl {
    relay_options options;
    sockaddr_in target{};
    unique_fd listener;
    unique_fd wake; // eventfd written by stop()
    std::vector<watch_entry> watches;
    std::list<connection> connections;
    std::function<void(const relay_connection_summary &)> closed_handler;
    std::function<void(const relay_flight &)> flight_handler;
    uint64_t next_id = 1;
    // Written by the loop and read by stats() one after another, so a snapshot taken during
    // traffic may mix slightly different moments.
    std::atomic<uint64_t> accepted{0}, open{0}, requests{0}, chunks{0}, bytes_up{0},
        bytes_down{0};

    bool listen_on_loopback(std::string &error);
    void accept_clients();
    unique_fd connect_target();
    void service_writes(connection &c, relay_clock::time_point now);
    void service_reads(connection &c, short client_events, short server_events,
                       relay_clock::time_point now);
    void read_up(connection &c, relay_clock::time_point now);
    void read_down(connection &c, relay_clock::time_point now);
    void report_client_closed(connection &c);
    void drop_dead();
    std::optional<relay_clock::time_point> earliest_due() const;
    int wait(std::vector<pollfd> &fds);
};

bool delay_relay::impl::listen_on_loopback(std::string &error)
{
    listener.reset(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    wake.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!listener || !wake) {
        error = std::strerror(errno);
        return false;
    }
    int one = 1;
    // Lets a fixed port be bound again while connections of an earlier run are still in TIME_WAIT.
    setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback_address("127.0.0.1", options.listen_port);
    if (bind(listener.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(listener.get(), 64) != 0) {
        error = std::string("cannot listen: ") + std::strerror(errno);
        return false;
    }
    return true;
}

unique_fd delay_relay::impl::connect_target()
{
    // Loopback connects complete at once, so a blocking connect does not stall the loop.
    unique_fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The socket turns non-blocking only after connect(); before it, connect() would return
    // EINPROGRESS and be taken for a failure.
    if (!s || connect(s.get(), reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0 ||
        !set_non_blocking(s.get())) {
        std::fprintf(stderr, "relay: cannot reach the target: %s\n", std::strerror(errno));
        return unique_fd();
    }
    set_no_delay(s.get());
    return s;
}

// Accepts until accept4() fails, which with an empty queue it does at once because the listener is
// non-blocking. The target is connected first, so a listed connection has both its sockets and
// only such a connection takes an id.
void delay_relay::impl::accept_clients()
{
    for (;;) {
        unique_fd c(accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!c)
            return;
        set_no_delay(c.get());
        unique_fd s = connect_target();
        if (!s)
            continue; // the client sees its connection closed
        connections.emplace_back(next_id++, std::move(c), std::move(s), options.delay);
        ++accepted;
        ++open;
    }
}

// Reached from read_up() when the client ends and from drop_dead() for every connection; the flag
// lets only the first call count and report. `open` falls before the handler runs, so another
// thread may see the new count ahead of the summary.
void delay_relay::impl::report_client_closed(connection &c)
{
    if (c.client_reported)
        return;
    c.client_reported = true;
    --open;
    if (closed_handler)
        closed_handler({c.id, c.counter.requests(), c.counter.chunks(), c.counter.lost()});
}

void delay_relay::impl::service_writes(connection &c, relay_clock::time_point now)
{
    if (c.dead)
        return;
    uint64_t answered_before = c.down.sent();
    if (c.up.flush_to(c.server.get(), now) == delayed_stream::io::failed ||
        c.down.flush_to(c.client.get(), now) == delayed_stream::io::failed) {
        c.dead = true;
        return;
    }
    // The first answer bytes handed to the client end the flight; later ones find flight_sent
    // empty. With a 5 ms delay, a request read at 0 ms leaves at 5 ms, and an instant answer
    // reaches the client at 10 ms, so the flight lasts 10 ms.
    if (c.flight_sent && c.down.sent() > answered_before) {
        if (flight_handler)
            flight_handler({*c.flight_sent, now, c.flight_after_answer});
        c.flight_sent.reset();
    }
    // A side that closed is closed on the far side too, once its bytes are through.
    if (c.up.source_ended && c.up.empty() && !c.up.destination_shut) {
        shutdown(c.server.get(), SHUT_WR);
        c.up.destination_shut = true;
    }
    if (c.down.source_ended && c.down.empty() && !c.down.destination_shut) {
        shutdown(c.client.get(), SHUT_WR);
        c.down.destination_shut = true;
    }
    if (c.up.destination_shut && c.down.destination_shut)
        c.dead = true;
}

// Takes one read per call. The type comes from the first bytes of that read, so requests that
// follow in the same read are counted but do not affect the flight's kind.
void delay_relay::impl::read_up(connection &c, relay_clock::time_point now)
{
    switch (c.up.read_from(c.client.get(), now)) {
    case delayed_stream::io::more: {
        const auto &bytes = c.up.newest();
        uint32_t type = request_type_of(bytes.data(), bytes.size());
        // While a flight is open, further requests join it and keep its start time. GetEndpoints
        // on a fresh connection gives false here, but true once an ActivateSession has been seen.
        if (!c.flight_sent) {
            c.flight_sent = now;
            c.flight_after_answer = type == closing_channel || type == close_session_request ||
                                    (c.activated && type == get_endpoints_request);
        }
        c.activated = c.activated || type == activate_session_request;
        // The counter runs per connection, so only its growth goes into the relay's totals: 3
        // requests before and 5 after add 2.
        uint64_t r = c.counter.requests(), k = c.counter.chunks();
        c.counter.feed(bytes.data(), bytes.size());
        requests += c.counter.requests() - r;
        chunks += c.counter.chunks() - k;
        bytes_up += bytes.size();
        break;
    }
    case delayed_stream::io::end:
        // Reported at once, although the connection stays listed until both directions are shut,
        // so bytes still queued can go through.
        report_client_closed(c);
        break;
    case delayed_stream::io::failed:
        c.dead = true;
        break;
    case delayed_stream::io::would_block:
        break;
    }
}

// An end of the server's stream needs no step here: service_writes() acts on source_ended once the
// queue is empty.
void delay_relay::impl::read_down(connection &c, relay_clock::time_point now)
{
    switch (c.down.read_from(c.server.get(), now)) {
    case delayed_stream::io::more:
        bytes_down += c.down.newest().size();
        break;
    case delayed_stream::io::failed:
        c.dead = true;
        break;
    default:
        break;
    }
}

void delay_relay::impl::service_reads(connection &c, short client_events, short server_events,
                                      relay_clock::time_point now)
{
    // poll() reports POLLHUP and POLLERR even when they were not asked for; reading is what turns
    // them into an end or a failure.
    const short readable = POLLIN | POLLHUP | POLLERR;
    if ((client_events & readable) && !c.up.source_ended)
        read_up(c, now);
    if ((server_events & readable) && !c.down.source_ended && !c.dead)
        read_down(c, now);
}

// Reports clients that had not closed by themselves, so each connection dropped here has given
// exactly one summary.
void delay_relay::impl::drop_dead()
{
    for (auto it = connections.begin(); it != connections.end();) {
        if (it->dead) {
            report_client_closed(*it);
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

// Empty when no queued bytes wait for their time. Blocked streams are left out: they wait for
// POLLOUT, and their due time, already past, would turn the wait into a busy loop.
std::optional<relay_clock::time_point> delay_relay::impl::earliest_due() const
{
    std::optional<relay_clock::time_point> due;
    for (const auto &c : connections)
        for (const delayed_stream *s : {&c.up, &c.down})
            if (!s->empty() && !s->blocked() && (!due || s->next_due() < *due))
                due = s->next_due();
    return due;
}

static timespec to_timespec(relay_clock::duration d)
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Returns -1 only when ppoll() fails for a reason other than a signal; an interrupted wait is just
// a turn with nothing ready.
int delay_relay::impl::wait(std::vector<pollfd> &fds)
{
    // A timed wake-up comes some 100 us late; wake early and spin the rest,
    // so that the delay is what was asked for.
    constexpr auto spin = std::chrono::microseconds(200);
    auto due = earliest_due();
    auto left = due ? *due - relay_clock::now() : relay_clock::duration::zero();
    // Bytes due in 5000 us give a sleep of 4800 us and a spin of about 200. If they are due in 150
    // us, the maximum turns -50 into 0 and the whole rest is spun.
    timespec ts = to_timespec(std::max(relay_clock::duration::zero(), left - spin));
    int n = ppoll(fds.data(), fds.size(), due ? &ts : nullptr, nullptr);
    if (n < 0)
        return errno == EINTR ? 0 : -1;
    // Spins only after a timeout. When a descriptor is ready it is served first, and the next turn
    // computes the remaining time anew.
    if (n == 0 && due)
        while (relay_clock::now() < *due) {
        }
    return 0;
}

delay_relay::delay_relay(std::unique_ptr<impl> p) : impl_(std::move(p)) {}
// Defined here because unique_ptr needs the complete impl to delete it, and the header only
// declares that type.
delay_relay::~delay_relay() = default;

// Checks the target's address but does not contact it; an unreachable server shows only when a
// client connects.
std::unique_ptr<delay_relay> delay_relay::create(const relay_options &options, std::string &error)
{
    if (!is_loopback(options.target_host) || options.target_port == 0) {
        error = "the target must be a loopback address with a port";
        return nullptr;
    }
    auto p = std::make_unique<impl>();
    p->options = options;
    p->target = loopback_address(options.target_host, options.target_port);
    if (!p->listen_on_loopback(error))
        return nullptr;
    return std::unique_ptr<delay_relay>(new delay_relay(std::move(p)));
}

// Asks the socket, not the options, so it also gives the port the kernel chose for listen_port 0.
uint16_t delay_relay::port() const
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(impl_->listener.get(), reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

// Stores only the number, so the caller keeps the descriptor open while the loop runs. A watch
// added from a callback is polled from the next turn on.
void delay_relay::watch(int fd, std::function<void()> on_ready)
{
    impl_->watches.push_back({fd, std::move(on_ready)});
}

void delay_relay::on_client_closed(std::function<void(const relay_connection_summary &)> handler)
{
    impl_->closed_handler = std::move(handler);
}

void delay_relay::on_flight(std::function<void(const relay_flight &)> handler)
{
    impl_->flight_handler = std::move(handler);
}

int delay_relay::run()
{
    impl &m = *impl_;
    for (;;) {
        auto now = relay_clock::now();
        for (auto &c : m.connections)
            m.service_writes(c, now);
        // Must come before the poll set is built, or it would name descriptors that erasing then
        // closes.
        m.drop_dead();

        // Slot 0 is the eventfd and slot 1 the listener, then come the watches, then a client and
        // server pair per connection. With two watches, the first connection has slots 4 and 5.
        std::vector<pollfd> fds{{m.wake.get(), POLLIN, 0}, {m.listener.get(), POLLIN, 0}};
        for (const auto &w : m.watches)
            fds.push_back({w.fd, POLLIN, 0});
        for (const auto &c : m.connections) {
            fds.push_back(poll_entry(c.client.get(), wanted_events(c.up, c.down)));
            fds.push_back(poll_entry(c.server.get(), wanted_events(c.down, c.up)));
        }
        // Callbacks may add watches and accepting adds connections: serve those polled.
        size_t polled_watches = m.watches.size(), polled_connections = m.connections.size();
        if (m.wait(fds) != 0)
            return -1;
        // Taken again after the wait, since it is the arrival time of what is read now; the older
        // value would make those bytes due too early.
        now = relay_clock::now();
        if (fds[0].revents) {
            // Reading sets the eventfd back to zero, so a later run() does not return at once.
            uint64_t count = 0;
            ssize_t n = ::read(m.wake.get(), &count, sizeof count);
            (void)n;
            return 0;
        }
        if (fds[1].revents)
            m.accept_clients();
        size_t i = 2;
        for (size_t w = 0; w < polled_watches; ++w, ++i)
            if (fds[i].revents)
                m.watches[w].on_ready();
        // New connections went to the end of the list and none was erased since polling, so the
        // first polled_connections entries still match their slots.
        auto c = m.connections.begin();
        for (size_t k = 0; k < polled_connections; ++k, ++c, i += 2)
            m.service_reads(*c, fds[i].revents, fds[i + 1].revents, now);
    }
}

// The eventfd keeps its count, so a stop() made before run() is not lost: run() returns in its
// first turn.
void delay_relay::stop()
{
    uint64_t one = 1;
    ssize_t n = ::write(impl_->wake.get(), &one, sizeof one);
    (void)n;
}

relay_stats delay_relay::stats() const
{
    const impl &m = *impl_;
    return {m.accepted.load(), m.open.load(), m.requests.load(),
            m.chunks.load(),   m.bytes_up.load(), m.bytes_down.load()};
}

uint32_t request_type_of(const uint8_t *bytes, size_t len)
{
    // On a None channel a request's type follows the 24 bytes of headers,
    // as a four-byte node id (encoding 1, namespace 0, a 16-bit number).
    if (len >= 3 && std::memcmp(bytes, "CLO", 3) == 0)
        return closing_channel;
    // The number is little-endian: bytes 0xd9 0x01 give 217 + 256 = 473. Being at most 65535, it
    // cannot collide with closing_channel.
    if (len < 28 || std::memcmp(bytes, "MSG", 3) != 0 || bytes[24] != 0x01 || bytes[25] != 0)
        return 0;
    return static_cast<uint32_t>(bytes[26]) | static_cast<uint32_t>(bytes[27]) << 8;
}

bool parse_loopback_target(const std::string &text, std::string &host, uint16_t &port)
{
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string h = text.substr(0, colon), p = text.substr(colon + 1);
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(p.c_str(), &end, 10);
    if (p.empty() || *end != '\0' || errno != 0 || v < 1 || v > 65535 || !is_loopback(h))
        return false;
    host = h;
    port = static_cast<uint16_t>(v);
    return true;
}
