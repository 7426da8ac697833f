#pragma once

// Databases other programs keep, read by host path: Lutris lists its games
// in an SQLite database. They are opened read-only and never changed.

#include <optional>
#include <string>
#include <vector>

namespace hostdb {

using Row = std::vector<std::string>; // each column as text, NULL as empty

// The rows the query gives. Nothing, with the reason in *why, when the
// database cannot be opened or read or the query fails; a database its owner
// is writing is waited for a moment only. On Windows, where no store keeps
// one, always nothing.
std::optional<std::vector<Row>> Query(const std::string& path, const std::string& query,
                                      std::string* why);

} // namespace hostdb
