// Every corpus photo through the reader and the writer, judged by exiftool:
// load the Exif block, write it little-endian, put it back into the file,
// and compare what exiftool reads before and after.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <cctype>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/ExternalTool.h"
#include "exif/ExifBlock.h"
#include "segments/JpegSegments.h"

using exiftest::Bytes;
using exiftest::TExifBlock;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Files whose comparison fails because of what the model is, not because of
// a fault. MakerNote: the maker note reads the same, but exiftool gives its
// PreviewImageStart as a position in the file, and that moves with the note
// (the preview picture itself reads back the same).
// NotRead: the Exif block is not read at all, so the rewrite drops it.
enum class TKnown { MakerNote, NotRead };

struct TKnownDifference {
    const char* File; // relative to the corpus folder
    TKnown Kind;
    const char* Reason;
};

const TKnownDifference KnownDifferences[] = {
    {"Konica_Minolta_DiMAGE_Z3.jpg", TKnown::MakerNote, "Minolta PreviewImageStart: a file position, moved by the new block"},
    {"corrupted.jpg", TKnown::MakerNote, "Olympus PreviewImageStart: a file position, moved by the new block"},
    {"tests/42_IndexError.jpg", TKnown::MakerNote, "Olympus PreviewImageStart: a file position, moved by the new block"},
    {"tests/35-empty.jpg", TKnown::MakerNote, "Casio PreviewImageStart: a file position, moved with the note"},
    {"tests/36-memory_error.jpg", TKnown::MakerNote, "Casio PreviewImageStart: a file position, moved with the note"},
    {"tests/87_OSError.jpg", TKnown::MakerNote, "Nikon preview IFD PreviewImageStart: a file position, moved with the note"},
};

// The IFDs the model keeps, as exiftool names them (family 0 and 1).
const std::set<std::string> ModelGroups = {"EXIF:IFD0", "EXIF:IFD1", "EXIF:ExifIFD", "EXIF:GPS", "EXIF:InteropIFD"};
// Offsets the writer recomputes: present before and after, values differ.
const std::set<std::string> RecomputedTags = {"EXIF:IFD1:ThumbnailOffset", "EXIF:IFD0:ExifOffset", "EXIF:IFD0:GPSInfo",
                                              "EXIF:ExifIFD:InteropOffset"};
// IFD1 describes the JPEG thumbnail that the writer puts in: what described
// an uncompressed one goes, and these are set (the resolution only when absent).
const std::set<std::string> UncompressedThumbnailTags = {
    "EXIF:IFD1:ImageWidth",    "EXIF:IFD1:ImageHeight",     "EXIF:IFD1:BitsPerSample",
    "EXIF:IFD1:StripOffsets",  "EXIF:IFD1:SamplesPerPixel", "EXIF:IFD1:PhotometricInterpretation",
    "EXIF:IFD1:RowsPerStrip",  "EXIF:IFD1:StripByteCounts", "EXIF:IFD1:PlanarConfiguration"};
const std::map<std::string, json> JpegThumbnailTags = {{"EXIF:IFD1:Compression", 6},
                                                       {"EXIF:IFD1:XResolution", 72},
                                                       {"EXIF:IFD1:YResolution", 72},
                                                       {"EXIF:IFD1:ResolutionUnit", 2}};

// The version written: at least 0230, at least what OffsetTime* (0231) and
// CompositeImage* (0232) need, and the loaded one when it is four digits above.
std::string WrittenVersion(const json& Before, const json& File)
{
    std::string least = "0230";
    for (const char* tag : {"EXIF:ExifIFD:OffsetTime", "EXIF:ExifIFD:OffsetTimeOriginal", "EXIF:ExifIFD:OffsetTimeDigitized"})
        if (File.contains(tag))
            least = "0231";
    for (const char* tag : {"EXIF:ExifIFD:CompositeImage", "EXIF:ExifIFD:CompositeImageCount", "EXIF:ExifIFD:CompositeImageExposureTimes"})
        if (File.contains(tag))
            least = "0232";
    if (!Before.is_string())
        return least;
    const std::string v = Before.get<std::string>();
    const bool digits = v.size() == 4 && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits && v > least ? v : least;
}

// TIFF formats, as exiftool names them, that the model keeps.
const std::set<std::string> KeptFormats = {"int8u", "string", "int16u", "int32u", "rational64u", "int8s",
                                           "undef", "int16s", "int32s", "rational64s", "float", "double"};

