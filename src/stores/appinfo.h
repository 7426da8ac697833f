#pragma once

// Steam's catalogue of apps, appcache/appinfo.vdf: a binary file of one
// entry per app, each holding the app's settings in binary KeyValues.
//
//   uint32 magic       0x07564427, 0x07564428 or 0x07564429 (the version)
//   uint32 universe
//   int64  offset of the key table (0x29 only)
//   entries:
//     uint32 app id (0 ends the list)
//     uint32 size of the rest of the entry
//     uint32 info state, uint32 last change, uint64 token, 20 bytes SHA-1,
//     uint32 change number, 20 bytes SHA-1 of the data (0x28 and 0x29)
//     binary KeyValues up to the entry's end
//   key table (0x29): uint32 count, then that many zero-ended names
//
// Binary KeyValues: a type byte, the key (a zero-ended name, or in 0x29 a
// uint32 index into the key table), then the value: 0x00 a section up to
// 0x08, 0x01 a zero-ended string, 0x02 int32, 0x03 float, 0x04 pointer,
// 0x06 colour (4 bytes each), 0x07 uint64, 0x0A int64.
//
// Steam's compatibility tools (Proton) are described in the settings of
// app 891390 ("SteamPlay 2.0 Manifests"), appinfo/extended/compat_tools: one
// section per internal name ("proton_9"), with the tool's "appid" and
// optional "aliases" (names separated by commas).
//
// The catalogue is read in parts: the entries' headers are walked, and only
// that app's entry (and the key table of 0x29) is read and parsed.

#include "keyvalues.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stores {

// Where the catalogue's bytes come from: the file, read in parts, or its
// text in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Replaces out with the size bytes at offset, fewer where the data ends
    // before them. False when they cannot be read.
    virtual bool ReadAt(std::uint64_t offset, std::size_t size, std::string& out) = 0;
};

// The app id of the compatibility tool Steam names internalName (its own
// name or one of its aliases). Nothing when no tool has that name; nothing
// with a reason in *error when the data is not a catalogue Steam writes.
std::optional<std::string> ToolAppIdFromAppInfo(ByteSource& source, const std::string& internalName,
                                                std::string* error);
// The same from the catalogue's text.
std::optional<std::string>
ToolAppIdFromAppInfo(std::string_view data, const std::string& internalName, std::string* error);

} // namespace stores
