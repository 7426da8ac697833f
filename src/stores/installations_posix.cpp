/*
 * Runs the store readers on one shared finder; on a duplicate prefix and folder, the earlier
 * store's entry stays.
 */
#include "installations.h"

#include "finder.h"

std::vector<TInstallation> FindInstallations(std::vector<std::string>* log) {
    stores::Finder finder(log);
    stores::FindSteam(finder, stores::SteamRoots());
    stores::FindHeroic(finder);
    stores::FindLutris(finder);
    stores::FindBottles(finder);
    stores::FindPlainPrefixes(finder);
    return finder.Result();
}
