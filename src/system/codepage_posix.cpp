#include "codepage.h"

#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

// Linux: conversions by glibc's iconv, the code page as Wine derives it.

namespace platform {
namespace {

std::string IconvName(unsigned codePage) {
    return codePage == kCodePageUtf8 ? std::string("UTF-8") : "CP" + std::to_string(codePage);
}

// An iconv conversion descriptor, opened once per thread and pair of code
// pages: opening one costs far more than most conversions.
class Converter {
public:
    Converter(unsigned to, unsigned from) : m_cd(Descriptor(to, from)) {
        if (*this)
            ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // the initial state
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    explicit operator bool() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts from the front of in as far as it goes; returns 0 or the errno
    // that stopped it with in left at the offending bytes.
    int Convert(std::string_view& in, std::string& out) {
        char buffer[4096];
        for (;;) {
            char* src = const_cast<char*>(in.data());
            std::size_t srcLeft = in.size();
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            const std::size_t r = ::iconv(m_cd, in.empty() ? nullptr : &src,
                                          in.empty() ? nullptr : &srcLeft, &dst, &dstLeft);
            const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
            out.append(buffer, sizeof buffer - dstLeft);
            if (!in.empty())
                in.remove_prefix(in.size() - srcLeft);
            if (err != E2BIG)
                return in.empty() && err == 0 ? Flush(out) : err;
        }
    }

private:
    static iconv_t Descriptor(unsigned to, unsigned from) {
        struct Cache {
            std::map<std::pair<unsigned, unsigned>, iconv_t> open;
            ~Cache() {
                for (const auto& entry : open)
                    if (entry.second != reinterpret_cast<iconv_t>(-1))
                        ::iconv_close(entry.second);
            }
        };
        thread_local Cache cache;
        auto [it, added] = cache.open.try_emplace({to, from}, reinterpret_cast<iconv_t>(-1));
        if (added)
            it->second = ::iconv_open(IconvName(to).c_str(), IconvName(from).c_str());
        return it->second;
    }

    // Some converters (CP1258) hold back a character until they know the next.
    int Flush(std::string& out) {
        char buffer[64];
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t r = ::iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
        return r == static_cast<std::size_t>(-1) ? errno : 0;
    }

    iconv_t m_cd;
};

void AppendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Which bytes of a code page begin a two-byte character: those that iconv
// finds incomplete on their own.
const std::array<bool, 256>& LeadBytes(unsigned codePage) {
    static std::mutex mutex;
    static std::map<unsigned, std::array<bool, 256>> tables;
    const std::lock_guard<std::mutex> lock(mutex);
    auto [it, added] = tables.try_emplace(codePage);
    if (added) {
        it->second.fill(false);
        for (unsigned b = 0x80; b < 0x100; ++b) {
            Converter cv(kCodePageUtf8, codePage);
            if (!cv)
                break;
            const char byte = static_cast<char>(b);
            std::string_view in(&byte, 1);
            std::string out;
            it->second[b] = cv.Convert(in, out) == EINVAL;
        }
    }
    return it->second;
}

// The environment variable that decides the locale of a category, as
// setlocale reads them: the first of LC_ALL, LC_CTYPE, LANG that is set and
// not empty.
std::string LocaleFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* v = std::getenv(name); v && *v)
            return v;
    return "C";
}

} // namespace

