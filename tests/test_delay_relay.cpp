// The benchmark's delay relay: what passes through it arrives unchanged, and
// it counts an OPC UA client's requests from the chunk headers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>

#include "address_space.h"
#include "demo_server.h"
#include "frame_counter.h"
#include "relay_thread.h"
#include "round_trips.h"

namespace {

using namespace std::chrono_literals;

// Builds one OPC UA chunk: three type bytes, the chunk type, a four-byte size and a body. The
// counters read these headers, so the layout has to match the protocol exactly.
std::vector<uint8_t> chunk(const char *type, char final, size_t body)
{
    std::vector<uint8_t> c(type, type + 3);
    c.push_back(static_cast<uint8_t>(final));
    // The size field counts the eight header bytes too and goes out lowest byte first: a 20-byte
    // body gives 28, sent as 1c 00 00 00.
    uint32_t size = static_cast<uint32_t>(body + 8);
    for (int i = 0; i < 4; ++i)
        c.push_back(static_cast<uint8_t>(size >> (8 * i)));
    // The body is filled with changing values, so a counter that loses its place meets bytes
    // unlikely to look like a header.
    for (size_t i = 0; i < body; ++i)
        c.push_back(static_cast<uint8_t>(i * 7 + 1));
    return c;
}

// Joins the parts in order with nothing between them, as TCP would deliver them; an empty list
// gives an empty stream.
std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>> &parts)
{
    std::vector<uint8_t> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A client's side of a session: hello, channel, a request in two chunks,
// an aborted one, a single-chunk request, the channel's close.
const std::vector<uint8_t> session_stream =
    concat({chunk("HEL", 'F', 24), chunk("OPN", 'F', 100), chunk("MSG", 'C', 300),
            chunk("MSG", 'F', 20), chunk("MSG", 'A', 12), chunk("MSG", 'F', 0),
            chunk("CLO", 'F', 40)});

// Of the seven chunks, two complete a request: the 20-byte 'F' chunk that ends the one begun by
// 'C', and the empty 'F' chunk. The 'A' chunk abandons its message, and HEL, OPN and CLO are final
// but no requests.
TEST(FrameCounter, CountsFinalMessageChunksWhereverTheStreamIsSplit)
{
    // A step of 1 splits each header over eight calls, 13 makes the cuts drift across headers and
    // bodies, and the last step feeds the whole stream at once. The counter must carry partial
    // headers and bodies from one call to the next.
    for (size_t step : {size_t(1), size_t(3), size_t(8), size_t(13), session_stream.size()}) {
        opcua_frame_counter counter;
        for (size_t at = 0; at < session_stream.size(); at += step)
            counter.feed(session_stream.data() + at, std::min(step, session_stream.size() - at));
        EXPECT_EQ(counter.requests(), 2u) << "fed " << step << " bytes at a time";
        EXPECT_EQ(counter.chunks(), 7u) << "fed " << step << " bytes at a time";
        EXPECT_FALSE(counter.lost());
    }
}

// Each stream starts with one good request, so a count of 1 shows that what came before the bad
// header is kept. In the first case a good chunk follows the bad one and must not raise the count
// to 2.
TEST(FrameCounter, StopsAtAHeaderThatIsNotOpcUa)
{
    struct bad_case {
        const char *what;
        std::vector<uint8_t> stream;
    } cases[] = {
        {"unknown message type", concat({chunk("MSG", 'F', 4), chunk("GET", 'F', 4),
                                         chunk("MSG", 'F', 4)})},
        {"unknown chunk type", concat({chunk("MSG", 'F', 4), chunk("MSG", 'X', 4)})},
        {"size below the header", concat({chunk("MSG", 'F', 4), {'M', 'S', 'G', 'F', 7, 0, 0, 0}})},
    };
    for (const auto &c : cases) {
        opcua_frame_counter counter;
        counter.feed(c.stream.data(), c.stream.size());
        EXPECT_TRUE(counter.lost()) << c.what;
        EXPECT_EQ(counter.requests(), 1u) << c.what;
    }
}

int loopback_socket(uint16_t port, bool listen_on_it)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = listen_on_it ? bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) | listen(fd, 4)
                          : connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    if (rc != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Asks the socket for its own local address, which is how a listener opened on port 0 gets a
// number the relay can be pointed at.
uint16_t port_of(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

// Loops because send() may take just part of the data. An error or a zero result ends it with
// false, and an empty vector succeeds without a call.
bool send_all(int fd, const std::vector<uint8_t> &bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would end the whole test process.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the peer ends its direction. A receive error stops the loop in the same way, so
// callers must check the bytes to tell a full transfer from a broken one.
std::vector<uint8_t> receive_until_end(int fd)
{
    std::vector<uint8_t> got;
    uint8_t buf[8192];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
        got.insert(got.end(), buf, buf + n);
    return got;
}

// Makes test data in which lost, repeated or swapped blocks show up. The i * 31 part alone repeats
// after 256 bytes; i >> 9 shifts the values by one for each further 512, so with seed 3 byte 0 is
// 3 and byte 512 is 4.
std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 9));
    return p;
}

