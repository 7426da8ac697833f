#pragma once

// JSON (Heroic) and YAML (Lutris, Bottles) as the stores write them.

#include "finder.h"

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

namespace stores {

std::optional<nlohmann::json> ReadJson(Finder& finder, const std::string& path);
// mention: when given, a file whose text does not hold it (letter case
// ignored) is passed over without being parsed.
std::optional<YAML::Node> ReadYaml(Finder& finder, const std::string& path,
                                   std::string_view mention = {});

// A text of a JSON object, or empty.
std::string JsonText(const nlohmann::json& object, const char* key);
// A scalar of a YAML map as text, or empty.
std::string YamlText(const YAML::Node& map, const char* key);
std::vector<std::pair<std::string, std::string>> YamlPairs(const YAML::Node& map);
YAML::Node YamlChild(const YAML::Node& map, const char* key);

} // namespace stores
