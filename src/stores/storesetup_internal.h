#pragma once

// What the set-up of each store shares: reading and writing the store's
// file by host path, and the record of what we changed, kept in
// StoreSetup.vdf in the settings folder by file.

#include "storesetup.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stores::setup {

// What a file held before we changed it and what we wrote: the launch
// options for Steam, the whole file for Heroic and Lutris.
struct Record {
    std::optional<std::string> before;
    std::string written;
};
using Records = std::vector<std::pair<std::string, Record>>;

Records ReadState();
bool WriteState(const Records& records, std::string& error);
Records::iterator FindRecord(Records& records, const std::string& file);

std::optional<std::string> ReadFile(const std::string& host, std::string& error);
bool WriteFile(const std::string& host, const std::string& text, std::string& error);

inline TStoreSetupResult Failed(std::string error, bool running = false) {
    return {false, running, std::move(error)};
}

// The program's file name begins with "veltrane" (any letter case).
bool IsOurProgram(const std::string& program);

// A store's file whose whole text we change: read, then set up or taken out.
class TextSetup {
public:
    virtual ~TextSetup() = default;
    // False with a sentence when the text cannot be edited here.
    virtual bool Read(const std::string& text, std::string& error) = 0;
    virtual bool SetUp() const = 0;
    virtual std::string WithUs(const std::string& program) const = 0;
    // Our part taken out of a text the store changed since we wrote it.
    virtual std::string WithoutUs() const = 0;
};
struct EditedFile {
    std::string path;
    std::unique_ptr<TextSetup> setup;
};

// Sets up (program given) or takes out every file. A file we wrote and the
// store left alone gets back the exact bytes it had; one changed since
// loses our part only. Nothing is written unless every file can be edited.
TStoreSetupResult ChangeFiles(const std::vector<EditedFile>& files, const std::string* program,
                              const std::string& none);
// Reads each file; the state of the first, set up when all are.
TStoreSetupState FilesState(const std::vector<EditedFile>& files, const std::string& problem);

// Heroic and Lutris keep their settings only on Linux.
TStoreSetupState HeroicState();
TStoreSetupResult ChangeHeroic(const std::string* program, const TStoreSetupContext& context);
TStoreSetupState LutrisState();
TStoreSetupResult ChangeLutris(const std::string* program);

} // namespace stores::setup