TEST(DelayRelay, PassesBytesUnchangedBothWays)
{
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    int listener = loopback_socket(0, true);
    ASSERT_GE(listener, 0);
    const auto from_client = pattern(700000, 3), from_server = pattern(300000, 101);
    std::vector<uint8_t> server_got;
    // The far end answers with its own bytes and keeps what it receives.
    std::thread far_end([&] {
        int c = accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        send_all(c, from_server);
        // Ends just the sending direction. The client's reader sees the end of the stream while
        // this side can still receive.
        shutdown(c, SHUT_WR);
        server_got = receive_until_end(c);
        close(c);
    });
    std::vector<uint8_t> client_got;
    {
        // The relay lives in this inner block, so it is gone before the listener it forwards to is
        // closed.
        relay_thread relay(port_of(listener), 3ms);
        int c = loopback_socket(relay.port(), false);
        ASSERT_GE(c, 0);
        // The client has to read while it sends. The far end sends its 300000 bytes before it
        // receives, so with nobody draining them both sides could block on full buffers.
        std::thread reader([&] { client_got = receive_until_end(c); });
        // Uneven pieces, so that chunks of many sizes queue up in the relay.
        for (size_t at = 0, piece = 1; at < from_client.size(); piece = piece * 3 % 65521 + 1) {
            size_t n = std::min(piece, from_client.size() - at);
            send_all(c, std::vector<uint8_t>(from_client.begin() + at, from_client.begin() + at + n));
            at += n;
        }
        // Without this half-close the far end's receive_until_end() would wait on, and the join
        // below with it.
        shutdown(c, SHUT_WR);
        reader.join();
        far_end.join();
        close(c);
        EXPECT_EQ(relay.closed(1).size(), 1u);
    }
    close(listener);
    // Compared inside EXPECT_TRUE so that a failure prints a length and not hundreds of thousands
    // of bytes.
    EXPECT_TRUE(client_got == from_server) << "client received " << client_got.size() << " bytes";
    EXPECT_TRUE(server_got == from_client) << "server received " << server_got.size() << " bytes";
}

