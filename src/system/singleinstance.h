#pragma once

// One launcher per settings folder. A second start finds the first by a name
// made from the settings folder, asks it to raise its window and ends, so two
// launchers never write the same files. Each operating system has its own
// file (singleinstance_posix.cpp: a lock file and a local socket in the
// user's runtime folder; singleinstance_win32.cpp: a named mutex and event).

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class SingleInstance {
public:
    // Claims the instance for key (the settings folder). Never throws: when
    // the instance cannot be checked at all, this process counts as the
    // first, so that the launcher still starts.
    explicit SingleInstance(const std::string& key);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // No other process holds the instance for this key.
    bool IsFirst() const;

    // From a second start: asks the first to raise its window, waiting a
    // moment for it to be ready. False when it could not be reached.
    bool AskFirstToRaise();

    // In the first: true when raising was asked for since the last call.
    // Never blocks, so a timer of the window can poll it.
    bool TakeRaiseRequest();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The name both starts derive from key: "veltrane-" and a hash of key in hex.
inline std::string InstanceName(const std::string& key) {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = "veltrane-";
    for (int shift = 60; shift >= 0; shift -= 4)
        name += digits[(hash >> shift) & 0xF];
    return name;
}

} // namespace platform
