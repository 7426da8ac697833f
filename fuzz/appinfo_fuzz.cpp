// Feeds arbitrary bytes to the reader of Steam's app catalogue
// (appcache/appinfo.vdf). It must come back: with a tool's app id, with
// nothing, or with nothing and a reason.

#include "stores/appinfo.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"proton_9", "proton_9_beta", ""}) {
        std::string error;
        const auto appId = stores::ToolAppIdFromAppInfo(text, name, &error);
        Check(!appId || (!appId->empty() && error.empty()));
    }
    return 0;
}
