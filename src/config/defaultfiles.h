#pragma once

// The default launcher files carried by the program, byte for byte.

#include <optional>
#include <string>
#include <string_view>

// The data resource of that name ("LOADER1", "MODS1", "RENDERERS1"), or
// nothing for an unknown name.
std::optional<std::string_view> FindDefaultResource(std::string_view name);
