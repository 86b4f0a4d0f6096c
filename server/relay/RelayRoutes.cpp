#include "RelayRoutes.h"

#include "RelayService.h"

#include <iostream>
#include <stdexcept>

void registerRelayRoutes(Router &router, const ServerOptions &options)
{
    const std::filesystem::path database = options.dataDir / "relay.sqlite3";
    std::shared_ptr<relay::RelayService> service;
    try {
        // The folder holds every room's records: only the server's user may enter it.
        std::filesystem::create_directories(options.dataDir);
        std::filesystem::permissions(options.dataDir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        relay::RelayLimits limits;
        limits.newRoomsPerMinute = options.newRoomsPerMinute;
        limits.newRoomBurst = options.newRoomsPerMinute;
        service = std::make_shared<relay::RelayService>(database, limits);
    } catch (const std::exception &error) {
        throw std::runtime_error("cannot use the data folder " + options.dataDir.string() + ": " +
                                 error.what());
    }
    relay::RelayService::registerRoutes(router, service);
    std::cout << "[Relay] Rooms stored in " << database.string() << std::endl;
}
