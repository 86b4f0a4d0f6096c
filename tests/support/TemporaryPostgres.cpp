/*
 * Sets up and controls a private PostgreSQL cluster by running its command-line programs. The
 * constructor finds the programs and a port, makes the folder, settles which user to run as, then
 * runs initdb and start(). Everything goes through run(), which forks, drops root and waits;
 * m_running tells the destructor whether there is a server to stop.
 */
#include "TemporaryPostgres.h"

#include "Postgres.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {
std::filesystem::path postgresPrograms()
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // With the error code, a missing folder yields no entries rather than an exception, and the
    // clearer error below is thrown.
    for (const auto &version : std::filesystem::directory_iterator("/usr/lib/postgresql", error))
        if (std::filesystem::exists(version.path() / "bin" / "pg_ctl"))
            found.push_back(version.path() / "bin");
    if (found.empty())
        throw std::runtime_error("PostgreSQL's server programs (initdb, pg_ctl) are not in "
                                 "/usr/lib/postgresql: install the postgresql package");
    return *std::max_element(found.begin(), found.end());
}

// Binds to port 0 so that the system picks a free port, reads the number back and releases it for
// PostgreSQL to take.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}
} // namespace

TemporaryPostgres::TemporaryPostgres() : m_bin(postgresPrograms()), m_port(freeLoopbackPort())
{
    char folder[] = "/tmp/merrow-postgres-XXXXXX";
    // mkdtemp writes the final name into the array, so it cannot be a constant string.
    if (!::mkdtemp(folder)) throw std::runtime_error("cannot make a temporary folder");
    m_dir = folder;
    m_uid = ::getuid();
    m_gid = ::getgid();
    if (m_uid == 0) {
        const passwd *user = ::getpwnam("postgres");
        if (!user) user = ::getpwnam("nobody");
        if (!user) throw std::runtime_error("no unprivileged user to run PostgreSQL as");
        m_uid = user->pw_uid;
        m_gid = user->pw_gid;
        // mkdtemp made the folder for root alone; the server's user must own it before initdb
        // writes there.
        if (::chown(folder, m_uid, m_gid) != 0)
            throw std::runtime_error("cannot hand the temporary folder to PostgreSQL's user");
    }
    run("initdb", {"--pgdata=" + (m_dir / "data").string(), "--username=merrow",
                   "--auth=trust", "--encoding=UTF8", "--no-sync"});
    start();
}

TemporaryPostgres::~TemporaryPostgres()
{
    try {
        // run() throws on failure, and an exception must not leave a destructor; the folder is
        // removed either way.
        if (m_running) run("pg_ctl", {"stop", "-D", (m_dir / "data").string(), "-m", "fast"});
    } catch (const std::exception &) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string TemporaryPostgres::url(const std::string &database) const
{
    return "postgresql://merrow@127.0.0.1:" + std::to_string(m_port) + "/" + database;
}

std::string TemporaryPostgres::createDatabase()
{
    // The counter keeps names distinct: relay1, relay2 and so on. They need no quoting in the
    // statement.
    const std::string name = "relay" + std::to_string(++m_databases);
    relay::PostgresConnection(url()).exec(("CREATE DATABASE " + name).c_str());
    return url(name);
}

void TemporaryPostgres::stopAbruptly()
{
    run("pg_ctl", {"stop", "-D", (m_dir / "data").string(), "-m", "immediate"});
    // Set only once the stop has succeeded; start() can then bring the same cluster back on the
    // same port.
    m_running = false;
}

void TemporaryPostgres::start()
{
    // The socket folder is the temporary one, so nothing outside it is needed. Commits
    // reach the system before they are acknowledged; only fsync, which guards against
    // a machine's crash rather than the server's, is left out.
    const std::string settings = "-c listen_addresses=127.0.0.1 -c port=" +
                                 std::to_string(m_port) + " -c unix_socket_directories=" +
                                 m_dir.string() + " -c fsync=off -c max_connections=200";
    // With -w, pg_ctl returns only when the server has started, so callers can connect straight
    // away.
    run("pg_ctl", {"start", "-w", "-D", (m_dir / "data").string(), "-l",
                   (m_dir / "server.log").string(), "-o", settings});
    m_running = true;
}

void TemporaryPostgres::run(const std::string &program,
                            const std::vector<std::string> &arguments) const
{
    const std::string path = (m_bin / program).string();
    const std::string log = (m_dir / (program + ".log")).string();
    // argv is built before the fork, so the child need not allocate memory. It points into path
    // and arguments, which must outlive the execv.
    std::vector<char *> argv{const_cast<char *>(path.c_str())};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, the groups could no longer be changed.
        if (::getuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(m_gid) != 0 || ::setuid(m_uid) != 0))
            ::_exit(126);
        // The caller's working folder may be closed to the server's user.
        if (::chdir(m_dir.c_str()) != 0) ::_exit(126);
        // Opened after the change of user, so the log belongs to that user; later runs of the same
        // program append to it.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // The server outlives this process when a test is killed: it must hold none of
        // its caller's files (a lock held by the caller's parent, a test's sockets).
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit codes 126 (setup failed) and 127 (execv failed) from the child end up here too, as does
    // death by a signal.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " failed; see " + log);
}