std::string GroupOf(const std::string& Key)
{
    const auto colon = Key.rfind(':');
    return colon == std::string::npos ? "" : Key.substr(0, colon);
}

// Data carried inside the Exif block outside the five IFDs: maker notes (the
// CIFF group aside, which old Canon cameras put into APP0, not APP1), the
// print-matching and Kodak meta IFDs.
bool IsOtherExifContent(const std::string& Key)
{
    return (Key.starts_with("MakerNotes:") && !Key.starts_with("MakerNotes:CIFF")) || Key.starts_with("PrintIM") ||
           Key.starts_with("Meta:");
}

using testutil::RunCommand;

// Runs exiftool with one argument per line through an argument file, so
// that no file name needs quoting.
std::string Exiftool(const fs::path& Dir, const std::string& Name, const std::vector<std::string>& Args)
{
    const fs::path argfile = Dir / (Name + ".args");
    {
        std::ofstream out(argfile);
        for (const auto& a : Args)
            out << a << "\n";
    }
    int status = 0;
    return RunCommand("exiftool -@ '" + argfile.string() + "' 2>/dev/null", status);
}

std::map<std::string, json> ExiftoolJson(const fs::path& Dir, const std::string& Name,
                                         const std::vector<std::string>& Files)
{
    std::vector<std::string> args = {"-j", "-G0:1", "-a", "-n", "-b"};
    args.insert(args.end(), Files.begin(), Files.end());
    const std::string text = Exiftool(Dir, Name, args);
    std::map<std::string, json> out;
    for (auto& entry : json::parse(text, nullptr, false))
        if (entry.is_object() && entry.contains("SourceFile"))
            out[entry["SourceFile"].get<std::string>()] = entry;
    return out;
}

// Per file, the tags of the five IFDs that exiftool's verbose listing shows
// with a format the model does not keep.
std::map<std::string, std::set<std::string>> UnkeptTags(const fs::path& Dir, const std::vector<std::string>& Files)
{
    std::vector<std::string> args = {"-v2"};
    args.insert(args.end(), Files.begin(), Files.end());
    std::istringstream text(Exiftool(Dir, "verbose", args));

    // Lines look like "  | | 5)  Name = value" and "  | |     - Tag 0x9204
    // (8 bytes, rational64s[1])"; each "| " is one level of directory.
    const auto word = [](const std::string& S, size_t From) {
        size_t end = From;
        while (end < S.size() && (std::isalnum(static_cast<unsigned char>(S[end])) || S[end] == '_'))
            ++end;
        return S.substr(From, end - From);
    };
    std::map<std::string, std::set<std::string>> out;
    std::string file, name, dir;
    std::vector<std::string> dirs;
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with("======== ")) {
            file = line.substr(9);
            out[file];
            dirs.clear();
            continue;
        }
        if (!line.starts_with("  "))
            continue;
        size_t at = 2, depth = 0;
        while (line.compare(at, 2, "| ") == 0) {
            at += 2;
            ++depth;
        }
        const std::string rest = line.substr(at);
        const size_t number = rest.find_first_not_of(' ');
        if (rest.starts_with("+ [") && rest.find(" directory") != std::string::npos) {
            dirs.resize(depth);
            dirs.push_back(word(rest, 3));
            dir.clear();
        } else if (number != std::string::npos && std::isdigit(static_cast<unsigned char>(rest[number])) &&
                   rest.find(") ", number) != std::string::npos) {
            dir = depth >= 1 && depth <= dirs.size() ? dirs[depth - 1] : "";
            name = word(rest, rest.find_first_not_of(' ', rest.find(") ", number) + 1));
        } else if (rest.find("- Tag 0x") != std::string::npos && rest.find(" bytes, ") != std::string::npos) {
            const std::string format = word(rest, rest.find(" bytes, ") + 8);
            const std::string key = "EXIF:" + dir + ":" + name;
            if (ModelGroups.count(GroupOf(key)) && !KeptFormats.count(format))
                out[file].insert(key);
            dir.clear(); // one format line per entry; later ones belong to no IFD entry
        }
    }
    return out;
}

std::string Short(const json& V)
{
    std::string s = V.dump();
    return s.size() > 60 ? s.substr(0, 57) + "..." : s;
}

