/*
 * Puts a wrapper program in front of Deus Ex in a store's settings, takes it out again and reports
 * whether it is there. A null program pointer means removal all the way down from Change. Steam's
 * file is edited by byte offsets found in a token scan, while ChangeFiles works on EditedFile
 * objects that know their own format. Both share the records in StoreSetup.vdf: a record is saved
 * before the settings file is written and dropped only after the file has been restored, so a
 * change that stops halfway can still be undone.
 */
#include "storesetup.h"
#include "storesetup_internal.h"

#include "finder.h"
#include "keyvalues.h"

#include "config/helpers.h"
#include "config/textutil.h"
#include "system/hostfs.h"
#include "system/platform.h"

#include <algorithm>
#include <optional>
#include <ostream>

// Steam keeps each account's launch options in
// userdata/<account id>/config/localconfig.vdf, below
// UserLocalConfigStore/Software/Valve/Steam/apps/<app id> ("Apps" in older
// files), as "LaunchOptions"; config/loginusers.vdf names the accounts by
// their 64-bit Steam ID and marks the last one that logged in with
// "MostRecent" "1". Steam writes the file over when it exits, so it must be
// closed while the file changes. Quoted text escapes " and \ with a
// backslash (developer.valvesoftware.com/wiki/KeyValues, "File Format";
// ValveSoftware/source-sdk-2013 tier1/utlbuffer.cpp, the escape table).
//
// What the launch options held before we changed them is kept in
// StoreSetup.vdf in the settings folder, by file, so that removing gives
// back exactly that value (or no value at all).

