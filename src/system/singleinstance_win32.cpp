#include "singleinstance.h"

#include <windows.h>

namespace platform {

struct SingleInstance::Impl {
    HANDLE mutex = nullptr;
    HANDLE raise = nullptr;
    bool first = true;
};

namespace {

std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

} // namespace

SingleInstance::SingleInstance(const std::string& key) : m_impl(std::make_unique<Impl>()) {
    // Names in the session's own namespace: one launcher per user session.
    const std::wstring name = L"Local\\" + Wide(InstanceName(key));
    m_impl->mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    m_impl->first = !(m_impl->mutex && ::GetLastError() == ERROR_ALREADY_EXISTS);
    // Auto-reset: each request is taken once.
    m_impl->raise = ::CreateEventW(nullptr, FALSE, FALSE, (name + L"-raise").c_str());
}

SingleInstance::~SingleInstance() {
    if (m_impl->raise)
        ::CloseHandle(m_impl->raise);
    if (m_impl->mutex)
        ::CloseHandle(m_impl->mutex);
}

bool SingleInstance::IsFirst() const {
    return m_impl->first;
}

bool SingleInstance::AskFirstToRaise() {
    return m_impl->raise && ::SetEvent(m_impl->raise);
}

bool SingleInstance::TakeRaiseRequest() {
    return m_impl->raise && ::WaitForSingleObject(m_impl->raise, 0) == WAIT_OBJECT_0;
}

} // namespace platform