// Two requests sent together are one round trip; the answer that comes in
// two pieces is one answer; the request after it is the next round trip.
TEST(DelayRelay, CountsRoundTripsAsTheClientWaitsForThem)
{
    int listener = loopback_socket(0, true);
    ASSERT_GE(listener, 0);
    std::thread far_end([&] {
        int c = accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        uint8_t buf[16];
        // The two requests may arrive in one read or in two, so bytes are counted rather than
        // reads. Answering before both are here could split the first flight.
        for (size_t got = 0; got < 2;) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        send_all(c, {'x'});
        // The pause keeps 'y' apart from 'x', so the relay sees the answer in two pieces.
        std::this_thread::sleep_for(5ms);
        send_all(c, {'y'});
        if (recv(c, buf, 1, 0) == 1)
            send_all(c, {'z'});
        close(c);
    });
    auto start = std::chrono::steady_clock::now();
    std::vector<relay_flight> flights;
    {
        relay_thread relay(port_of(listener), 2ms);
        int c = loopback_socket(relay.port(), false);
        ASSERT_GE(c, 0);
        send_all(c, {'a'});
        send_all(c, {'b'});
        uint8_t buf[4];
        // The client waits for both 'x' and 'y' before it sends 'c'; sent earlier, 'c' could fall
        // into the first flight.
        for (size_t got = 0; got < 2;) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            ASSERT_GT(n, 0);
            got += static_cast<size_t>(n);
        }
        send_all(c, {'c'});
        receive_until_end(c);
        close(c);
        far_end.join();
        relay.closed(1);
        flights = relay.flights_since(start);
    }
    close(listener);
    ASSERT_EQ(flights.size(), 2u);
    // The relay holds data for 2 ms in each direction, so a request and its answer take at least 4
    // ms.
    for (const auto &f : flights)
        EXPECT_GE(f.answered - f.sent, 4ms) << "a flight is the relay's round trip at least";
    EXPECT_EQ(round_trips_until(flights, std::chrono::steady_clock::now()), 2);
    // The limit is inclusive: the first flight counts at its own answer time, and the second is
    // answered later.
    EXPECT_EQ(round_trips_until(flights, flights[0].answered), 1);
}

// Flights of several connections at once cost one round trip together;
// one after another, each its own.
TEST(DelayRelay, OverlappingFlightsAreOneRoundTrip)
{
    using clock = std::chrono::steady_clock;
    // A fixed origin makes the times below plain numbers, independent of when the test runs.
    const clock::time_point t0{};
    auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    std::vector<relay_flight> side_by_side, in_turn;
    for (int server = 0; server < 3; ++server)
        for (int trip = 0; trip < 4; ++trip) {
            // Trip 0 gives 0-50, 1-51 and 2-52 ms, which overlap and make one round trip; the next
            // three start at 60. Four such groups give 4. The flights in turn start 60 ms apart
            // and last 50, so none of the twelve touch.
            side_by_side.push_back({at(trip * 60 + server), at(trip * 60 + 50 + server)});
            in_turn.push_back({at((server * 4 + trip) * 60), at((server * 4 + trip) * 60 + 50)});
        }
    EXPECT_EQ(round_trips_until(side_by_side, at(10000)), 4);
    EXPECT_EQ(round_trips_until(in_turn, at(10000)), 12);
    // The limit is 290 ms. Flight 4 runs from 240 to 290 and still counts, flight 5 starts at 300,
    // so five remain.
    EXPECT_EQ(round_trips_until(in_turn, at(4 * 60 + 50)), 5) << "flights answered later are left out";
    in_turn.push_back({at(12 * 60), at(12 * 60 + 1), true});
    EXPECT_EQ(round_trips_until(in_turn, at(10000)), 12) << "a close is no round trip to the answer";
}

TEST(DelayRelay, TellsARequestsType)
{
    // Lays out just what the type lookup needs. The type's node id starts at byte 24, after the
    // 8-byte chunk header and four 4-byte fields: channel, token, sequence number and request id.
    // The size field stays zero.
    auto message = [](const char *kind, std::vector<uint8_t> type, size_t size) {
        std::vector<uint8_t> m(size, 0);
        std::memcpy(m.data(), kind, 4);
        std::copy(type.begin(), type.end(), m.begin() + 24);
        return m;
    };
    // The four type bytes are an encoding byte, the namespace and a little-endian number: d9 01 is
    // 0x01d9, or 473, and 77 02 is 0x0277, or 631.
    auto close_session = message("MSGF", {0x01, 0x00, 0xd9, 0x01}, 40);
    auto read = message("MSGF", {0x01, 0x00, 0x77, 0x02}, 40);
    auto other_namespace = message("MSGF", {0x01, 0x02, 0xd9, 0x01}, 40);
    EXPECT_EQ(request_type_of(close_session.data(), close_session.size()), 473u);
    EXPECT_EQ(request_type_of(read.data(), read.size()), 631u);
    EXPECT_EQ(request_type_of(other_namespace.data(), other_namespace.size()), 0u);
    EXPECT_EQ(request_type_of(reinterpret_cast<const uint8_t *>("CLOF"), 4), closing_channel);
    // The type ends at byte 28, so 27 bytes are one short and give 0, the same answer as for a
    // foreign namespace.
    EXPECT_EQ(request_type_of(close_session.data(), 27), 0u) << "too short to name its type";
}