namespace stores::setup {

namespace {

// Turns a host path into the one the platform's file calls take. error is touched only on failure,
// so a caller can pass one string through several calls and test it at the end.
std::optional<std::string> WindowsPath(const std::string& host, std::string& error) {
    auto path = platform::WindowsPathOf(host);
    if (!path)
        error = "Unable to reach " + host;
    return path;
}

} // namespace

std::optional<std::string> ReadFile(const std::string& host, std::string& error) {
    const auto path = WindowsPath(host, error);
    if (!path)
        return std::nullopt;
    auto text = platform::ReadWholeFile(*path);
    if (!text)
        error = "Unable to read " + host;
    return text;
}

bool WriteFile(const std::string& host, const std::string& text, std::string& error) {
    const auto path = WindowsPath(host, error);
    if (!path)
        return false;
    std::string why;
    if (platform::WriteFileAtomic(*path, text, &why))
        return true;
    // The message gives the host path rather than the converted one, and adds the platform's
    // reason when there is one.
    error = "Unable to write to " + host + (why.empty() ? "" : ": " + why);
    return false;
}

namespace {

// Escapes just the quote and the backslash, which Tokenize undoes when it reads the text back:
// C:\Games becomes "C:\\Games", outer quotes included.
std::string Quoted(const std::string& value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string StateFile() {
    return GetSettingsFolder() + "StoreSetup.vdf";
}

} // namespace

// A missing, unparsable or empty file counts as no records. Removal then has no earlier value to
// restore and falls back to taking out our part alone.
Records ReadState() {
    Records records;
    const auto text = platform::ReadWholeFile(StateFile());
    keyvalues::Node root;
    std::string error;
    if (!text || !keyvalues::Parse(*text, root, error) || root.children.empty())
        return records;
    for (const keyvalues::Node& file : root.children.front().children) {
        Record record;
        // An absent Before means that the setting did not exist, which is not the same as an empty
        // one: for Steam the first makes removal delete the entry, the second puts an empty value
        // back.
        if (file.Find("Before"))
            record.before = file.Text("Before");
        record.written = file.Text("Written");
        records.emplace_back(file.key, std::move(record));
    }
    return records;
}

// Rewrites the whole file, so records must hold every entry that is to be kept and not just the
// changed one.
bool WriteState(const Records& records, std::string& error) {
    std::string text = "\"StoreSetup\"\n{\n";
    for (const auto& [file, record] : records) {
        text += "\t" + Quoted(file) + "\n\t{\n";
        if (record.before)
            text += "\t\t\"Before\"\t\t" + Quoted(*record.before) + "\n";
        text += "\t\t\"Written\"\t\t" + Quoted(record.written) + "\n\t}\n";
    }
    text += "}\n";
    std::string why;
    if (platform::WriteFileAtomic(StateFile(), text, &why))
        return true;
    error = "Unable to write to " + StateFile() + (why.empty() ? "" : ": " + why);
    return false;
}

// Compares paths byte for byte, so file must be spelled as it was when recorded. Gives end() when
// there is no record.
Records::iterator FindRecord(Records& records, const std::string& file) {
    return std::find_if(records.begin(), records.end(),
                        [&](const auto& r) { return r.first == file; });
}

// Looks at the file name alone, after the last slash of either kind. C:\Tools\veltrane.exe is
// ours, while /opt/veltrane/run is not, because its name is run. The 8 is the length of
// "veltrane".
bool IsOurProgram(const std::string& program) {
    const std::size_t slash = program.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    return name.size() >= 8 && SameText(name.substr(0, 8), "veltrane");
}

namespace {

// Stands at the same index as its EditedFile. A nonempty error means that the file must not be
// changed.
struct ReadText {
    std::string text;
    std::string error;
};

// Besides loading each text, this hands it to the file's setup object through Read, so SetUp,
// WithUs and WithoutUs are asked only afterwards. A failure is stored and the loop goes on, which
// keeps the indices in step with files.
std::vector<ReadText> ReadAll(const std::vector<EditedFile>& files) {
    std::vector<ReadText> texts;
    for (const EditedFile& file : files) {
        ReadText read;
        if (auto text = ReadFile(file.path, read.error)) {
            read.text = std::move(*text);
            std::string why;
            if (!file.setup->Read(read.text, why))
                read.error = file.path + " cannot be changed: " + why;
        }
        texts.push_back(std::move(read));
    }
    return texts;
}

} // namespace

// none is the error to give when there are no files. Here a record's before holds the full earlier
// text of the file, not a single setting as it does for Steam.
TStoreSetupResult ChangeFiles(const std::vector<EditedFile>& files, const std::string* program,
                              const std::string& none) {
    if (files.empty())
        return Failed(none);
    const std::vector<ReadText> texts = ReadAll(files);
    // Every file must be readable before the first one is changed, so one bad file leaves them all
    // as they were.
    for (const ReadText& read : texts)
        if (!read.error.empty())
            return Failed(read.error);
    Records records = ReadState();
    std::string error;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const EditedFile& file = files[i];
        const std::string& text = texts[i].text;
        auto record = FindRecord(records, file.path);
        std::string next;
        if (program) {
            // Skipping a file that is already set up also keeps its record. A new record would
            // store our own text as Before and lose the original.
            if (file.setup->SetUp())
                continue;
            next = file.setup->WithUs(*program);
            // An old record for a file that is not set up no longer describes it, so it gives way
            // to one with the present text. The erase and the append invalidate the iterator
            // record, which is used after this point only when removing.
            if (record != records.end())
                records.erase(record);
            records.emplace_back(file.path, Record{text, next});
            if (!WriteState(records, error))
                return Failed(error);
        } else {
            // The earlier text comes back whole only while the file still equals what we wrote. If
            // it was edited since, WithoutUs takes out our part and the edits stay; if nothing of
            // ours is in it, the file is left alone.
            if (record != records.end() && record->second.written == text && record->second.before)
                next = *record->second.before;
            else if (file.setup->SetUp())
                next = file.setup->WithoutUs();
            else
                continue;
        }
        if (!WriteFile(file.path, next, error))
            return Failed(error);
        // Reached only once the file has been restored. Had that write failed, the record would
        // still be there for another try.
        if (!program && record != records.end()) {
            records.erase(record);
            WriteState(records, error);
        }
    }
    return {true, false, {}};
}

// A problem passed in takes precedence over read errors found here. Unreadable files do not count
// towards Found or SetUp.
TStoreSetupState FilesState(const std::vector<EditedFile>& files, const std::string& problem) {
    TStoreSetupState state;
    state.Problem = problem;
    const std::vector<ReadText> texts = ReadAll(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!texts[i].error.empty()) {
            if (state.Problem.empty())
                state.Problem = texts[i].error;
            continue;
        }
        if (!state.Found)
            state.Where = files[i].path;
        // The first readable file sets the value and later ones can only lower it: files that are
        // set up, not set up, set up give true, false, false.
        state.SetUp = (!state.Found || state.SetUp) && files[i].setup->SetUp();
        state.Found = true;
    }
    return state;
}

} // namespace stores::setup

