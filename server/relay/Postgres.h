#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace relay {

// A failure reported by PostgreSQL or libpq. `connectionLost`: the connection is gone,
// so a statement sent on it may or may not have run.
class PostgresError : public std::runtime_error {
public:
    PostgresError(const std::string &message, bool connectionLost)
        : std::runtime_error(message), m_connectionLost(connectionLost)
    {
    }
    bool connectionLost() const { return m_connectionLost; }

private:
    bool m_connectionLost;
};

// A statement parameter, sent in binary: a bigint, or the bytes of a text or bytea.
class PostgresParam {
public:
    PostgresParam(std::int64_t value);
    PostgresParam(std::string_view bytes) : m_bytes(bytes) {}
    PostgresParam(const std::string &bytes) : m_bytes(bytes) {}
    std::string_view bytes() const
    {
        return m_isInteger ? std::string_view(m_integer, sizeof m_integer) : m_bytes;
    }

private:
    bool m_isInteger = false;
    char m_integer[8] = {}; // big-endian, as PostgreSQL's binary bigint
    std::string_view m_bytes;
};

// The rows of one statement, every column in binary.
class PostgresResult {
public:
    explicit PostgresResult(pg_result *result) : m_result(result) {}
    ~PostgresResult();
    PostgresResult(PostgresResult &&other) noexcept;
    PostgresResult(const PostgresResult &) = delete;
    PostgresResult &operator=(const PostgresResult &) = delete;
    PostgresResult &operator=(PostgresResult &&) = delete;

    int rows() const;
    bool isNull(int row, int column) const;
    std::int64_t integer(int row, int column) const; // a bigint column
    std::string bytes(int row, int column) const;    // a text or bytea column
    // The rows a DELETE or UPDATE touched.
    int affected() const;

private:
    pg_result *m_result;
};

// One connection. Statements are prepared once by name and run with bound parameters
// only; exec() is for constant SQL (schema, LISTEN).
class PostgresConnection {
public:
    // Connects to a postgresql:// address; throws PostgresError (connectionLost) when
    // the server cannot be reached.
    explicit PostgresConnection(const std::string &url);
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection &) = delete;
    PostgresConnection &operator=(const PostgresConnection &) = delete;

    void exec(const char *sql);
    void prepare(const char *name, const char *sql);
    PostgresResult run(const char *name, std::initializer_list<PostgresParam> params);

    // Whether the server closed the idle connection or said why it would (a restart):
    // a statement sent now would fail.
    bool closedByServer();
    int socket() const;
    // Reads what arrived; false when the connection is gone.
    bool readInput();
    // The payloads of the notifications read so far.
    std::vector<std::string> takeNotifications();

private:
    [[noreturn]] void fail(const char *what, pg_result *result = nullptr);
    pg_result *check(pg_result *result, int expected, const char *what);

    pg_conn *m_connection = nullptr;
};

} // namespace relay
