#include "support/fault_relay.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t header_size = 8;
// A symmetric MSG chunk: header, channel id, token id, sequence number and
// request id, then the request's type as a four-byte node id (ns 0).
constexpr size_t type_offset = 24;
constexpr uint8_t read_request_type[4] = {0x01, 0x00, 0x77, 0x02};   // i=631, ReadRequest
constexpr uint8_t close_request_type[4] = {0x01, 0x00, 0xd9, 0x01};  // i=473, CloseSessionRequest
constexpr uint8_t activate_request_type[4] = {0x01, 0x00, 0xd3, 0x01};  // i=467
constexpr uint8_t endpoints_request_type[4] = {0x01, 0x00, 0xac, 0x01};  // i=428
constexpr uint8_t browse_request_type[4] = {0x01, 0x00, 0x0f, 0x02};  // i=527, BrowseRequest
constexpr uint8_t create_request_type[4] = {0x01, 0x00, 0xcd, 0x01};  // i=461, CreateSessionRequest

struct named_request {
    uint16_t type;  // the request's binary encoding id in namespace 0
    const char *name;
};
constexpr named_request named_requests[] = {
    {422, "FindServers"},   {428, "GetEndpoints"}, {461, "CreateSession"}, {467, "ActivateSession"},
    {473, "CloseSession"},  {527, "Browse"},       {533, "BrowseNext"},    {631, "Read"},
};

uint32_t chunk_size(const uint8_t *header)  // little-endian on the wire
{
    return uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
           uint32_t(header[7]) << 24;
}

// Takes the first whole chunk of pending into chunk; false when none is
// whole yet, or (opaque set) when the bytes are no OPC UA chunks.
bool take_chunk(std::vector<uint8_t> &pending, std::vector<uint8_t> &chunk, bool &opaque)
{
    if (pending.size() < header_size)
        return false;
    const uint32_t size = chunk_size(pending.data());
    if (size < header_size) {
        opaque = true;
        return false;
    }
    if (pending.size() < size)
        return false;
    chunk.assign(pending.begin(), pending.begin() + size);
    pending.erase(pending.begin(), pending.begin() + size);
    return true;
}

// The last chunk of a message, or the abort of one.
bool ends_message(const std::vector<uint8_t> &chunk)
{
    return chunk[3] == 'F' || chunk[3] == 'A';
}