namespace stores {

using namespace setup;

namespace {

// The account id of a folder below userdata is the 64-bit Steam ID less the
// base of individual accounts (developer.valvesoftware.com/wiki/SteamID).
constexpr unsigned long long kSteamIdBase = 76561197960265728ULL;

// Compared name by name with SameText, which also accepts the older "Apps". The depth must match
// too: a section counts only when exactly these six names are open.
const char* const kAppPath[] = {
    "UserLocalConfigStore", "Software", "Valve", "Steam", "apps", kSteamAppId};

struct Token {
    enum Kind { Text, Open, Close } kind;
    // Offsets into the original text, with end one past the last byte. They count raw bytes:
    // "a\\b" spans six, while its resolved text has three characters.
    std::size_t begin, end; // the token's bytes, quotes included
    std::string text;       // the text, escapes resolved
};

// The file's tokens with their places; comments and "[$WIN32]"-style
// conditions are passed over. The file has been checked by keyvalues::Parse.
std::vector<Token> Tokenize(std::string_view s) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == '[') {
            while (i < s.size() && s[i] != ']')
                ++i;
            ++i;
        } else if (c == '{' || c == '}') {
            tokens.push_back({c == '{' ? Token::Open : Token::Close, i, i + 1, {}});
            ++i;
        } else if (c == '"') {
            Token t{Token::Text, i, 0, {}};
            ++i;
            while (i < s.size() && s[i] != '"') {
                // The backslash takes the next character with it, so an escaped quote does not end
                // the token.
                if (s[i] == '\\' && i + 1 < s.size()) {
                    const char e = s[++i];
                    t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    t.text += s[i];
                }
                ++i;
            }
            // i stands on the closing quote here, so the increment puts end just past it.
            t.end = ++i;
            tokens.push_back(std::move(t));
        } else {
            // An unquoted word runs up to a blank, a brace or a quote. A backslash has no special
            // meaning in it.
            Token t{Token::Text, i, 0, {}};
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n' &&
                   s[i] != '{' && s[i] != '}' && s[i] != '"')
                t.text += s[i++];
            t.end = i;
            tokens.push_back(std::move(t));
        }
    }
    return tokens;
}

// Where the game's launch options are in the text of localconfig.vdf.
struct OptionsPlace {
    bool app = false;                         // the game's section is there
    std::size_t close = std::string::npos;    // its closing brace
    std::size_t keyBegin = std::string::npos; // "LaunchOptions", when there
    std::size_t valueBegin = 0, valueEnd = 0;
    std::optional<std::string> value;
};

