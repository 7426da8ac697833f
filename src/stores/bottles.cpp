#include "storeformats.h"

#include "config/textutil.h"
#include "system/hostfs.h"

// Bottles (bottlesdevs/Bottles): bottles/<name>/bottle.yml (Name, Runner,
// Path, Custom_Path, Environment_Variables); the bottle's folder is its
// prefix. A bottle made on a custom path lives in that path; Bottles' own
// folder then keeps only bottles/<name>/placeholder.yml, whose Path names it
// (bottles/backend/managers/manager.py, create_bottle). data.yml may name
// another folder for all new bottles.

namespace stores {

namespace {

// Bottles' own folder of bottles, and the folder where new bottles go when
// the player chose one in Bottles' settings (custom_bottles_path in
// data.yml: bottles/backend/managers/data.py, bottles/backend/globals.py).
// Bottles then lists that folder only; the bottles made before stay in the
// old one and are searched too.
std::vector<std::string> BottleFolders(Finder& finder, const std::string& place) {
    std::vector<std::string> folders{place + "/bottles"};
    const std::string data = place + "/data.yml";
    if (!hostfs::IsFile(data))
        return folders;
    const auto yaml = ReadYaml(finder, data);
    const std::string custom =
        yaml ? WithoutTrailingSlash(ExpandHome(YamlText(*yaml, "custom_bottles_path")))
             : std::string();
    if (custom.empty() || hostfs::Canonical(custom) == hostfs::Canonical(folders.front()))
        return folders;
    if (custom[0] != '/' || !hostfs::IsFolder(custom))
        finder.Note("Skipped the bottles of " + data + ": their folder " + custom +
                    " is not there");
    else
        folders.push_back(custom);
    return folders;
}

} // namespace

void FindBottles(Finder& finder) {
    const std::pair<std::string, bool> places[] = {
        {XdgFolder("XDG_DATA_HOME", ".local/share") + "/bottles", false},
        {hostfs::HomeFolder() + "/.var/app/com.usebottles.bottles/data/bottles", true},
    };
    for (const auto& [place, flatpak] : places) {
        for (const std::string& bottles : BottleFolders(finder, place))
            for (const std::string& name : hostfs::FolderNames(bottles)) {
                std::string prefix = bottles + "/" + name;
                std::string file = prefix + "/bottle.yml";
                if (!hostfs::IsFile(file)) {
                    const std::string placeholder = prefix + "/placeholder.yml";
                    if (!hostfs::IsFile(placeholder))
                        continue;
                    const auto yaml = ReadYaml(finder, placeholder);
                    if (!yaml)
                        continue;
                    const std::string path = YamlText(*yaml, "Path");
                    if (path.empty()) {
                        finder.Note("Skipped " + placeholder + ": it names no bottle");
                        continue;
                    }
                    prefix = WithoutTrailingSlash(ExpandHome(path));
                    file = prefix + "/bottle.yml";
                    if (!hostfs::IsFile(file)) {
                        // A disk that is not mounted, or a bottle moved by hand.
                        finder.Note("Skipped " + placeholder + ": the bottle " + file +
                                    " is not there");
                        continue;
                    }
                }
                const auto yaml = ReadYaml(finder, file);
                if (!yaml)
                    continue;
                // A custom path holds the bottle elsewhere (Bottles writes true or the folder).
                const std::string custom = YamlText(*yaml, "Custom_Path");
                if (!custom.empty() && !SameText(custom, "false") &&
                    !YamlText(*yaml, "Path").empty())
                    prefix = WithoutTrailingSlash(ExpandHome(YamlText(*yaml, "Path")));
                const std::string runner = YamlText(*yaml, "Runner");
                // A 64-bit bottle runs the runner's wine64 where it has one
                // (bottles/backend/wine/winecommand.py, _get_runner_info).
                std::string wine = place + "/runners/" + runner + "/bin/wine";
                if (YamlText(*yaml, "Arch") == "win64" && hostfs::IsFile(wine + "64"))
                    wine += "64";
                std::string title = YamlText(*yaml, "Name");
                TInstallation installation;
                installation.Prefix = prefix;
                if (!runner.empty() && runner.find('/') == std::string::npos &&
                    hostfs::IsFile(wine)) {
                    installation.RunnerKind = TRunnerKind::Wine;
                    installation.Runner = wine;
                }
                installation.Label = std::string(flatpak ? "Bottles (Flatpak), " : "Bottles, ") +
                                     (title.empty() ? name : title) +
                                     (runner.empty() ? std::string() : ", " + runner);
                installation.Environment = YamlPairs(YamlChild(*yaml, "Environment_Variables"));
                for (const std::string& folder : GameFoldersInPrefix(prefix))
                    finder.AddFolder(installation, folder);
            }
    }
}

} // namespace stores
