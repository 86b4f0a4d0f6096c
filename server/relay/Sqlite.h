#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace relay {

struct SqliteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One prepared statement; values are only ever bound, never spliced into SQL.
class SqliteStatement {
public:
    SqliteStatement(sqlite3 *db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    SqliteStatement &bind(int index, std::int64_t value);
    SqliteStatement &bind(int index, std::string_view text);
    SqliteStatement &bindBlob(int index, std::string_view bytes);

    // Steps once; true while a row is available.
    bool step();
    // Steps to completion of a statement that returns no rows.
    void run();
    void reset();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};

// Resets a statement when the scope ends, even on an exception: a read statement left
// stepping keeps its snapshot, and with it the WAL, pinned.
class SqliteStatementReset {
public:
    explicit SqliteStatementReset(SqliteStatement &statement) : m_statement(statement) {}
    ~SqliteStatementReset() { m_statement.reset(); }
    SqliteStatementReset(const SqliteStatementReset &) = delete;
    SqliteStatementReset &operator=(const SqliteStatementReset &) = delete;

private:
    SqliteStatement &m_statement;
};

class SqliteConnection {
public:
    // Opens (creating if needed) and runs `setupSql`, such as per-connection pragmas.
    explicit SqliteConnection(const std::filesystem::path &file, const char *setupSql = nullptr);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    void exec(const char *sql);
    int changes() const;
    std::int64_t lastInsertId() const;
    bool inTransaction() const;
    sqlite3 *handle() const { return m_db; }

private:
    friend class SqliteTransaction;
    // Prepared on first use, as a writer begins and commits many times a second.
    SqliteStatement &transactionStatement(std::unique_ptr<SqliteStatement> &statement,
                                          const char *sql);

    sqlite3 *m_db = nullptr;
    std::unique_ptr<SqliteStatement> m_begin, m_commit, m_rollback;
};

// Holds a transaction open for its scope; rolls back unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteConnection &connection);
    ~SqliteTransaction();
    void commit();

private:
    SqliteConnection &m_connection;
    bool m_done = false;
};

} // namespace relay