unsigned CodePageOfLocale(std::string_view locale) {
    // language[_TERRITORY][.codeset][@modifier]
    const std::size_t at = locale.find('@');
    const std::string_view modifier =
        at == std::string_view::npos ? std::string_view() : locale.substr(at + 1);
    const std::string_view name = locale.substr(0, std::min(locale.find('.'), at));
    const std::size_t underscore = name.find('_');
    const std::string_view language = name.substr(0, underscore);
    const std::string_view territory =
        underscore == std::string_view::npos ? std::string_view() : name.substr(underscore + 1);

    struct Entry {
        std::string_view language;
        unsigned codePage;
    };
    // The default ANSI code page of each language's Windows locale.
    static constexpr Entry kTable[] = {
        {"cs", 1250}, {"hu", 1250}, {"pl", 1250}, {"ro", 1250}, {"sk", 1250}, {"sl", 1250},
        {"hr", 1250}, {"sq", 1250}, {"bs", 1250}, {"ru", 1251}, {"uk", 1251}, {"be", 1251},
        {"bg", 1251}, {"mk", 1251}, {"sr", 1251}, {"kk", 1251}, {"ky", 1251}, {"tt", 1251},
        {"mn", 1251}, {"ba", 1251}, {"tg", 1251}, {"el", 1253}, {"tr", 1254}, {"az", 1254},
        {"uz", 1254}, {"he", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256}, {"et", 1257},
        {"lv", 1257}, {"lt", 1257}, {"vi", 1258}, {"th", 874},  {"ja", 932},  {"ko", 949},
    };
    if (language == "zh")
        return territory == "TW" || territory == "HK" || territory == "MO" ? 950 : 936;
    if (language == "sr" && modifier == "latin")
        return 1250;
    for (const Entry& e : kTable)
        if (e.language == language)
            return e.codePage;
    return kCodePageWestern;
}

unsigned GameCodePage() {
    // Wine starts with setlocale(LC_ALL, ""): when any category names a
    // locale this machine lacks, that fails and Wine runs in the C locale.
    if (locale_t probe = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0))) {
        ::freelocale(probe);
        return CodePageOfLocale(LocaleFromEnvironment());
    }
    return kCodePageWestern;
}

std::optional<std::string> Utf8ToCodePage(std::string_view utf8, unsigned codePage,
                                          std::string* unmappable) {
    if (IsBrokenUtf8(utf8, unmappable))
        return std::nullopt;
    if (codePage == kCodePageUtf8)
        return std::string(utf8);
    Converter cv(codePage, kCodePageUtf8);
    if (!cv)
        return std::nullopt;
    std::string out;
    while (int err = cv.Convert(utf8, out)) {
        if (err != EILSEQ || utf8.empty())
            return std::nullopt;
        const std::size_t length = Utf8SequenceLength(utf8.front());
        // The control characters U+0080 to U+009F stand for the bytes a code
        // page leaves undefined, as CodePageToUtf8 reads them.
        if (length == 2) {
            const unsigned c = (static_cast<unsigned char>(utf8[0]) & 0x1F) << 6 |
                               (static_cast<unsigned char>(utf8[1]) & 0x3F);
            const char byte = static_cast<char>(c);
            if (c >= 0x80 && c < 0xA0 &&
                CodePageToUtf8(std::string_view(&byte, 1), codePage) ==
                    std::string_view(utf8.data(), 2)) {
                out += byte;
                utf8.remove_prefix(2);
                continue;
            }
        }
        if (unmappable)
            *unmappable = std::string(utf8.substr(0, length));
        return std::nullopt;
    }
    return out;
}

std::string CodePageToUtf8(std::string_view text, unsigned codePage) {
    if (codePage == kCodePageUtf8)
        return std::string(text);
    Converter cv(kCodePageUtf8, codePage);
    std::string out;
    if (!cv) {
        for (char c : text)
            AppendUtf8(out, static_cast<unsigned char>(c));
        return out;
    }
    while (cv.Convert(text, out) != 0 && !text.empty()) {
        AppendUtf8(out, static_cast<unsigned char>(text.front()));
        text.remove_prefix(1);
    }
    return out;
}

std::size_t CutInCodePage(std::string_view text, std::size_t max, unsigned codePage) {
    if (text.size() <= max)
        return text.size();
    const std::array<bool, 256>* lead = codePage == kCodePageUtf8 ? nullptr : &LeadBytes(codePage);
    std::size_t n = 0;
    while (n < max) {
        const std::size_t step = lead ? ((*lead)[static_cast<unsigned char>(text[n])] ? 2 : 1)
                                      : Utf8SequenceLength(text[n]);
        if (n + step > max)
            break;
        n += step;
    }
    return n;
}

} // namespace platform
