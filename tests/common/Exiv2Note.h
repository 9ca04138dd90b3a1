#pragma once
// exiv2 as a judge of maker notes: what it reads under a maker's keys, and
// what it warns about, before and after a file went through the writer.

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/ExternalTool.h"
#include "common/TestUtil.h"

namespace testutil {

// What exiv2 reads of one file's maker note: its keys (Exif.<maker group>.*,
// without positions) with type, count and value, and its warnings.
struct TExiv2Note {
    std::map<std::string, std::string> Keys;
    std::set<std::string> Warnings;
};

inline bool IsOlympusBlockIFD(const std::string& Key)
{
    for (const char* Name : {"Equipment", "CameraSettings", "RawDevelopment", "RawDevelopment2", "ImageProcessing",
                             "FocusInfo", "RawInfo"})
        if (Key == std::string("Exif.Olympus.") + Name)
            return true;
    return false;
}

inline bool IsExiv2MakerNoteKey(const std::string& Key)
{
    if (!Key.starts_with("Exif."))
        return false;
    for (const char* Group : {"Exif.Image.", "Exif.Photo.", "Exif.Iop.", "Exif.GPSInfo.", "Exif.Thumbnail.",
                              "Exif.MakerNote."})
        if (Key.starts_with(Group))
            return false;
    // Positions move; pointers to a maker's nested IFDs are ones that exiv2
    // names otherwise, and old Olympus sub-IFDs, stored as bytes, hold them.
    return !Key.ends_with("Offset") && !Key.ends_with("Start") && !Key.ends_with("JPEGInterchangeFormat") &&
           Key != "Exif.Nikon3.Preview" && !Key.ends_with(".MinoltaMakerNote") && !IsOlympusBlockIFD(Key);
}

inline std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        if (!Line.empty())
            Out.push_back(Line);
    return Out;
}

inline TExiv2Note Exiv2(const std::filesystem::path& Dir, const std::string& File)
{
    const std::filesystem::path Err = Dir / "exiv2.err";
    int Status = 0;
    const std::string Text = RunCommand("exiv2 -pa -b '" + File + "' 2>'" + Err.string() + "'", Status);
    TExiv2Note Out;
    for (const auto& Line : Lines(Text)) {
        const size_t Space = Line.find(' ');
        const std::string Key = Line.substr(0, Space);
        if (IsExiv2MakerNoteKey(Key) && Space != std::string::npos)
            Out.Keys[Key] = Line.substr(Line.find_first_not_of(' ', Space));
    }
    const Bytes ErrBytes = testutil::ReadFile(Err);
    for (const auto& Line : Lines(std::string(ErrBytes.begin(), ErrBytes.end())))
        Out.Warnings.insert(Line);
    return Out;
}

// ValuesCount: false where exiv2 misread the original (see below), so that
// only lost keys and new warnings count.
inline std::vector<std::string> Exiv2Differences(const TExiv2Note& Before, const TExiv2Note& After, bool ValuesCount)
{
    std::vector<std::string> Out;
    for (const auto& [Key, Value] : Before.Keys) {
        const auto A = After.Keys.find(Key);
        if (A == After.Keys.end())
            Out.push_back("exiv2 " + Key + " lost: " + Value.substr(0, 60));
        else if (ValuesCount && A->second != Value)
            Out.push_back("exiv2 " + Key + ": " + Value.substr(0, 40) + " -> " + A->second.substr(0, 40));
    }
    if (ValuesCount)
        for (const auto& [Key, Value] : After.Keys)
            if (!Before.Keys.count(Key))
                Out.push_back("exiv2 " + Key + " appeared");
    // A warning that names a position names another one once the block has
    // moved (a preview that lies past the block's end, after the picture).
    const auto Kind = [](const std::string& W) {
        return std::regex_replace(W, std::regex("Offset = 0x[0-9a-fA-F]+"), "Offset = ?");
    };
    std::set<std::string> Known;
    for (const auto& W : Before.Warnings)
        Known.insert(Kind(W));
    for (const auto& W : After.Warnings)
        if (!Known.count(Kind(W)))
            Out.push_back("exiv2 new warning: " + W);
    return Out;
}

} // namespace testutil
