#include "app/commandline.h"

#include "stores/storesetup.h"
#include "system/process.h"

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

constexpr std::string_view kUsage =
    "Usage: veltrane [--help | --version]\n"
    "       veltrane --setup-store [steam|heroic|lutris [--remove]]\n"
    "       veltrane -- COMMAND...\n"
    "Prepares and starts the game Deus Ex and its mods.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "  -v, --version  show the version and end\n"
    "  --setup-store  show whether each store starts the game through Veltrane;\n"
    "                 with a store's name, make it do so (with --remove, undo it)\n"
    "  -- COMMAND...  wrapper mode: COMMAND is the store's command that starts the\n"
    "                 game; the window opens on that game, and \"Run!\" runs COMMAND\n"
    "                 with the chosen game or mod. Veltrane ends with its exit code.\n"
    "\n"
    "Wrapper mode, set once in the store (replace veltrane by its full path when\n"
    "it is not on the PATH):\n"
    "  Steam on Linux: the game's Properties, Launch Options:\n"
    "      veltrane -- %command%\n"
    "  Steam on Windows: the game's Properties, Launch Options:\n"
    "      \"C:\\Program Files\\Veltrane\\veltrane.exe\" -- %command%\n"
    "  Heroic: the game's Settings, tab Advanced, \"Wrapper command:\", a new row:\n"
    "      Wrapper: veltrane    Arguments: --\n"
    "  Lutris: the game's Configure, tab System options (switch on Advanced at\n"
    "  the top), Game execution, Command prefix:\n"
    "      veltrane --\n";

} // namespace

std::optional<int> HandleCommandLine(int argc, const char* const argv[], std::ostream& out,
                                     std::ostream& err) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break; // the store's command: wrapper mode
        if (arg == "--help" || arg == "-h") {
            out << kUsage;
            return 0;
        }
        if (arg == "--version" || arg == "-v") {
            out << "Veltrane " VELTRANE_VERSION "\n";
            return 0;
        }
        if (arg == "--setup-store") {
            std::vector<std::string> args;
            for (int j = i; j < argc && std::string_view(argv[j]) != "--"; ++j)
                args.emplace_back(argv[j]);
            return stores::RunStoreSetupCommand(args, ThisProgramPath(), out, err);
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

std::optional<std::vector<std::string>> WrappedCommand(int argc, const char* const argv[]) {
    const int before = ArgumentsBeforeCommand(argc, argv);
    if (before == argc)
        return std::nullopt;
    return std::vector<std::string>(argv + before + 1, argv + argc);
}

int ArgumentsBeforeCommand(int argc, const char* const argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--")
            return i;
    return argc;
}
