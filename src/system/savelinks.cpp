#include "fileio.h"

// The parts of the optimizer's link handling that are the same on every
// system.

#include <atomic>
#include <chrono>
#include <random>
#include <utility>

namespace platform {

namespace {

constexpr std::string_view kPrefix = ".veltrane-", kSuffix = ".tmp";
constexpr std::size_t kRandom = 10;
// Room left for the save's name within the 255 bytes a name may have.
constexpr std::size_t kLongestSaveName = 255 - kPrefix.size() - kRandom - 1 - kSuffix.size();

bool EndsAsSave(std::string_view name) {
    const std::size_t dot = name.find_last_of('.');
    return dot != std::string_view::npos && name.substr(dot) == ".dxs" &&
           name.find_first_of("/\\:") == std::string_view::npos;
}

} // namespace

bool IsTemporaryLinkName(std::string_view name) {
    if (name.size() < kPrefix.size() + kRandom + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix))
        return false;
    for (char c : name.substr(kPrefix.size(), kRandom))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    const std::string_view rest =
        name.substr(kPrefix.size() + kRandom, name.size() - kPrefix.size() - kRandom - kSuffix.size());
    return rest.empty() || (rest.size() > 1 && rest[0] == '.' && EndsAsSave(rest.substr(1)));
}

std::string SaveNameOfTemporary(std::string_view name) {
    if (!IsTemporaryLinkName(name) || name.size() == kPrefix.size() + kRandom + kSuffix.size())
        return {};
    return std::string(name.substr(kPrefix.size() + kRandom + 1,
                                   name.size() - kPrefix.size() - kRandom - 1 - kSuffix.size()));
}

std::string MakeTemporaryLinkName(std::string_view saveName) {
    static std::atomic<unsigned long long> counter{0};
    thread_local std::mt19937_64 random([] {
        std::random_device device;
        return (static_cast<unsigned long long>(device()) << 32) ^ device() ^
               static_cast<unsigned long long>(
                   std::chrono::steady_clock::now().time_since_epoch().count());
    }());
    unsigned long long mix = random() ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    std::string name(kPrefix);
    for (std::size_t i = 0; i < kRandom; ++i, mix /= 36)
        name += "0123456789abcdefghijklmnopqrstuvwxyz"[mix % 36];
    if (!saveName.empty() && saveName.size() <= kLongestSaveName && EndsAsSave(saveName)) {
        name += '.';
        name += saveName;
    }
    return name.append(kSuffix);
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
