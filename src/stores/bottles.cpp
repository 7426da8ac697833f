#include "storeformats.h"

#include "config/textutil.h"
#include "system/hostfs.h"

#include <algorithm>
#include <set>

// Bottles: bottles/<name>/bottle.yml (Name, Runner, Path, Custom_Path,
// Environment_Variables); the bottle's folder is its prefix.

namespace stores {

void FindBottles(Finder& finder) {
    const std::string places[] = {
        XdgFolder("XDG_DATA_HOME", ".local/share") + "/bottles",
        hostfs::HomeFolder() + "/.var/app/com.usebottles.bottles/data/bottles",
    };
    for (const std::string& place : places) {
        const std::string bottles = place + "/bottles";
        for (const std::string& name : hostfs::FolderNames(bottles)) {
            const std::string file = bottles + "/" + name + "/bottle.yml";
            if (!hostfs::IsFile(file))
                continue;
            const auto yaml = ReadYaml(finder, file);
            if (!yaml)
                continue;
            std::string prefix = bottles + "/" + name;
            // A custom path holds the bottle elsewhere (Bottles writes true or the folder).
            const std::string custom = YamlText(*yaml, "Custom_Path");
            if (!custom.empty() && !SameText(custom, "false") && !YamlText(*yaml, "Path").empty())
                prefix = WithoutTrailingSlash(ExpandHome(YamlText(*yaml, "Path")));
            const std::string runner = YamlText(*yaml, "Runner");
            const std::string wine = place + "/runners/" + runner + "/bin/wine";
            std::string title = YamlText(*yaml, "Name");
            TInstallation installation;
            installation.Prefix = prefix;
            if (!runner.empty() && runner.find('/') == std::string::npos && hostfs::IsFile(wine)) {
                installation.RunnerKind = TRunnerKind::Wine;
                installation.Runner = wine;
            }
            installation.Label = "Bottles, " + (title.empty() ? name : title) +
                                 (runner.empty() ? std::string() : ", " + runner);
            installation.Environment = YamlPairs(YamlChild(*yaml, "Environment_Variables"));
            for (const std::string& folder : GameFoldersInPrefix(prefix))
                finder.AddFolder(installation, folder);
        }
    }
}

} // namespace stores