// Walks the tokens with path holding the names of the sections now open. The first section that
// matches kAppPath is used, and the first LaunchOptions directly inside it; later duplicates are
// ignored.
OptionsPlace FindOptions(std::string_view text) {
    const std::vector<Token> tokens = Tokenize(text);
    OptionsPlace place;
    std::vector<std::string> path;
    const auto inApp = [&] {
        if (path.size() != std::size(kAppPath))
            return false;
        for (std::size_t k = 0; k < path.size(); ++k)
            if (!SameText(path[k], kAppPath[k]))
                return false;
        return true;
    };
    bool inFirstApp = false;
    for (std::size_t i = 0; i < tokens.size();) {
        const Token& t = tokens[i];
        if (t.kind == Token::Close) {
            // Tested before the pop, while path still names the section being closed. The brace of
            // a section nested in the game's own has a longer path and does not match.
            if (inFirstApp && inApp()) {
                place.close = t.begin;
                inFirstApp = false;
            }
            if (!path.empty())
                path.pop_back();
            ++i;
            continue;
        }
        if (t.kind != Token::Text || i + 1 >= tokens.size()) {
            ++i;
            continue;
        }
        const Token& next = tokens[i + 1];
        if (next.kind == Token::Open) {
            path.push_back(t.text);
            if (!place.app && inApp())
                place.app = inFirstApp = true;
        } else if (next.kind == Token::Text && inFirstApp && inApp() &&
                   SameText(t.text, "LaunchOptions") && !place.value) {
            place.keyBegin = t.begin;
            place.valueBegin = next.begin;
            place.valueEnd = next.end;
            place.value = next.text;
        }
        // A key and its value, or a name and its opening brace, are taken together, so a value
        // that happens to read LaunchOptions is not mistaken for a key.
        i += 2;
    }
    return place;
}

// The text with the launch options set to value, or taken out when value
// is nothing; every other byte kept.
std::string WithOptions(const std::string& text, const OptionsPlace& place,
                        const std::optional<std::string>& value) {
    // place must come from FindOptions on this same text, since its offsets fit no other.
    std::string out = text;
    if (place.value) {
        if (value)
            return out.replace(place.valueBegin, place.valueEnd - place.valueBegin, Quoted(*value));
        // The whole line when the entry has one of its own.
        const std::size_t lineStart = out.rfind('\n', place.keyBegin);
        std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
        std::size_t to = out.find('\n', place.valueEnd);
        // Leaves out the carriage return, so that a CRLF line ending does not count as text after
        // the value.
        const std::size_t lineEnd =
            to == std::string::npos ? out.size() : (to > 0 && out[to - 1] == '\r' ? to - 1 : to);
        const bool ownLine =
            TrimBlanks(std::string_view(out).substr(from, place.keyBegin - from)).empty() &&
            TrimBlanks(std::string_view(out).substr(place.valueEnd, lineEnd - place.valueEnd))
                .empty();
        // The entry shares its line, so only its own bytes go, with one following space. That
        // undoes the insertion below, which adds the entry and a space in front of a brace on the
        // same line.
        if (!ownLine) {
            from = place.keyBegin;
            to = place.valueEnd;
            if (to < out.size() && out[to] == ' ')
                ++to;
        } else {
            // Takes the line break as well, so no blank line stays behind.
            to = to == std::string::npos ? out.size() : to + 1;
        }
        return out.erase(from, to - from);
    }
    if (!value)
        return out;
    const std::string entry = "\"LaunchOptions\"\t\t" + Quoted(*value);
    const std::size_t lineStart = out.rfind('\n', place.close);
    const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
    const std::string_view indent = std::string_view(out).substr(from, place.close - from);
    // The closing brace has other text before it on its line, or is on the first line. The entry
    // then goes right before the brace: { } becomes { "LaunchOptions" "-x" }, with tabs between
    // key and value.
    if (!TrimBlanks(indent).empty() || lineStart == std::string::npos)
        return out.insert(place.close, entry + " ");
    // The new line goes above the closing brace, one tab deeper than it, and ends the way the line
    // before it ends, so a CRLF file stays CRLF.
    const bool crlf = lineStart > 0 && out[lineStart - 1] == '\r';
    return out.insert(from, std::string(indent) + "\t" + entry + (crlf ? "\r\n" : "\n"));
}

// "<program>" as the shell that runs Steam's launch options reads it; a
// Windows path as Windows reads it.
std::string ProgramWord(const std::string& program) {
    // These four characters stay special to a POSIX shell inside double quotes, so
    // /opt/a$b/veltrane becomes "/opt/a\$b/veltrane". This is a separate layer from Quoted, which
    // escapes the result once more when it is stored in the file.
    std::string out = "\"";
    const bool posix = !program.empty() && program[0] == '/';
    for (const char c : program) {
        if (posix && (c == '"' || c == '\\' || c == '$' || c == '`'))
            out += '\\';
        out += c;
    }
    return out + '"';
}

