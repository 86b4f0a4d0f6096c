/*
 * Builds the relay's send and poll requests for the benches and fills rooms with starting records.
 * Keys are derived from the room's name, so separate clients of one room agree on its key without
 * sharing state.
 */
#include "RelayRequests.h"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

namespace net = boost::asio;
using json = nlohmann::json;

std::string benchRoomKey(const std::string &room)
{
    return "benchKey_0123456789abcdef_" + room;
}

// Not a coroutine itself: the body and key are built before it returns, so room and route may be
// temporaries, but the connection must outlive the awaited result.
net::awaitable<BenchReply> sendChunk(KeptAliveConnection &c, const std::string &room,
                                     std::int64_t sequence, const std::string &route)
{
    const std::string text = std::to_string(sequence);
    const json body = {{"room_code", room},
                       {"sender", "mac"},
                       {"type", "stream_chunk"},
                       {"text", text},
                       {"payload", {{"type", "stream_chunk"}, {"chunk", text}}}};
    return c.post(route, benchRoomKey(room), body.dump());
}

net::awaitable<BenchReply> pollRoom(KeptAliveConnection &c, const std::string &route,
                                    const std::string &room, std::int64_t after)
{
    return c.get(route + "?room=" + room + "&after_id=" + std::to_string(after),
                 benchRoomKey(room));
}

// The rooms are copied into the coroutine, while lastIds is the caller's and must live until it
// finishes.
net::awaitable<void> fillRooms(int port, std::vector<std::string> rooms,
                               std::vector<std::int64_t> &lastIds)
{
    const auto executor = co_await net::this_coro::executor;
    KeptAliveConnection c(executor, port);
    lastIds.assign(rooms.size(), 0);
    for (std::size_t r = 0; r < rooms.size(); ++r)
        for (int i = 0; i < 3; ++i) {
            const BenchReply reply = co_await sendChunk(c, rooms[r], i);
            // A failed send leaves the id of the last one that succeeded, or 0 if none did.
            if (reply && reply.status == 200) lastIds[r] = json::parse(reply.body)["id"];
        }
}
