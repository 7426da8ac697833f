#include "singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace platform {

namespace {

// The user's own runtime folder (mode 0700), else the temporary folder. A
// runtime folder that is named but missing is made here, as Qt makes it once
// the window starts: otherwise a launcher started before that would look in
// the temporary folder and one started after it in the runtime folder.
std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return "/tmp";
    struct stat st {};
    if (::stat(runtime, &st) != 0)
        ::mkdir(runtime, 0700);
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return runtime;
    return "/tmp";
}

std::optional<sockaddr_un> SocketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

int OpenSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

} // namespace

struct SingleInstance::Impl {
    std::string socketPath;
    int lockFd = -1;
    int listenFd = -1;
    bool first = true;
};

SingleInstance::SingleInstance(const std::string& key) : m_impl(std::make_unique<Impl>()) {
    const std::string base =
        RuntimeFolder() + "/" + InstanceName(key) + "-" + std::to_string(::getuid());
    m_impl->socketPath = base + ".sock";
    // The lock decides who is first; the kernel drops it when the process
    // ends, however it ends.
    m_impl->lockFd =
        ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_impl->lockFd < 0)
        return; // nothing to coordinate with: start as the first
    if (::flock(m_impl->lockFd, LOCK_EX | LOCK_NB) != 0) {
        m_impl->first = (errno != EWOULDBLOCK);
        return;
    }
    // A socket left by a first start that was killed is stale: the lock is ours.
    ::unlink(m_impl->socketPath.c_str());
    const auto address = SocketAddress(m_impl->socketPath);
    if (!address)
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    m_impl->listenFd = fd;
}

SingleInstance::~SingleInstance() {
    if (m_impl->listenFd >= 0) {
        ::close(m_impl->listenFd);
        ::unlink(m_impl->socketPath.c_str());
    }
    if (m_impl->lockFd >= 0)
        ::close(m_impl->lockFd); // releases the lock
}

bool SingleInstance::IsFirst() const {
    return m_impl->first;
}

bool SingleInstance::AskFirstToRaise() {
    const auto address = SocketAddress(m_impl->socketPath);
    if (!address)
        return false;
    // The first may hold the lock a moment before it listens.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = OpenSocket();
        if (fd < 0)
            return false;
        int rc;
        do {
            rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            const char request = 'R';
            ssize_t sent;
            do {
                sent = ::send(fd, &request, 1, MSG_NOSIGNAL);
            } while (sent < 0 && errno == EINTR);
            ::close(fd);
            return sent == 1;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool SingleInstance::TakeRaiseRequest() {
    if (m_impl->listenFd < 0)
        return false;
    bool asked = false;
    for (;;) {
        const int fd = ::accept4(m_impl->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            break; // EAGAIN: no more requests
        }
        asked = true;
        ::close(fd);
    }
    return asked;
}

} // namespace platform
