#pragma once

#include "KeptAliveConnection.h"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

// The relay requests the benches make, each room with a key of its own.
std::string benchRoomKey(const std::string &room);

// Record `sequence` of a desktop's streamed answer in `room`, on `route` (the relay's
// send or a stand-in).
boost::asio::awaitable<BenchReply> sendChunk(KeptAliveConnection &c, const std::string &room,
                                             std::int64_t sequence,
                                             const std::string &route = "/v1/remote/send");

// The records of `room` after `after`, on `route` (the relay's poll or a stand-in).
boost::asio::awaitable<BenchReply> pollRoom(KeptAliveConnection &c, const std::string &route,
                                            const std::string &room, std::int64_t after);

// Three records in each of `rooms`; the id of each room's last one in `lastIds`.
boost::asio::awaitable<void> fillRooms(int port, std::vector<std::string> rooms,
                                       std::vector<std::int64_t> &lastIds);
