#include "fileio.h"

// The parts of the optimizer's link handling that are the same on every
// system.

#include <utility>

namespace platform {

bool IsTemporaryLinkName(std::string_view name) {
    constexpr std::string_view kPrefix = ".veltrane-", kSuffix = ".tmp";
    constexpr std::size_t kRandom = 10;
    if (name.size() != kPrefix.size() + kRandom + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix))
        return false;
    for (char c : name.substr(kPrefix.size(), kRandom))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

namespace testing {

namespace {
std::function<void(const std::string&)>& Hook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}
} // namespace

void SetBeforeLinkSwapHook(std::function<void(const std::string& duplicate)> hook) {
    Hook() = std::move(hook);
}

void RunBeforeLinkSwapHook(const std::string& duplicate) {
    if (Hook())
        Hook()(duplicate);
}

} // namespace testing

} // namespace platform
