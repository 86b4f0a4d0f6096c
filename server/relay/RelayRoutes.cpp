/*
 * Opens the store the options select, builds the relay service over it and hands that to the
 * router. An empty relayStore selects the SQLite file. A store that cannot be opened leaves
 * registerRelayRoutes() as a runtime_error before a route is registered.
 */
#include "RelayRoutes.h"

#include "PostgresRelayStore.h"
#include "RelayService.h"

#include <iostream>
#include <stdexcept>

namespace {
relay::RelayLimits limitsOf(const ServerOptions &options)
{
    relay::RelayLimits limits;
    limits.newRoomsPerMinute = options.newRoomsPerMinute;
    // The burst equals the minute's rate: at 20, an address may open 20 rooms at once and then one
    // every 3 seconds.
    limits.newRoomBurst = options.newRoomsPerMinute;
    limits.trustedProxies = options.trustedProxies;
    return limits;
}

std::shared_ptr<relay::RelayService> sqliteRelay(const ServerOptions &options)
{
    const std::filesystem::path database = options.dataDir / "relay.sqlite3";
    try {
        // The folder holds every room's records: only the server's user may enter it.
        std::filesystem::create_directories(options.dataDir);
        // Replaces the mode instead of adding to it, so a folder that existed before also loses
        // its group and other access.
        std::filesystem::permissions(options.dataDir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        // Built inside the try, so a database that fails to open is reported with its folder.
        auto service = std::make_shared<relay::RelayService>(database, limitsOf(options));
        std::cout << "[Relay] Rooms stored in " << database.string() << std::endl;
        return service;
    } catch (const std::exception &error) {
        throw std::runtime_error("cannot use the data folder " + options.dataDir.string() + ": " +
                                 error.what());
    }
}

std::shared_ptr<relay::RelayService> postgresRelay(const ServerOptions &options)
{
    std::unique_ptr<relay::RelayStore> store;
    try {
        store = std::make_unique<relay::PostgresRelayStore>(options.relayStore);
    } catch (const std::exception &error) {
        // The address is left out: it may hold a password.
        throw std::runtime_error(std::string("cannot use the relay store: ") + error.what());
    }
    std::cout << "[Relay] Rooms stored in PostgreSQL" << std::endl;
    return std::make_shared<relay::RelayService>(std::move(store), limitsOf(options));
}
} // namespace

void registerRelayRoutes(Router &router, const ServerOptions &options)
{
    relay::RelayService::registerRoutes(
        router, options.relayStore.empty() ? sqliteRelay(options) : postgresRelay(options));
}
