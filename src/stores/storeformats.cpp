/*
 * Loads store configuration through a Finder and picks single values out of the parsed JSON or
 * YAML. Text that does not parse ends as nullopt plus a note on the Finder, and a missing or
 * wrongly typed value ends as an empty result, so callers can chain lookups without testing each
 * step.
 */
#include "storeformats.h"

#include "config/textutil.h"

#include <algorithm>

namespace stores {

std::optional<nlohmann::json> ReadJson(Finder& finder, const std::string& path) {
    const auto text = finder.ReadConfig(path);
    if (!text)
        return std::nullopt;
    // The last argument turns exceptions off, so bad text gives a discarded value. A valid file
    // whose top level is an array is refused too.
    nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        finder.Note("Skipped " + path + ": not valid JSON");
        return std::nullopt;
    }
    return json;
}

std::optional<YAML::Node> ReadYaml(Finder& finder, const std::string& path,
                                   std::string_view mention) {
    const auto text = finder.ReadConfig(path);
    if (!text)
        return std::nullopt;
    if (!mention.empty()) {
        // Only the text is folded, so mention must be given in lowercase. The parser below gets
        // the unfolded text, which keeps the letter case of values.
        std::string folded(*text);
        std::transform(folded.begin(), folded.end(), folded.begin(), LowerAscii);
        if (folded.find(mention) == std::string::npos)
            return std::nullopt;
    }
    try {
        YAML::Node node = YAML::Load(*text);
        if (node.IsMap())
            return node;
    } catch (const std::exception&) {
    }
    finder.Note("Skipped " + path + ": not valid YAML");
    return std::nullopt;
}

std::string JsonText(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string YamlText(const YAML::Node& map, const char* key) {
    try {
        if (map.IsMap()) {
            // A missing key gives an invalid node, and asking for its type throws; the catch below
            // turns that into empty text.
            const YAML::Node value = map[key];
            if (value.IsScalar())
                return value.Scalar();
        }
    } catch (const std::exception&) {
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> YamlPairs(const YAML::Node& map) {
    std::vector<std::pair<std::string, std::string>> pairs;
    try {
        if (!map.IsMap())
            return pairs;
        for (const auto& entry : map)
            if (entry.first.IsScalar() && entry.second.IsScalar() && !entry.first.Scalar().empty())
                pairs.emplace_back(entry.first.Scalar(), entry.second.Scalar());
    } catch (const std::exception&) {
    }
    return pairs;
}

// The lookup on a const node does not add a missing key to the map.
YAML::Node YamlChild(const YAML::Node& map, const char* key) {
    try {
        if (map.IsMap())
            return map[key];
    } catch (const std::exception&) {
    }
    return YAML::Node();
}

} // namespace stores
