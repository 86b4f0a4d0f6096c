/*
 * Wraps libpq so that the rest of the relay deals in C++ values and exceptions. Parameters and
 * results travel in binary, with integers converted to and from big-endian here. Each statement's
 * result passes through check(), which hands back a good one and otherwise has fail() free it and
 * throw. A connection waiting for notifications is used in order: socket() to wait on, readInput()
 * to fetch, takeNotifications() to collect.
 */
#include "Postgres.h"

#include <libpq-fe.h>

#include <poll.h>

#include <utility>

namespace relay {

namespace {
constexpr int kBinary = 1;
// How long a connection attempt may take before the server counts as down.
constexpr const char *kConnectTimeoutSeconds = "3";
// A database host gone silent (no reset, no answer) fails a statement after 10 s and an
// idle connection, the listening one too, within 25 s, instead of after hours.
constexpr const char *kUnansweredMilliseconds = "10000";
// The first probe goes out after 10 s of silence, then 3 unanswered ones 5 s apart end the
// connection: 10 + 3 * 5 = 25 s.
constexpr const char *kIdleProbeAfterSeconds = "10";
constexpr const char *kIdleProbeEverySeconds = "5";
constexpr const char *kIdleProbes = "3";

// Replaces libpq's default of printing notices to stderr, such as the one CREATE TABLE IF NOT
// EXISTS causes for a table that exists.
void ignoreNotice(void *, const char *) {}

std::int64_t readBigEndian(const char *bytes)
{
    // The bytes 0 0 0 0 0 0 1 2 give 1 * 256 + 2 = 258. The cast to unsigned char keeps a byte of
    // 0x80 or more from being sign-extended over the higher bits.
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int64_t>(value);
}
} // namespace

PostgresParam::PostgresParam(std::int64_t value) : m_isInteger(true)
{
    // Filled from the last byte backwards, lowest bits first; unsigned, so that a negative value
    // shifts as plain bits.
    auto bits = static_cast<std::uint64_t>(value);
    for (int i = 7; i >= 0; --i, bits >>= 8)
        m_integer[i] = static_cast<char>(bits & 0xff);
}

PostgresResult::~PostgresResult()
{
    PQclear(m_result);
}

PostgresResult::PostgresResult(PostgresResult &&other) noexcept
    : m_result(std::exchange(other.m_result, nullptr))
{
}

int PostgresResult::rows() const
{
    return PQntuples(m_result);
}

bool PostgresResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) == 1;
}

std::int64_t PostgresResult::integer(int row, int column) const
{
    // NULL and a column that is not 8 bytes wide both read as 0, so a caller that must tell NULL
    // from 0 asks isNull() first.
    if (PQgetisnull(m_result, row, column) || PQgetlength(m_result, row, column) != 8) return 0;
    return readBigEndian(PQgetvalue(m_result, row, column));
}

std::string PostgresResult::bytes(int row, int column) const
{
    return std::string(PQgetvalue(m_result, row, column),
                       size_t(PQgetlength(m_result, row, column)));
}

int PostgresResult::affected() const
{
    // The count comes as text and is empty for a command that has none, on which std::stoi would
    // throw.
    const char *count = PQcmdTuples(m_result);
    return *count ? std::stoi(count) : 0;
}

PostgresConnection::PostgresConnection(const std::string &url)
{
    // The address comes last, so what it says itself wins over these defaults.
    const char *keywords[] = {"connect_timeout",   "tcp_user_timeout",    "keepalives_idle",
                              "keepalives_interval", "keepalives_count", "application_name",
                              "dbname",            nullptr};
    const char *values[] = {kConnectTimeoutSeconds, kUnansweredMilliseconds,
                            kIdleProbeAfterSeconds, kIdleProbeEverySeconds,
                            kIdleProbes,            "merrow-server",
                            url.c_str(),            nullptr};
    // The final 1 makes libpq expand dbname as a whole connection string; with 0 the address would
    // be taken for a database name.
    m_connection = PQconnectdbParams(keywords, values, 1);
    if (!m_connection || PQstatus(m_connection) != CONNECTION_OK) fail("connect");
    PQsetNoticeProcessor(m_connection, ignoreNotice, nullptr);
}

PostgresConnection::~PostgresConnection()
{
    PQfinish(m_connection);
}

void PostgresConnection::fail(const char *what, pg_result *result)
{
    std::string message = std::string("PostgreSQL ") + what + ": ";
    message += result ? PQresultErrorMessage(result)
                      : (m_connection ? PQerrorMessage(m_connection) : "out of memory");
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    // Freed only now, because the error text copied above belongs to the result.
    PQclear(result);
    throw PostgresError(message, !m_connection || PQstatus(m_connection) != CONNECTION_OK);
}

pg_result *PostgresConnection::check(pg_result *result, int expected, const char *what)
{
    // A null result, as when memory runs out, counts as a fatal error. Rows are accepted where a
    // plain command was expected, so run() serves SELECT and DELETE alike.
    const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != expected && !(expected == PGRES_COMMAND_OK && status == PGRES_TUPLES_OK))
        fail(what, result);
    return result;
}

void PostgresConnection::exec(const char *sql)
{
    PQclear(check(PQexec(m_connection, sql), PGRES_COMMAND_OK, "statement"));
}

void PostgresConnection::prepare(const char *name, const char *sql)
{
    // No parameter types are given, so the server takes them from the SQL, where casts such as
    // $2::bigint fix them to match the binary form that run() sends.
    PQclear(check(PQprepare(m_connection, name, sql, 0, nullptr), PGRES_COMMAND_OK, "prepare"));
}

PostgresResult PostgresConnection::run(const char *name,
                                       std::initializer_list<PostgresParam> params)
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    const std::vector<int> formats(params.size(), kBinary);
    for (const PostgresParam &param : params) {
        // Only pointers are collected: they lead into the parameter list and the caller's strings,
        // which live until the blocking PQexecPrepared returns.
        values.push_back(param.bytes().data());
        lengths.push_back(int(param.bytes().size()));
    }
    return PostgresResult(check(PQexecPrepared(m_connection, name, int(params.size()),
                                               values.data(), lengths.data(), formats.data(),
                                               kBinary),
                                PGRES_COMMAND_OK, name));
}

bool PostgresConnection::closedByServer()
{
    if (PQstatus(m_connection) != CONNECTION_OK) return true;
    // The timeout of 0 makes this a glance at the socket, cheap enough to repeat before each reuse
    // of a connection.
    pollfd idle{PQsocket(m_connection), POLLIN, 0};
    // An idle connection has nothing to read, unless the server is ending it.
    if (::poll(&idle, 1, 0) <= 0) return false;
    return !readInput() || PQstatus(m_connection) != CONNECTION_OK;
}

int PostgresConnection::socket() const
{
    return PQsocket(m_connection);
}

bool PostgresConnection::readInput()
{
    return PQconsumeInput(m_connection) == 1 && PQstatus(m_connection) == CONNECTION_OK;
}

std::vector<std::string> PostgresConnection::takeNotifications()
{
    std::vector<std::string> payloads;
    // PQnotifies hands out only what was already read, so readInput() has to come first. Each
    // notification is ours to free once its payload is copied.
    while (PGnotify *notification = PQnotifies(m_connection)) {
        payloads.emplace_back(notification->extra);
        PQfreemem(notification);
    }
    return payloads;
}

} // namespace relay