constexpr std::string_view kCommand = "%command%";

// Where our "<program>" -- stands before %command% in the options, and its
// length; the program is ours when its file name begins with "veltrane".
std::optional<std::pair<std::size_t, std::size_t>> OurWrapper(const std::string& options) {
    // The search text starts with the program's closing quote, so end lands on that quote and the
    // loop walks back from it to the opening one.
    const std::string tail = "\" -- " + std::string(kCommand);
    for (std::size_t end = options.find(tail); end != std::string::npos;
         end = options.find(tail, end + 1)) {
        std::size_t open = end;
        while (open > 0) {
            --open;
            // A quote right after a backslash is an escaped one within the path, so the walk goes
            // on past it.
            if (options[open] == '"' && (open == 0 || options[open - 1] != '\\'))
                break;
        }
        if (options[open] != '"')
            continue;
        // The 5 covers the closing quote, a space, two dashes and a space. In "/opt/veltrane" --
        // %command% open is 0 and end is 14, so the length is 19, and erasing that leaves
        // %command%. Another program in quotes is not ours, and the search goes on behind it.
        if (IsOurProgram(options.substr(open + 1, end - open - 1)))
            return std::make_pair(open, end + 5 - open);
    }
    return std::nullopt;
}

// --- Steam's accounts ------------------------------------------------------

struct SteamFile {
    std::string path;
    std::string text;
    OptionsPlace place;
};

struct SteamFiles {
    std::vector<SteamFile> files; // the accounts to set up
    std::string problem;          // the first file that could not be read
};

// For each Steam root, collects the accounts whose localconfig.vdf has a section for the game. If
// the account that logged in last is among them, it alone is kept; otherwise all of them are. A
// file that cannot be read or parsed is skipped, and the first such error is kept in problem.
SteamFiles FindSteamFiles() {
    SteamFiles found;
    for (const std::string& root : SteamRoots()) {
        std::string mostRecent;
        if (const auto login =
                hostfs::ReadSmallFile(root + "/config/loginusers.vdf", 1 << 20, nullptr)) {
            keyvalues::Node users;
            std::string error;
            if (keyvalues::Parse(*login, users, error) && !users.children.empty())
                for (const keyvalues::Node& user : users.children.front().children)
                    if (user.Text("MostRecent") == "1") {
                        try {
                            // A key of the base plus 42 gives the folder name 42. A key that is
                            // not a number throws and leaves mostRecent as it was.
                            mostRecent = std::to_string(std::stoull(user.key) - kSteamIdBase);
                        } catch (const std::exception&) {
                        }
                    }
        }
        std::vector<SteamFile> withGame;
        bool mostRecentHasGame = false;
        for (const std::string& id : hostfs::FolderNames(root + "/userdata")) {
            const std::string path = root + "/userdata/" + id + "/config/localconfig.vdf";
            if (!hostfs::IsFile(path))
                continue;
            std::string error;
            auto text = ReadFile(path, error);
            keyvalues::Node parsed;
            // The parser checks the text first because Tokenize counts on well-formed input;
            // offsets taken from a broken file could put the edit in the wrong place.
            if (text && !keyvalues::Parse(*text, parsed, error))
                error = path + " cannot be read: " + error;
            if (!error.empty()) {
                if (found.problem.empty())
                    found.problem = error;
                continue;
            }
            SteamFile file{path, std::move(*text), {}};
            file.place = FindOptions(file.text);
            // Without a closed section for the game there is no place where an entry could go.
            if (!file.place.app || file.place.close == std::string::npos)
                continue;
            if (id == mostRecent) {
                mostRecentHasGame = true;
                // Goes to the front so that the resize below keeps this one and drops the rest.
                withGame.insert(withGame.begin(), std::move(file));
            } else {
                withGame.push_back(std::move(file));
            }
        }
        if (mostRecentHasGame)
            withGame.resize(1);
        for (SteamFile& file : withGame)
            found.files.push_back(std::move(file));
    }
    return found;
}