std::string message_name(const std::vector<uint8_t> &chunk)
{
    if (std::memcmp(chunk.data(), "MSG", 3) != 0)
        return std::string(reinterpret_cast<const char *>(chunk.data()), 3);
    if (chunk.size() >= type_offset + 4 && chunk[type_offset] == 0x01 && chunk[type_offset + 1] == 0) {
        const uint16_t type = uint16_t(chunk[type_offset + 2] | chunk[type_offset + 3] << 8);
        for (const named_request &r : named_requests)
            if (r.type == type)
                return r.name;
    }
    return "MSG";
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

bool send_all(int fd, const uint8_t *data, size_t len)
{
    while (len > 0) {
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

void close_socket(int fd, bool hard)
{
    if (hard) {
        linger rst{1, 0};  // RST instead of FIN
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &rst, sizeof rst);
    }
    close(fd);
}

bool is_request(const std::vector<uint8_t> &chunk, const uint8_t (&type)[4])
{
    return chunk.size() >= type_offset + 4 && std::memcmp(chunk.data(), "MSG", 3) == 0 &&
           std::memcmp(chunk.data() + type_offset, type, 4) == 0;
}

}  // namespace

struct fault_relay::link {
    int client = -1;
    int server = -1;
    bool silenced = false;
    bool opaque = false;  // not OPC UA chunks: passed on as they come
    bool activated = false;  // an ActivateSession went through
    std::vector<uint8_t> pending;  // client bytes of a chunk not yet whole
    std::vector<uint8_t> answer_pending;  // server bytes of a chunk not yet whole
    bool answer_opaque = false;
    bool inside_message = false;  // the client's last chunk was not its message's last
    std::size_t answers = 0;      // the server's messages so far
    std::size_t record = 0;       // its entry in connections_
};

fault_relay::fault_relay(std::uint16_t target_port, action at_read, std::function<void()> hook,
                         request trigger, std::size_t passed, std::chrono::milliseconds delay)
    : target_port_(target_port), action_(at_read), trigger_(trigger), passed_(passed),
      delay_(delay), hook_(std::move(hook))
{
    start();
}

fault_relay::~fault_relay()
{
    stop();
    for (link *l : links_) {
        close(l->client);
        close(l->server);
        delete l;
    }
}

void fault_relay::on_connection(int client)
{
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target = loopback(target_port_);
    if (server < 0 || connect(server, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
        if (server >= 0)
            close(server);
        close(client);  // as a server that is not there
        return;
    }
    auto *l = new link;
    l->client = client;
    l->server = server;
    {
        std::lock_guard<std::mutex> lock(record_mutex_);
        l->record = connections_.size();
        connections_.emplace_back();
    }
    links_.push_back(l);
}

std::vector<relayed_connection> fault_relay::connections() const
{
    std::lock_guard<std::mutex> lock(record_mutex_);
    return connections_;
}

// A message is recorded at its first chunk, when the client sent it.
void fault_relay::record(link &l, const std::vector<uint8_t> &chunk)
{
    if (!l.inside_message) {
        std::lock_guard<std::mutex> lock(record_mutex_);
        connections_[l.record].push_back({message_name(chunk), l.answers});
    }
    l.inside_message = !ends_message(chunk);
}

bool fault_relay::triggers(const link &l, const std::vector<uint8_t> &chunk) const
{
    switch (trigger_) {
    case request::read:
        return is_request(chunk, read_request_type);
    case request::close_session:
        return is_request(chunk, close_request_type);
    case request::activate_session:
        return is_request(chunk, activate_request_type);
    case request::get_endpoints_in_session:
        return l.activated && is_request(chunk, endpoints_request_type);
    case request::get_endpoints:
        return is_request(chunk, endpoints_request_type);
    case request::browse:
        return is_request(chunk, browse_request_type);
    case request::create_session:
        return is_request(chunk, create_request_type);
    case request::any:
        return chunk.size() >= type_offset + 4 && std::memcmp(chunk.data(), "MSG", 3) == 0;
    }
    return false;
}

// Forwards every whole chunk that the client sent, stepping in at each Read
// request. False when the link is to go.
bool fault_relay::pass_chunks(link &l)
{
    std::vector<uint8_t> chunk;
    while (!l.silenced && take_chunk(l.pending, chunk, l.opaque)) {
        record(l, chunk);
        if (trigger_ == request::get_endpoints_in_session && is_request(chunk, activate_request_type))
            l.activated = true;
        const std::size_t seen = triggers(l, chunk) ? ++reads_ : 0;
        if (seen == 1 && hook_)
            hook_();
        if (seen > passed_) {
            if (action_ == action::reset || (action_ == action::reset_once && seen == passed_ + 1))
                return false;
            if (action_ == action::silence) {
                l.silenced = true;
                l.pending.clear();
                return true;
            }
            if (action_ == action::delay)
                std::this_thread::sleep_for(delay_);
        }
        if (!send_all(l.server, chunk.data(), chunk.size()))
            return false;
    }
    if (l.opaque && !l.silenced) {
        bool sent = send_all(l.server, l.pending.data(), l.pending.size());
        l.pending.clear();
        return sent;
    }
    return true;
}

// Forwards every whole chunk that the server sent, counting its messages
// before the client can see them: a request that waited for an answer comes
// after it in the count.
bool fault_relay::pass_answers(link &l)
{
    std::vector<uint8_t> chunk;
    while (take_chunk(l.answer_pending, chunk, l.answer_opaque)) {
        if (ends_message(chunk))
            ++l.answers;
        if (!send_all(l.client, chunk.data(), chunk.size()))
            return false;
    }
    if (l.answer_opaque) {
        bool sent = send_all(l.client, l.answer_pending.data(), l.answer_pending.size());
        l.answer_pending.clear();
        return sent;
    }
    return true;
}

bool fault_relay::from_client(link &l)
{
    uint8_t buf[65536];
    ssize_t n = recv(l.client, buf, sizeof buf, 0);
    if (n <= 0)
        return n < 0 && errno == EINTR;
    if (l.silenced)
        return true;
    l.pending.insert(l.pending.end(), buf, buf + n);
    return pass_chunks(l);
}

bool fault_relay::from_server(link &l)
{
    uint8_t buf[65536];
    ssize_t n = recv(l.server, buf, sizeof buf, 0);
    if (n <= 0)
        return n < 0 && errno == EINTR;
    if (l.silenced)
        return true;
    l.answer_pending.insert(l.answer_pending.end(), buf, buf + n);
    return pass_answers(l);
}

void fault_relay::watch(std::vector<pollfd> &fds)
{
    for (link *l : links_) {
        fds.push_back({l->client, POLLIN, 0});
        fds.push_back({l->server, POLLIN, 0});
    }
}

// The links as they were when watched: one accepted since comes after them.
void fault_relay::polled(const std::vector<pollfd> &fds, std::size_t first)
{
    for (size_t i = 0, at = first; at + 1 < fds.size(); ++i, at += 2) {
        link *l = links_[i];
        bool keep = true;
        if (fds[at].revents)
            keep = from_client(*l);
        if (keep && fds[at + 1].revents)
            keep = from_server(*l);
        if (!keep) {
            bool reset = (action_ == action::reset || action_ == action::reset_once) &&
                         reads_ > passed_;
            close_socket(l->client, reset);
            close_socket(l->server, reset);
            delete l;
            links_[i] = nullptr;
        }
    }
    std::erase(links_, nullptr);
}