// A log callback that drops each message, for the client in raw_session().
void silent(void *, UA_LogLevel, UA_LogCategory, const char *, va_list) {}

// The demo server, served on its own thread.
class running_demo_server {
public:
    running_demo_server() : server_(options())
    {
        // Started on the constructing thread before the loop begins, so port() can be used as soon
        // as the constructor returns.
        server_.start();
        thread_ = std::thread([this] {
            while (!stop_)
                server_.iterate(true);
        });
    }
    ~running_demo_server()
    {
        // The flag has to be set before the join, or the loop would never end. The join in turn
        // has to finish before the server it uses is destroyed.
        stop_ = true;
        thread_.join();
    }
    uint16_t port() const { return server_.port(); }

private:
    // Static, because it runs in the initializer list before any member exists.
    static demo::server_options options()
    {
        demo::server_options o;
        o.port = 0;
        o.log_level = UA_LOGLEVEL_FATAL + 1;
        return o;
    }
    demo::server server_;
    // Atomic because the destructor's thread writes it while the serving thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A plain open62541 client: opens a session through the port, reads `reads`
// values one request each, and closes. The status of the last step.
UA_StatusCode raw_session(uint16_t port, int reads)
{
    // Static so that the logger outlives each client whose configuration points to it.
    static UA_Logger quiet{silent, nullptr, nullptr};
    UA_ClientConfig config;
    // The library expects a zeroed configuration to fill in. The logger goes in before the
    // defaults, so they find one already there.
    std::memset(&config, 0, sizeof config);
    config.logging = &quiet;
    UA_ClientConfig_setDefault(&config);
    UA_Client *client = UA_Client_newWithConfig(&config);
    std::string url = "opc.tcp://127.0.0.1:" + std::to_string(port);
    UA_StatusCode rc = UA_Client_connect(client, url.c_str());
    // The node id below borrows this string's characters, so the string must outlive the reads.
    std::string id = demo::bench_id(0);
    for (int i = 0; i < reads && rc == UA_STATUSCODE_GOOD; ++i) {
        UA_Variant value;
        UA_Variant_init(&value);
        rc = UA_Client_readValueAttribute(client, UA_NODEID_STRING(1, id.data()), &value);
        UA_Variant_clear(&value);
    }
    // Runs after a failed step as well. Its own status is dropped, so the result is that of the
    // connect or of the last read tried.
    UA_Client_disconnect(client);
    UA_Client_delete(client);
    return rc;
}

TEST(DelayRelay, CountsTheRequestsOfAnOpcUaClient)
{
    running_demo_server server;
    // Declared after the server, so it is destroyed first, while its target still runs.
    relay_thread relay(server.port(), 1ms);
    ASSERT_EQ(raw_session(relay.port(), 0), UA_STATUSCODE_GOOD);
    ASSERT_EQ(raw_session(relay.port(), 1), UA_STATUSCODE_GOOD);
    ASSERT_EQ(raw_session(relay.port(), 3), UA_STATUSCODE_GOOD);
    // The sessions ran one after another, so the entries are taken in the order of 0, 1 and 3
    // reads. The first is the baseline: subtracting it removes the cost of opening and closing,
    // whatever the client sends for that.
    auto closed = relay.closed(3);
    ASSERT_EQ(closed.size(), 3u);
    for (const auto &c : closed)
        EXPECT_FALSE(c.counting_lost) << "connection " << c.id;
    // Opening and closing the session are service requests of their own
    // (create, activate, close); each read adds exactly one.
    EXPECT_GE(closed[0].requests, 3u);
    EXPECT_EQ(closed[1].requests, closed[0].requests + 1);
    EXPECT_EQ(closed[2].requests, closed[0].requests + 3);
}

} // namespace