const char* const kSteamRunning = "Steam is running: close Steam first, or it will write over "
                                  "this change";

// A check supplied in the context replaces the real one.
bool SteamRunningNow(const TStoreSetupContext& context) {
    return context.SteamRunning ? context.SteamRunning() : SteamIsRunning();
}

// Works through the accounts one at a time and stops at the first failure; accounts handled before
// it stay changed, each with its own record. The check for a running Steam comes before any file
// is read.
TStoreSetupResult ChangeSteam(const std::string* program, const TStoreSetupContext& context) {
    if (SteamRunningNow(context))
        return Failed(kSteamRunning, true);
    SteamFiles found = FindSteamFiles();
    if (found.files.empty())
        return Failed(found.problem.empty()
                          ? "Steam keeps no settings of Deus Ex: start the game from Steam once"
                          : found.problem);
    auto records = ReadState();
    std::string error;
    for (SteamFile& file : found.files) {
        const auto current = file.place.value;
        auto record = FindRecord(records, file.path);
        std::optional<std::string> next;
        if (program) {
            // The wrapper is already there, so the file and its record stay as they are. Recording
            // again would save our own options as the earlier value.
            if (current && OurWrapper(*current))
                continue;
            next = SteamOptionsWithWrapper(current.value_or(""), *program);
            const std::string backup = file.path + ".veltrane-backup";
            // Copied only when no backup exists, so setting up again does not replace an earlier
            // copy with a later state of the file.
            if (!hostfs::NameExists(backup)) {
                const auto from = WindowsPath(file.path, error);
                const auto to = from ? WindowsPath(backup, error) : std::nullopt;
                if (!to || !platform::CopyFileNoOverwrite(*from, *to))
                    return Failed(error.empty() ? "Unable to write to " + backup : error);
            }
            if (record != records.end())
                records.erase(record);
            // Saved before the settings file is touched. If the write below fails, the record's
            // written value does not match the file, and removal will not take the record for a
            // finished change.
            records.emplace_back(file.path, Record{current, *next});
            if (!WriteState(records, error))
                return Failed(error);
        } else {
            if (!current)
                continue;
            const auto ours = OurWrapper(*current);
            if (record != records.end() && record->second.written == *current) {
                // before may hold nothing, in which case next stays empty and WithOptions deletes
                // the entry. An earlier value of -novid comes back as exactly that.
                next = record->second.before;
            } else if (ours) {
                // Changed since: take out our words only.
                next = std::string(*current).erase(ours->first, ours->second);
            } else {
                continue;
            }
        }
        if (!WriteFile(file.path, WithOptions(file.text, file.place, next), error))
            return Failed(error);
        if (!program && record != records.end()) {
            records.erase(record);
            WriteState(records, error);
        }
    }
    return {true, false, {}};
}

// Does not ask whether Steam is running, since nothing is written. Problem can be filled even when
// Found is true, when one account's file is unreadable and another's is fine.
TStoreSetupState SteamState() {
    TStoreSetupState state;
    SteamFiles found = FindSteamFiles();
    state.Problem = found.problem;
    if (found.files.empty())
        return state;
    state.Found = true;
    state.Where = found.files.front().path;
    state.SetUp = true;
    // One account without the wrapper is enough to report the store as not set up.
    for (const SteamFile& file : found.files)
        if (!file.place.value || !OurWrapper(*file.place.value))
            state.SetUp = false;
    return state;
}

// Both setting up and removing pass through here, so an exception from a store's code becomes a
// failed result instead of reaching the caller.
TStoreSetupResult Change(TStore store, const std::string* program,
                         const TStoreSetupContext& context) {
    try {
        switch (store) {
        case TStore::Steam:
            return ChangeSteam(program, context);
        case TStore::Heroic:
            return ChangeHeroic(program, context);
        case TStore::Lutris:
            return ChangeLutris(program);
        }
    } catch (const std::exception& e) {
        return Failed(e.what());
    }
    return Failed("Unknown store");
}

} // namespace

