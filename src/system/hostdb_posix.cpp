/*
 * Runs one query on an SQLite file opened read-only and copies the result out as text. Query opens
 * the database, prepares the statement and steps it to the end; a failure on the way leaves
 * through the fail lambda and drops the rows read so far. Owning pointers close both SQLite
 * objects on each return path.
 */
#include "hostdb.h"

#include <sqlite3.h>

#include <memory>

namespace hostdb {

namespace {

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// Long enough for the owner to finish a write, short enough that nobody
// notices the wait.
constexpr int kBusyTimeoutMs = 250;

} // namespace

std::optional<std::vector<Row>> Query(const std::string& path, const std::string& query,
                                      std::string* why) {
    sqlite3* opened = nullptr;
    const int status = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
    // Owned before status is checked: a failed open usually still gives a handle, which must be
    // closed and holds the error message.
    const std::unique_ptr<sqlite3, CloseDatabase> db(opened);
    const auto fail = [&](const char* fallback) -> std::optional<std::vector<Row>> {
        if (why)
            *why = db ? sqlite3_errmsg(db.get()) : fallback;
        return std::nullopt;
    };
    if (status != SQLITE_OK)
        return fail("it cannot be opened");
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db.get(), query.c_str(), -1, &prepared, nullptr) != SQLITE_OK)
        return fail("it cannot be read");
    // Declared after db, so it is finalized first; sqlite3_close refuses a database with live
    // statements.
    const std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(prepared);
    std::vector<Row> rows;
    for (;;) {
        const int step = sqlite3_step(statement.get());
        if (step == SQLITE_DONE)
            return rows;
        if (step != SQLITE_ROW)
            return fail("it cannot be read");
        Row row;
        const int columns = sqlite3_column_count(statement.get());
        for (int i = 0; i < columns; ++i) {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), i));
            // Asked after the text, whose conversion can change the byte count. An integer 42
            // gives "42" and 2.
            const int size = sqlite3_column_bytes(statement.get(), i);
            row.emplace_back(text ? std::string(text, static_cast<std::size_t>(size)) : "");
        }
        rows.push_back(std::move(row));
    }
}

} // namespace hostdb
