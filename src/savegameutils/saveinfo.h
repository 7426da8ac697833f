#pragma once

// The reader of a save slot's SaveInfo.dxs ("C:\DeusEx\Save\Save0001\SaveInfo.dxs"):
// what the game's load menu shows of a save, its name, place, date and
// picture, read without starting the game.
//
// The file is an Unreal Engine 1 package (file version 68) holding three
// objects: MyDeusExSaveInfo of class DeusExSaveInfo, whose tagged properties
// carry the text and numbers, the Texture its Snapshot property names (P8,
// 256x128, the 160x120 picture in its top-left corner) and the Palette that
// texture's Palette property names.
//
// The format as published, which this reader follows:
// - Unreal Engine 1 / Unreal Tournament v432 public headers by Epic Games, here
//   as shipped with the Deus Ex SDK
//   (https://github.com/onnoj/DeusExEchelonRenderer, INCLUDE/deusex/Core/Inc/):
//   UnObjVer.h (PACKAGE_FILE_TAG 0x9E2A83C1, version 68), UnTemplate.h
//   (TArray counts as compact indexes, TLazyArray's int32 skip position for
//   versions above 61), and of the same engine UnLinker.h (FPackageFileSummary,
//   FObjectImport, FObjectExport), UnClass.h (FPropertyTag), UnNames.h
//   (property type numbers), UnObj.cpp (UObject::Serialize, RF_HasStack),
//   UnTex.h (FMipmap), UnTex.cpp (UPalette::Serialize) and FColor (stored
//   R, G, B, A).
// - The Unreal Wiki's "Package File Format" and "Package File Format/Data
//   Details" (https://beyondunrealwiki.github.io/pages/package-file-format-data-de.html,
//   https://unrealarchive.org/wikis/unreal-wiki/Legacy:Package_File_Format.html):
//   compact indexes, names of versions 64 and later.
// - The Deus Ex SDK's DeusEx/Classes/DeusExSaveInfo.uc: the properties and
//   their types (saveTime is declared int there; a float is read as well).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TSaveInfo {
    // UTF-8. The game writes single-byte text in the player's code page;
    // it is read as Windows-1252, the code page of the game's languages.
    std::string Description, MissionLocation, MapName;
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    int DirectoryIndex = 0;
    int SaveCount = 0;
    float SaveTime = 0; // seconds played
    bool CheatsEnabled = false;
    // The picture: PictureWidth * PictureHeight pixels, R, G, B each, row by
    // row from the top; empty when the file has no readable picture.
    int PictureWidth = 0, PictureHeight = 0;
    std::vector<std::uint8_t> PictureRgb;
};

// The largest picture taken from the texture: what the game draws of it.
inline constexpr int kSaveInfoPictureWidth = 160;
inline constexpr int kSaveInfoPictureHeight = 120;

// Nothing when the bytes are not a readable save info (not a package, no
// DeusExSaveInfo object, cut short before its properties end). A save info
// whose picture cannot be read comes back with its text and no picture.
// Never throws, never reads outside bytes.
std::optional<TSaveInfo> ParseSaveInfo(std::string_view bytes);

// Reads "<slotFolder>SaveInfo.dxs" (slotFolder a Windows path); nothing when
// it cannot be read, is larger than kSaveInfoMaxFileSize or is not readable.
std::optional<TSaveInfo> ReadSaveInfo(const std::string& slotFolder);

inline constexpr std::uint64_t kSaveInfoMaxFileSize = 4u << 20;
