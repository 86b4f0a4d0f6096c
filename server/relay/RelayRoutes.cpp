#include "RelayRoutes.h"

#include "RelayService.h"

#include <iostream>

void registerRelayRoutes(httplib::Server &http, const ServerOptions &options)
{
    // The folder holds every room's records: only the server's user may enter it.
    std::filesystem::create_directories(options.dataDir);
    std::filesystem::permissions(options.dataDir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    const std::filesystem::path database = options.dataDir / "relay.sqlite3";
    relay::RelayLimits limits;
    limits.newRoomsPerMinute = options.newRoomsPerMinute;
    limits.newRoomBurst = options.newRoomsPerMinute;
    relay::RelayService::registerRoutes(http,
                                        std::make_shared<relay::RelayService>(database, limits));
    std::cout << "[Relay] Rooms stored in " << database.string() << std::endl;
}