struct TVerdict {
    std::vector<std::string> ModelDiffs; // the five IFDs and the thumbnail
    std::vector<std::string> OtherDiffs; // maker notes and exiftool's warnings
    bool Passes() const { return ModelDiffs.empty() && OtherDiffs.empty(); }
};

TVerdict Compare(const json& Before, const json& After, const std::set<std::string>& Unkept)
{
    TVerdict v;
    const bool thumbnail = After.contains("EXIF:IFD1:ThumbnailOffset");
    const bool gps = std::any_of(After.items().begin(), After.items().end(),
                                 [](const auto& item) { return GroupOf(item.key()) == "EXIF:GPS"; });
    for (const auto& [key, value] : Before.items()) {
        const bool model = ModelGroups.count(GroupOf(key)) > 0;
        if (!model && !IsOtherExifContent(key))
            continue;
        auto& diffs = model ? v.ModelDiffs : v.OtherDiffs;
        if (thumbnail && UncompressedThumbnailTags.count(key)) {
            if (After.contains(key))
                diffs.push_back(key + " still describes an uncompressed thumbnail");
        } else if (key == "EXIF:IFD0:GPSInfo" && !gps) {
            if (After.contains(key))
                diffs.push_back(key + " points to an empty GPS IFD");
        } else if (Unkept.count(key)) {
            if (After.contains(key))
                diffs.push_back(key + " has a type we do not keep but survived");
        } else if (!After.contains(key)) {
            diffs.push_back(key + " lost: " + Short(value));
        } else if (key == "EXIF:ExifIFD:ExifVersion") {
            if (After[key] != WrittenVersion(value, Before))
                diffs.push_back(key + " is " + Short(After[key]) + ", not " + WrittenVersion(value, Before));
        } else if (thumbnail && key == "EXIF:IFD1:Compression") {
            if (After[key] != 6)
                diffs.push_back(key + " is " + Short(After[key]) + " for a JPEG thumbnail");
        } else if (!RecomputedTags.count(key) && After[key] != value) {
            diffs.push_back(key + " changed: " + Short(value) + " -> " + Short(After[key]));
        }
    }
    for (const auto& [key, value] : After.items()) {
        const bool model = ModelGroups.count(GroupOf(key)) > 0;
        if (!(model || IsOtherExifContent(key)) || Before.contains(key) || key == "EXIF:ExifIFD:ExifVersion")
            continue;
        const auto described = JpegThumbnailTags.find(key);
        if (thumbnail && described != JpegThumbnailTags.end() && described->second == value)
            continue;
        (model ? v.ModelDiffs : v.OtherDiffs).push_back(key + " appeared: " + Short(value));
    }
    if (After.value("File:ExifByteOrder", json()) != "II")
        v.ModelDiffs.push_back("output byte order is " + Short(After.value("File:ExifByteOrder", json())));
    // A new or changed warning is how exiftool says that a maker note's
    // offsets no longer fit; one that went away is no loss.
    for (const char* key : {"ExifTool:Warning", "ExifTool:Error"})
        if (After.contains(key) && After[key] != Before.value(key, json()))
            v.OtherDiffs.push_back(std::string(key) + ": " + Short(After[key]));
    return v;
}

// Load, write little-endian, put the payload back. Empty on success.
std::string Rewrite(const Bytes& Original, const fs::path& Output)
{
    try {
        TMemoryStream file;
        testutil::Fill(file, Original);
        TExifData exif;
        exif.LoadFromStream(file);
        TMemoryStream payload;
        exif.SaveToStream(payload, false);
        file.SetPosition(0);
        if (!ReplaceJpegSegment(file, payload.Memory(), uint32_t(payload.Size()), 0xE1))
            return "ReplaceJpegSegment failed";
        testutil::WriteFile(Output, testutil::StreamBytes(file));
        return "";
    } catch (const std::exception& x) {
        return std::string("exception: ") + x.what();
    }
}

// A photo with two entries of the signed and floating types: Orientation as
// SSHORT and XResolution as FLOAT, between a Make and a Software entry.
Bytes SyntheticPhoto()
{
    TExifBlock b;
    b.IFD({{0x010F, ftASCII, 5, b.L(62)},
           {0x0112, 8, 1, b.W(1)},
           {0x011A, 11, 1, b.L(0x42900000)},
           {0x0131, ftASCII, 2, testutil::Text("x\0")}});
    b.Raw(testutil::Text("Test\0"));
    return testutil::Concat({{0xFF, 0xD8}, testutil::Segment(0xE1, b.Data()),
                             testutil::Segment(0xDB, Bytes(65, 1)),
                             testutil::Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0x34, 0xFF, 0xD9}});
}

} // namespace

