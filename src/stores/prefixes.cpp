#include "finder.h"

#include "config/textutil.h"
#include "system/hostfs.h"

#include <algorithm>
#include <set>

// Plain prefixes: $WINEPREFIX, ~/.wine and the prefixes below ~/Games (where
// Heroic and Lutris make theirs), searched in the usual folders.

namespace stores {

void FindPlainPrefixes(Finder& finder) {
    std::vector<std::string> prefixes;
    if (const std::string prefix = hostfs::Env("WINEPREFIX"); !prefix.empty())
        prefixes.push_back(WithoutTrailingSlash(prefix));
    prefixes.push_back(hostfs::HomeFolder() + "/.wine");
    // Where Heroic and Lutris make prefixes by default, for games installed
    // in them by hand (Proton's prefixes keep the Wine prefix in pfx).
    for (const std::string& parent :
         {hostfs::HomeFolder() + "/Games/Heroic/Prefixes", hostfs::HomeFolder() + "/Games"})
        for (const std::string& name : hostfs::FolderNames(parent))
            for (const std::string& prefix : {parent + "/" + name, parent + "/" + name + "/pfx"})
                if (hostfs::IsFolder(prefix + "/drive_c"))
                    prefixes.push_back(prefix);
    for (const std::string& prefix : prefixes) {
        TInstallation installation;
        installation.Prefix = prefix;
        installation.Label = "Wine prefix " + ShortPath(prefix);
        for (const std::string& folder : GameFoldersInPrefix(prefix))
            finder.AddFolder(installation, folder);
    }
}

} // namespace stores
