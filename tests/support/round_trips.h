// The round trips that a client waited for on its connections before it
// answered its caller, from what a fault relay recorded: a message that came
// once every message before it on its connection was answered starts one; one
// sent beside another still unanswered rides along. The close (CloseSession,
// CLO) and the endpoint learnt after a session's requests (GetEndpoints after
// ActivateSession) come after the answer and end the count of a connection.
#pragma once

#include "support/fault_relay.h"

#include <cstddef>
#include <string>
#include <vector>

std::size_t round_trips_to_answer(const relayed_connection &messages);
// Over the connections from `first` on.
std::size_t round_trips_to_answer(const std::vector<relayed_connection> &connections,
                                  std::size_t first);
// "HEL OPN CreateSession | ..." for failure messages: the connections from
// `first` on, each message prefixed with '+' when it rode along.
std::string describe(const std::vector<relayed_connection> &connections, std::size_t first);
// How often a message of that name came on the connections from `first` on.
std::size_t count_of(const std::vector<relayed_connection> &connections, std::size_t first,
                     const std::string &name);