TEST(ExifConformance, EveryCorpusPhotoReadsBackTheSameInExiftool)
{
    const auto photos = testutil::CorpusPhotos(true);
    REQUIRE_CORPUS(photos);
    REQUIRE_EXIFTOOL();

    testutil::TTempDir tmp;
    const fs::path corpus = testutil::CorpusDir();
    std::vector<std::string> names, originals, outputs;
    std::map<std::string, std::string> rewriteErrors;
    const auto add = [&](const std::string& name, const fs::path& original) {
        const fs::path out = tmp.Path() / ("out" + std::to_string(names.size()) + ".jpg");
        const std::string error = Rewrite(testutil::ReadFile(original), out);
        names.push_back(name);
        originals.push_back(original.string());
        outputs.push_back(out.string());
        if (!error.empty())
            rewriteErrors[name] = error;
    };
    for (const auto& p : photos)
        add(fs::relative(p, corpus).generic_string(), p);
    const fs::path synthetic = tmp.Path() / "synthetic.jpg";
    testutil::WriteFile(synthetic, SyntheticPhoto());
    add("(synthetic)", synthetic);

    const auto before = ExiftoolJson(tmp.Path(), "before", originals);
    const auto after = ExiftoolJson(tmp.Path(), "after", outputs);
    const auto unkept = UnkeptTags(tmp.Path(), originals);

    std::map<std::string, const TKnownDifference*> known;
    for (const auto& k : KnownDifferences)
        known[k.File] = &k;

    int passing = 0, photosSeen = 0, bigEndian = 0, withExif = 0;
    std::ostringstream summary;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE(name);
        ASSERT_TRUE(before.count(originals[i])) << "exiftool gave nothing for the original";
        if (rewriteErrors.count(name)) {
            ADD_FAILURE() << rewriteErrors[name];
            continue;
        }
        ASSERT_TRUE(after.count(outputs[i])) << "exiftool gave nothing for the output";
        const json& b = before.at(originals[i]);
        const std::set<std::string> dropped = unkept.count(originals[i]) ? unkept.at(originals[i]) : std::set<std::string>{};
        const TVerdict v = Compare(b, after.at(outputs[i]), dropped);

        if (name == "(synthetic)") {
            EXPECT_TRUE(dropped.empty()) << "SSHORT and FLOAT are kept types";
            EXPECT_EQ(after.at(outputs[i]).value("EXIF:IFD0:XResolution", json()), 72) << "the FLOAT survives";
            EXPECT_TRUE(v.Passes()) << ::testing::PrintToString(v.ModelDiffs) << ::testing::PrintToString(v.OtherDiffs);
            continue;
        }
        ++photosSeen;
        const bool motorola = b.value("File:ExifByteOrder", json()) == "MM";
        const bool hasExif = b.contains("File:ExifByteOrder");

        const auto k = known.find(name);
        if (k == known.end()) {
            EXPECT_TRUE(v.ModelDiffs.empty()) << ::testing::PrintToString(v.ModelDiffs);
            EXPECT_TRUE(v.OtherDiffs.empty()) << ::testing::PrintToString(v.OtherDiffs);
        } else if (k->second->Kind == TKnown::MakerNote) {
            EXPECT_TRUE(v.ModelDiffs.empty()) << ::testing::PrintToString(v.ModelDiffs);
            EXPECT_FALSE(v.OtherDiffs.empty()) << "listed as a known difference but passes: take it off the list";
            summary << "  " << name << ": " << k->second->Reason << "\n";
        } else {
            EXPECT_FALSE(v.ModelDiffs.empty()) << "listed as not read but passes: take it off the list";
            summary << "  " << name << ": " << k->second->Reason << "\n";
        }
        if (v.Passes()) {
            ++passing;
            bigEndian += motorola;
            withExif += hasExif;
        }
        known.erase(name);
    }
    for (const auto& [name, entry] : known)
        ADD_FAILURE() << "known difference for a photo that is not in the corpus: " << name;

    std::cout << passing << " of " << photosSeen << " corpus photos pass fully (" << withExif << " of them with an Exif block, "
              << bigEndian << " of those big-endian); the others differ by design:\n"
              << summary.str();
}
