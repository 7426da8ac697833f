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

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The Windows locale name Wine makes of a Unix one: language[_TERRITORY]
// [.codeset][@modifier] becomes language[-Script][-TERRITORY], the modifier
// naming the script; "C" and "POSIX" are en-US.
std::string WindowsLocaleName(std::string_view unixName) {
    const std::size_t sep = unixName.find_first_of("_.@");
    if (sep == std::string_view::npos)
        return unixName == "C" || unixName == "POSIX" ? "en-US" : std::string(unixName);
    const std::string_view language = unixName.substr(0, sep);
    std::string_view territory, modifier;
    const bool hasTerritory = unixName[sep] == '_';
    std::size_t at = sep;
    if (hasTerritory) {
        const std::size_t end = unixName.find_first_of(".@", at + 1);
        territory = unixName.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
        at = end;
    }
    if (at != std::string_view::npos && unixName[at] == '.')
        at = unixName.find('@', at);
    if (at != std::string_view::npos)
        modifier = unixName.substr(at + 1);

    struct Script {
        std::string_view modifier, suffix;
    };
    static constexpr Script kScripts[] = {
        {"arabic", "-Arab"}, {"chakma", "-Cakm"}, {"cherokee", "-Cher"}, {"cyrillic", "-Cyrl"},
        {"devanagari", "-Deva"}, {"gurmukhi", "-Guru"}, {"javanese", "-Java"}, {"latin", "-Latn"},
        {"mongolian", "-Mong"}, {"syriac", "-Syrc"}, {"tifinagh", "-Tfng"}, {"tibetan", "-Tibt"},
        {"vai", "-Vaii"}, {"yi", "-Yiii"},
    };
    std::string name(language), extra;
    for (const Script& s : kScripts)
        if (modifier == s.modifier)
            name += s.suffix;
    if (modifier == "saaho")
        name = "ssy";
    else if (modifier == "valencia")
        extra = "-valencia";
    if (hasTerritory)
        name.append("-").append(territory);
    return name + extra;
}

} // namespace

unsigned CodePageOfLocale(std::string_view locale) {
    // The ANSI code page of each Windows locale whose is not 1252, as Wine 8
    // reads its own locale data (nls/locale.nls, made by tools/make_unicode of
    // wine-mirror/wine): the code page of the locale's default language, UTF-8
    // (65001) for those that have no ANSI code page, and 1252 for a locale
    // without a language identifier of its own (such as de-IT) or one Wine does
    // not know, since Wine then falls back to en-US (dlls/ntdll/unix/env.c,
    // init_locale). Listed for every name Wine enumerates and every locale in
    // glibc's list of supported locales.
    struct Group {
        unsigned codePage;
        std::string_view names; // separated by blanks
    };
    static constexpr Group kGroups[] = {
        {874,
         "th th-TH "},
        {932,
         "ja ja-JP ja-JP_radstr "},
        {936,
         "zh zh-CN zh-CN_phoneb zh-CN_stroke zh-Hans zh-SG zh-SG_phoneb zh-SG_stroke "},
        {949,
         "ko ko-KR "},
        {950,
         "zh-Hant zh-HK zh-HK_radstr zh-MO zh-MO_radstr zh-MO_stroke zh-TW zh-TW_pronun "
         "zh-TW_radstr "},
        {1250,
         "bs bs-Latn bs-Latn-BA cs cs-CZ hr hr-BA hr-HR hu hu-HU hu-HU_technl pl pl-PL "
         "ro ro-MD ro-RO sk sk-SK sl sl-SI sq sq-AL sr sr-Latn sr-Latn-BA sr-Latn-ME "
         "sr-Latn-RS tk tk-TM "},
        {1251,
         "az-Cyrl az-Cyrl-AZ ba ba-RU be be-BY bg bg-BG bs-Cyrl bs-Cyrl-BA ky ky-KG mk "
         "mk-MK mn mn-Cyrl mn-MN ru ru-MD ru-RU sah sah-RU sr-Cyrl sr-Cyrl-BA "
         "sr-Cyrl-ME sr-Cyrl-RS tg tg-Cyrl tg-Cyrl-TJ tg-TJ tt tt-RU uk uk-UA uz-Cyrl "
         "uz-Cyrl-UZ "},
        {1253,
         "el el-GR "},
        {1254,
         "az az-Latn az-Latn-AZ tr tr-TR uz uz-Latn uz-Latn-UZ "},
        {1255,
         "he he-IL "},
        {1256,
         "ar ar-AE ar-BH ar-DZ ar-EG ar-IQ ar-JO ar-KW ar-LB ar-LY ar-MA ar-OM ar-QA "
         "ar-SA ar-SY ar-TN ar-YE ckb-IQ fa fa-IR ku ku-Arab ku-Arab-IQ pa-Arab "
         "pa-Arab-PK prs prs-AF sd sd-Arab sd-Arab-PK ug ug-CN ur ur-IN ur-PK "},
        {1257,
         "et et-EE lt lt-LT lv lv-LV "},
        {1258,
         "vi vi-VN "},
        {65001,
         "am am-ET as as-IN bn bn-BD bn-IN bo bo-CN chr chr-Cher chr-Cher-US chr-US dv "
         "dv-MV dz dz-BT en-AE gu gu-IN hi hi-IN hy hy-AM ii ii-CN iu-Cans iu-Cans-CA "
         "ka ka-GE ka-GE_modern kk kk-KZ km km-KH kn kn-IN kok kok-IN ks-Deva "
         "ks-Deva-IN lo lo-LA mi mi-NZ ml ml-IN mn-Mong mn-Mong-CN mn-Mong-MN mni "
         "mni-Beng mni-IN mr mr-IN mt mt-MT my my-MM ne ne-IN ne-NP om om-ET or or-IN "
         "pa pa-Guru pa-IN ps ps-AF sa sa-IN sd-Deva sd-Deva-IN si si-LK so so-SO st "
         "st-ZA syr syr-SY ta ta-IN ta-LK te te-IN ti ti-ER ti-ET ts ts-ZA ve ve-ZA yi "
         "yi-001 "},
    };
    const std::string name = WindowsLocaleName(locale);
    for (const Group& g : kGroups) {
        for (std::size_t at = 0; at < g.names.size();) {
            const std::size_t end = g.names.find(' ', at);
            if (EqualIgnoringAsciiCase(g.names.substr(at, end - at), name))
                return g.codePage;
            at = end + 1;
        }
    }
    return kCodePageWestern;
}

unsigned GameCodePage() {
    // Wine sets the locale of LC_CTYPE alone first; whether the other
    // categories name locales this machine has does not matter. When that
    // locale is not available, the name in LC_ALL still counts, and without
    // one Wine runs in en-US.
    std::string name = LocaleFromEnvironment();
    if (name != "C") {
        if (locale_t probe = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0)))
            ::freelocale(probe);
        else
            name = "C";
    }
    if (name == "C") {
        const char* all = std::getenv("LC_ALL");
        if (!all || !*all)
            return kCodePageWestern;
        name = all;
    }
    return CodePageOfLocale(name);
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