const char* StoreName(TStore store) {
    switch (store) {
    case TStore::Steam:
        return "Steam";
    case TStore::Heroic:
        return "Heroic";
    case TStore::Lutris:
        return "Lutris";
    }
    return "";
}

// The wrapper goes right before the first %command%, so that variables set ahead of it still
// apply: A=1 %command% -x gives A=1 "/opt/veltrane" -- %command% -x. Without %command% Steam takes
// the options as the game's arguments, so it is added and they follow it: -x gives "/opt/veltrane"
// -- %command% -x.
std::string SteamOptionsWithWrapper(const std::string& options, const std::string& program) {
    const std::string wrapper = ProgramWord(program) + " -- ";
    const std::size_t command = options.find(kCommand);
    if (command != std::string::npos)
        return std::string(options).insert(command, wrapper);
    const std::string_view rest = TrimBlanks(options);
    // The trimmed text only decides whether anything follows. What is added is the options as they
    // were, blanks included.
    return wrapper + std::string(kCommand) + (rest.empty() ? "" : " " + options);
}

// An exception is turned into a Problem, so a listing of the stores can go on to the next one.
TStoreSetupState StoreSetupState(TStore store, const TStoreSetupContext&) {
    try {
        switch (store) {
        case TStore::Steam:
            return SteamState();
        case TStore::Heroic:
            return HeroicState();
        case TStore::Lutris:
            return LutrisState();
        }
    } catch (const std::exception& e) {
        TStoreSetupState state;
        state.Problem = e.what();
        return state;
    }
    return {};
}

TStoreSetupResult SetUpStore(TStore store, const std::string& program,
                             const TStoreSetupContext& context) {
    // A relative path is refused before any store's settings are read.
    if (!hostfs::IsAbsolute(program))
        return Failed("The program's path must be absolute: " + program);
    return Change(store, &program, context);
}

TStoreSetupResult RemoveStoreSetup(TStore store, const TStoreSetupContext& context) {
    return Change(store, nullptr, context);
}

// Expects --setup-store itself as the first argument: alone it lists the stores, with a store it
// sets that one up, and with --remove after the store it undoes that. Returns 0 when done, 1 on
// failure, 2 on wrong usage and kStoreSetupRunning when the store must be closed first.
int RunStoreSetupCommand(const std::vector<std::string>& args, const std::string& program,
                         std::ostream& out, std::ostream& err, const TStoreSetupContext& context) {
    const char* const usage = "Usage: veltrane --setup-store [steam|heroic|lutris [--remove]]";
    if (args.empty() || args[0] != "--setup-store" || args.size() > 3) {
        err << usage << "\n";
        return 2;
    }
    // Listing returns 0 whatever the stores' state. A Problem is printed only for a store where no
    // settings were found.
    if (args.size() == 1) {
        for (const TStore store : kStores) {
            const TStoreSetupState state = StoreSetupState(store, context);
            out << StoreName(store) << ": ";
            if (!state.Found)
                out << "no settings of Deus Ex found"
                    << (state.Problem.empty() ? "" : " (" + state.Problem + ")");
            else
                out << (state.SetUp ? "set up" : "not set up") << " in " << state.Where;
            out << "\n";
        }
        return 0;
    }
    const bool remove = args.size() == 3;
    // The usage text spells the stores in lowercase while StoreName gives Steam, so the names are
    // compared with SameText.
    const TStore* store = std::find_if(std::begin(kStores), std::end(kStores),
                                       [&](TStore s) { return SameText(args[1], StoreName(s)); });
    if (store == std::end(kStores) || (remove && args[2] != "--remove")) {
        err << usage << "\n";
        return 2;
    }
    const TStoreSetupResult result =
        remove ? RemoveStoreSetup(*store, context) : SetUpStore(*store, program, context);
    if (!result.Ok) {
        err << result.Error << "\n";
        return result.StoreRunning ? kStoreSetupRunning : 1;
    }
    out << (remove ? "Veltrane is no longer Deus Ex's wrapper in "
                   : "Veltrane now starts Deus Ex from ")
        << StoreName(*store) << ".\n";
    return 0;
}

} // namespace stores
