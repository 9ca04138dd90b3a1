#pragma once
// exiv2 as a judge of maker notes: what it reads under a maker's keys, and
// what it warns about, before and after a file went through the writer.

#include <filesystem>
#include <map>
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
    for (const char* name : {"Equipment", "CameraSettings", "RawDevelopment", "RawDevelopment2", "ImageProcessing",
                             "FocusInfo", "RawInfo"})
        if (Key == std::string("Exif.Olympus.") + name)
            return true;
    return false;
}

inline bool IsExiv2MakerNoteKey(const std::string& Key)
{
    if (!Key.starts_with("Exif."))
        return false;
    for (const char* group : {"Exif.Image.", "Exif.Photo.", "Exif.Iop.", "Exif.GPSInfo.", "Exif.Thumbnail.",
                              "Exif.MakerNote."})
        if (Key.starts_with(group))
            return false;
    // Positions move; pointers to a maker's nested IFDs are ones that exiv2
    // names otherwise, and old Olympus sub-IFDs, stored as bytes, hold them.
    return !Key.ends_with("Offset") && !Key.ends_with("Start") && !Key.ends_with("JPEGInterchangeFormat") &&
           Key != "Exif.Nikon3.Preview" && !Key.ends_with(".MinoltaMakerNote") && !IsOlympusBlockIFD(Key);
}

inline std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> out;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

inline TExiv2Note Exiv2(const std::filesystem::path& Dir, const std::string& File)
{
    const std::filesystem::path err = Dir / "exiv2.err";
    int status = 0;
    const std::string text = RunCommand("exiv2 -pa -b '" + File + "' 2>'" + err.string() + "'", status);
    TExiv2Note out;
    for (const auto& line : Lines(text)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        if (IsExiv2MakerNoteKey(key) && space != std::string::npos)
            out.Keys[key] = line.substr(line.find_first_not_of(' ', space));
    }
    const Bytes errBytes = testutil::ReadFile(err);
    for (const auto& line : Lines(std::string(errBytes.begin(), errBytes.end())))
        out.Warnings.insert(line);
    return out;
}

// ValuesCount: false where exiv2 misread the original (see below), so that
// only lost keys and new warnings count.
inline std::vector<std::string> Exiv2Differences(const TExiv2Note& Before, const TExiv2Note& After, bool ValuesCount)
{
    std::vector<std::string> out;
    for (const auto& [key, value] : Before.Keys) {
        const auto a = After.Keys.find(key);
        if (a == After.Keys.end())
            out.push_back("exiv2 " + key + " lost: " + value.substr(0, 60));
        else if (ValuesCount && a->second != value)
            out.push_back("exiv2 " + key + ": " + value.substr(0, 40) + " -> " + a->second.substr(0, 40));
    }
    if (ValuesCount)
        for (const auto& [key, value] : After.Keys)
            if (!Before.Keys.count(key))
                out.push_back("exiv2 " + key + " appeared");
    for (const auto& w : After.Warnings)
        if (!Before.Warnings.count(w))
            out.push_back("exiv2 new warning: " + w);
    return out;
}

} // namespace testutil
