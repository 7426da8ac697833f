#include "hostdb.h"

namespace hostdb {

// The stores that keep their lists in databases (Lutris) exist on Linux only.
std::optional<std::vector<Row>> Query(const std::string&, const std::string&, std::string* why) {
    if (why)
        *why = "no store keeps a database on Windows";
    return std::nullopt;
}

} // namespace hostdb
