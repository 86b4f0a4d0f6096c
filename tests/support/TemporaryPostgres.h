#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// A PostgreSQL server of its own: a new cluster (Debian's postgresql package) in a
// temporary folder, listening on a free loopback port only, trusting local users. As
// root it runs as the unprivileged "postgres" (or "nobody") user, since initdb refuses
// root. Throws when PostgreSQL's programs are missing. Stopped and removed when
// destroyed.
class TemporaryPostgres {
public:
    TemporaryPostgres();
    ~TemporaryPostgres();
    TemporaryPostgres(const TemporaryPostgres &) = delete;
    TemporaryPostgres &operator=(const TemporaryPostgres &) = delete;

    // A postgresql:// address of `database` on this server.
    std::string url(const std::string &database = "postgres") const;
    // A new, empty database; its address.
    std::string createDatabase();

    // Kills the server the way a crash would (the next start recovers from its WAL).
    void stopAbruptly();
    void start();

private:
    // Runs one of PostgreSQL's programs as the server's user; throws unless it succeeds.
    void run(const std::string &program, const std::vector<std::string> &arguments) const;

    std::filesystem::path m_bin;
    std::filesystem::path m_dir;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    int m_port = 0;
    int m_databases = 0;
    bool m_running = false;
};
