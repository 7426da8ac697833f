#include "app/commandline.h"

#include <string_view>

namespace {

// Options QApplication reads itself, with and without a value.
constexpr std::string_view kQtOptionsWithValue[] = {"-platform",
                                                    "-platformpluginpath",
                                                    "-platformtheme",
                                                    "-plugin",
                                                    "-display",
                                                    "-style",
                                                    "-stylesheet",
                                                    "-session",
                                                    "-qwindowgeometry",
                                                    "-qwindowtitle",
                                                    "-qwindowicon",
                                                    "-name",
                                                    "-title"};
constexpr std::string_view kQtFlags[] = {"-reverse", "-nograb", "-dograb", "-sync"};

constexpr std::string_view kUsage = "Usage: veltrane [--help | --version]\n"
                                    "Prepares and starts the game Deus Ex and its mods.\n"
                                    "\n"
                                    "  -h, --help     show this help and end\n"
                                    "  -v, --version  show the version and end\n";

} // namespace

std::optional<int> HandleCommandLine(int argc, const char* const argv[], std::ostream& out,
                                     std::ostream& err) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            out << kUsage;
            return 0;
        }
        if (arg == "--version" || arg == "-v") {
            out << "Veltrane " VELTRANE_VERSION "\n";
            return 0;
        }
        bool qt = false;
        for (std::string_view flag : kQtFlags)
            qt = qt || arg == flag;
        for (std::string_view option : kQtOptionsWithValue) {
            if (arg == option && i + 1 < argc) {
                ++i; // its value
                qt = true;
            } else if (arg.size() > option.size() && arg.starts_with(option) &&
                       arg[option.size()] == '=') {
                qt = true;
            }
        }
        if (!qt) {
            err << "veltrane: unknown argument '" << arg << "'\n"
                << "Try 'veltrane --help' for more information.\n";
            return 2;
        }
    }
    return std::nullopt;
}
