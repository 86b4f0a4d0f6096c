/*
 * Wraps SQLite's C handles in objects that release them and throw SqliteError when a prepare, bind
 * or step fails. A connection opens the file and runs its set-up; statements are then prepared on
 * its handle, bound, stepped, read by column and reset before being bound again. A transaction
 * borrows the BEGIN, COMMIT and ROLLBACK statements its connection keeps. Connections are opened
 * without SQLite's own mutex, so two threads must not use one, or its statements, at once.
 */
#include "Sqlite.h"

#include <sqlite3.h>

namespace relay {

namespace {
// Call it straight after the failure, as SQLite keeps only the latest message of a connection.
[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    throw SqliteError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// SQLite counts every allocation under one process-wide mutex, which readers on many
// threads would queue for; nothing here reads the counts. Only possible before SQLite's
// first use in the process (later it is refused and the counts stay on).
void leaveAllocationsUncounted()
{
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)configured;
}
} // namespace

SqliteStatement::SqliteStatement(sqlite3 *db, std::string_view sql) : m_db(db)
{
    if (sqlite3_prepare_v3(db, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_statement,
                           nullptr) != SQLITE_OK)
        fail(db, "prepare");
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

SqliteStatement &SqliteStatement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK) fail(m_db, "bind");
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT has SQLite copy the text, so the caller's buffer may go before the step.
    if (sqlite3_bind_text(m_statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

SqliteStatement &SqliteStatement::bindBlob(int index, std::string_view bytes)
{
    if (sqlite3_bind_blob(m_statement, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

bool SqliteStatement::step()
{
    switch (sqlite3_step(m_statement)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default: {
        // Leave the statement reusable: a failed step must not poison the next call.
        SqliteError error(std::string("step: ") + sqlite3_errmsg(m_db));
        // The message is copied first, as later calls on the connection may replace it.
        reset();
        throw error;
    }
    }
}

void SqliteStatement::run()
{
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset()
{
    // The result only repeats an error that step has already thrown. Bindings survive
    // sqlite3_reset, so they are cleared separately, and parameters left unbound next time are
    // NULL.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

std::int64_t SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

std::string SqliteStatement::text(int column) const
{
    // Fetch the text before its length: the fetch may convert the value and change its size. The
    // copy is needed because the pointer dies with the next step or reset; NULL comes back as an
    // empty string.
    const auto *data = sqlite3_column_text(m_statement, column);
    return data ? std::string(reinterpret_cast<const char *>(data),
                              size_t(sqlite3_column_bytes(m_statement, column)))
                : std::string();
}

std::string SqliteStatement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return data ? std::string(data, size_t(sqlite3_column_bytes(m_statement, column)))
                : std::string();
}

SqliteConnection::SqliteConnection(const std::filesystem::path &file, const char *setupSql)
{
    leaveAllocationsUncounted();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        // A failed open usually still yields a handle that must be closed, after its message is
        // copied.
        sqlite3_close(m_db);
        throw SqliteError("open " + file.string() + ": " + message);
    }
    // Set before the set-up SQL, so that it too waits up to five seconds for another connection's
    // lock.
    sqlite3_busy_timeout(m_db, 5000);
    if (setupSql) {
        try {
            exec(setupSql);
        } catch (...) {
            // The destructor does not run when the constructor throws.
            sqlite3_close_v2(m_db);
            throw;
        }
    }
}

SqliteConnection::~SqliteConnection()
{
    // Finalized first, since SQLite keeps a connection open until its last statement is gone.
    m_begin.reset();
    m_commit.reset();
    m_rollback.reset();
    sqlite3_close_v2(m_db);
}

void SqliteConnection::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw SqliteError(message);
    }
}

int SqliteConnection::changes() const
{
    return sqlite3_changes(m_db);
}

std::int64_t SqliteConnection::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

bool SqliteConnection::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

SqliteStatement &SqliteConnection::transactionStatement(std::unique_ptr<SqliteStatement> &statement,
                                                        const char *sql)
{
    if (!statement) statement = std::make_unique<SqliteStatement>(m_db, sql);
    return *statement;
}

SqliteTransaction::SqliteTransaction(SqliteConnection &connection) : m_connection(connection)
{
    // IMMEDIATE takes the write lock here, so waiting for another writer happens before any work
    // is done.
    m_connection.transactionStatement(m_connection.m_begin, "BEGIN IMMEDIATE").run();
}

SqliteTransaction::~SqliteTransaction()
{
    // SQLite undoes a transaction itself after some errors, and a ROLLBACK would then fail.
    if (m_done || !m_connection.inTransaction()) return;
    try {
        m_connection.transactionStatement(m_connection.m_rollback, "ROLLBACK").run();
    } catch (const SqliteError &) {
        // Nothing to be done: the connection gives the transaction up when it closes.
    }
}

void SqliteTransaction::commit()
{
    m_connection.transactionStatement(m_connection.m_commit, "COMMIT").run();
    // Reached only if COMMIT succeeded; otherwise the destructor still rolls back.
    m_done = true;
}

} // namespace relay
