/*
 * Answers registry queries by opening the key read-only for the length of one call, so nothing is
 * shared between calls. Both readers convert UTF-8 names to wide text, go through Key for the
 * handle, and convert results back to UTF-8. Failure to open gives an empty answer, with no error
 * reported.
 */
#include "registry.h"

#include "win32_util.h"

// Windows: the wide registry calls, in the view asked for.

namespace registry {

namespace {

// An open key, closed when it goes away.
class Key {
public:
    Key(TRoot root, const std::string& path, TView view) {
        const auto wide = win32::Wide(path);
        // A path that doesn't convert leaves m_key null, just as a failed open does, so callers
        // need only one test.
        if (!wide)
            return;
        const REGSAM access =
            KEY_READ | (view == TView::Bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
        HKEY top = root == TRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        if (RegOpenKeyExW(top, wide->c_str(), 0, access, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    // A copy would close the same handle twice.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (m_key)
            RegCloseKey(m_key);
    }

    HKEY get() const { return m_key; }
    explicit operator bool() const { return m_key != nullptr; }

private:
    HKEY m_key = nullptr;
};

} // namespace

std::optional<std::string> ReadText(TRoot root, const std::string& key, const std::string& value,
                                    TView view) {
    const Key open(root, key, view);
    const auto name = win32::Wide(value);
    if (!open || !name)
        return std::nullopt;
    // REG_EXPAND_SZ values come expanded, as REG_SZ. The value may grow
    // between the two calls: ask again while the room is too small.
    std::wstring text(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        const LSTATUS status = RegGetValueW(open.get(), nullptr, name->c_str(), RRF_RT_REG_SZ,
                                            nullptr, text.data(), &bytes);
        if (status == ERROR_MORE_DATA) {
            // On this status bytes holds the size needed: 600 bytes gives room for 301 characters,
            // one spare.
            text.assign(bytes / sizeof(wchar_t) + 1, L'\0');
            continue;
        }
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        // The byte count includes the terminator: "C:\Games" comes back as 18 bytes, 9 characters,
        // and the loop trims it to 8.
        text.resize(bytes / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0')
            text.pop_back();
        return win32::Utf8(text);
    }
    return std::nullopt;
}

std::vector<std::string> SubkeyNames(TRoot root, const std::string& key, TView view) {
    std::vector<std::string> names;
    const Key open(root, key, view);
    if (!open)
        return names;
    // A key's name has at most 255 characters.
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        // Reset on each turn, because the call overwrites it with the name's length without the
        // terminator.
        DWORD length = static_cast<DWORD>(std::size(name));
        const LSTATUS status =
            RegEnumKeyExW(open.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status == ERROR_SUCCESS)
            names.push_back(win32::Utf8(std::wstring_view(name, length)));
        else if (status != ERROR_MORE_DATA)
            break;
    }
    return names;
}

} // namespace registry
