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
#include "common/JpegTestUtil.h"
#include "exif/ExifBlock.h"
#include "jpeg/Thumbnail.h"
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
// Offsets into the loaded block that the writer does not aim itself (the
// strips of an uncompressed thumbnail, which the model does not hold) and
// the lengths that go with them are left out, with a thumbnail or without.
const std::set<std::string> UnaimedOffsetTags = {"EXIF:IFD1:StripOffsets", "EXIF:IFD1:StripByteCounts"};
const std::map<std::string, json> JpegThumbnailTags = {{"EXIF:IFD1:Compression", 6},
                                                       {"EXIF:IFD1:XResolution", 72},
                                                       {"EXIF:IFD1:YResolution", 72},
                                                       {"EXIF:IFD1:ResolutionUnit", 2}};

// The version written: at least 0230, at least what OffsetTime* (0231) and
// CompositeImage* (0232) need, and the loaded one when it is four digits above.
std::string WrittenVersion(const json& Before, const json& File)
{
    std::string Least = "0230";
    for (const char* Tag : {"EXIF:ExifIFD:OffsetTime", "EXIF:ExifIFD:OffsetTimeOriginal", "EXIF:ExifIFD:OffsetTimeDigitized"})
        if (File.contains(Tag))
            Least = "0231";
    for (const char* Tag : {"EXIF:ExifIFD:CompositeImage", "EXIF:ExifIFD:CompositeImageCount", "EXIF:ExifIFD:CompositeImageExposureTimes"})
        if (File.contains(Tag))
            Least = "0232";
    if (!Before.is_string())
        return Least;
    const std::string V = Before.get<std::string>();
    const bool Digits = V.size() == 4 && std::all_of(V.begin(), V.end(), [](char C) { return C >= '0' && C <= '9'; });
    return Digits && V > Least ? V : Least;
}

// TIFF formats, as exiftool names them, that the model keeps.
const std::set<std::string> KeptFormats = {"int8u", "string", "int16u", "int32u", "rational64u", "int8s",
                                           "undef", "int16s", "int32s", "rational64s", "float", "double"};

std::string GroupOf(const std::string& Key)
{
    const auto Colon = Key.rfind(':');
    return Colon == std::string::npos ? "" : Key.substr(0, Colon);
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
    const fs::path Argfile = Dir / (Name + ".args");
    {
        std::ofstream Out(Argfile);
        for (const auto& A : Args)
            Out << A << "\n";
    }
    int Status = 0;
    return RunCommand("exiftool -@ '" + Argfile.string() + "' 2>/dev/null", Status);
}

std::map<std::string, json> ExiftoolJson(const fs::path& Dir, const std::string& Name,
                                         const std::vector<std::string>& Files)
{
    std::vector<std::string> Args = {"-j", "-G0:1", "-a", "-n", "-b"};
    Args.insert(Args.end(), Files.begin(), Files.end());
    const std::string Text = Exiftool(Dir, Name, Args);
    std::map<std::string, json> Out;
    for (auto& Entry : json::parse(Text, nullptr, false))
        if (Entry.is_object() && Entry.contains("SourceFile"))
            Out[Entry["SourceFile"].get<std::string>()] = Entry;
    return Out;
}

// Per file, the tags of the five IFDs that exiftool's verbose listing shows
// with a format the model does not keep.
std::map<std::string, std::set<std::string>> UnkeptTags(const fs::path& Dir, const std::vector<std::string>& Files)
{
    std::vector<std::string> Args = {"-v2"};
    Args.insert(Args.end(), Files.begin(), Files.end());
    std::istringstream Text(Exiftool(Dir, "verbose", Args));

    // Lines look like "  | | 5)  Name = value" and "  | |     - Tag 0x9204
    // (8 bytes, rational64s[1])"; each "| " is one level of directory.
    const auto Word = [](const std::string& S, size_t From) {
        size_t End = From;
        while (End < S.size() && (std::isalnum(static_cast<unsigned char>(S[End])) || S[End] == '_'))
            ++End;
        return S.substr(From, End - From);
    };
    std::map<std::string, std::set<std::string>> Out;
    std::string File, Name, Directory;
    std::vector<std::string> Dirs;
    for (std::string Line; std::getline(Text, Line);) {
        if (Line.starts_with("======== ")) {
            File = Line.substr(9);
            Out[File];
            Dirs.clear();
            continue;
        }
        if (!Line.starts_with("  "))
            continue;
        size_t At = 2, Depth = 0;
        while (Line.compare(At, 2, "| ") == 0) {
            At += 2;
            ++Depth;
        }
        const std::string Rest = Line.substr(At);
        const size_t Number = Rest.find_first_not_of(' ');
        if (Rest.starts_with("+ [") && Rest.find(" directory") != std::string::npos) {
            Dirs.resize(Depth);
            Dirs.push_back(Word(Rest, 3));
            Directory.clear();
        } else if (Number != std::string::npos && std::isdigit(static_cast<unsigned char>(Rest[Number])) &&
                   Rest.find(") ", Number) != std::string::npos) {
            Directory = Depth >= 1 && Depth <= Dirs.size() ? Dirs[Depth - 1] : "";
            Name = Word(Rest, Rest.find_first_not_of(' ', Rest.find(") ", Number) + 1));
        } else if (Rest.find("- Tag 0x") != std::string::npos && Rest.find(" bytes, ") != std::string::npos) {
            const std::string Format = Word(Rest, Rest.find(" bytes, ") + 8);
            const std::string Key = "EXIF:" + Directory + ":" + Name;
            if (ModelGroups.count(GroupOf(Key)) && !KeptFormats.count(Format))
                Out[File].insert(Key);
            Directory.clear(); // one format line per entry; later ones belong to no IFD entry
        }
    }
    return Out;
}

std::string Short(const json& V)
{
    std::string S = V.dump();
    return S.size() > 60 ? S.substr(0, 57) + "..." : S;
}

struct TVerdict {
    std::vector<std::string> ModelDiffs; // the five IFDs and the thumbnail
    std::vector<std::string> OtherDiffs; // maker notes and exiftool's warnings
    bool Passes() const { return ModelDiffs.empty() && OtherDiffs.empty(); }
};

TVerdict Compare(const json& Before, const json& After, const std::set<std::string>& Unkept)
{
    TVerdict V;
    const bool Thumbnail = After.contains("EXIF:IFD1:ThumbnailOffset");
    const bool Gps = std::any_of(After.items().begin(), After.items().end(),
                                 [](const auto& Item) { return GroupOf(Item.key()) == "EXIF:GPS"; });
    for (const auto& [Key, Value] : Before.items()) {
        const bool Model = ModelGroups.count(GroupOf(Key)) > 0;
        if (!Model && !IsOtherExifContent(Key))
            continue;
        auto& Diffs = Model ? V.ModelDiffs : V.OtherDiffs;
        if (UnaimedOffsetTags.count(Key)) {
            if (After.contains(Key))
                Diffs.push_back(Key + " still points into the loaded block");
        } else if (Thumbnail && UncompressedThumbnailTags.count(Key)) {
            if (After.contains(Key))
                Diffs.push_back(Key + " still describes an uncompressed thumbnail");
        } else if (Key == "EXIF:IFD0:GPSInfo" && !Gps) {
            if (After.contains(Key))
                Diffs.push_back(Key + " points to an empty GPS IFD");
        } else if (Unkept.count(Key)) {
            if (After.contains(Key))
                Diffs.push_back(Key + " has a type we do not keep but survived");
        } else if (!After.contains(Key)) {
            Diffs.push_back(Key + " lost: " + Short(Value));
        } else if (Key == "EXIF:ExifIFD:ExifVersion") {
            if (After[Key] != WrittenVersion(Value, Before))
                Diffs.push_back(Key + " is " + Short(After[Key]) + ", not " + WrittenVersion(Value, Before));
        } else if (Thumbnail && Key == "EXIF:IFD1:Compression") {
            if (After[Key] != 6)
                Diffs.push_back(Key + " is " + Short(After[Key]) + " for a JPEG thumbnail");
        } else if (!RecomputedTags.count(Key) && After[Key] != Value) {
            Diffs.push_back(Key + " changed: " + Short(Value) + " -> " + Short(After[Key]));
        }
    }
    for (const auto& [Key, Value] : After.items()) {
        const bool Model = ModelGroups.count(GroupOf(Key)) > 0;
        if (!(Model || IsOtherExifContent(Key)) || Before.contains(Key) || Key == "EXIF:ExifIFD:ExifVersion")
            continue;
        const auto Described = JpegThumbnailTags.find(Key);
        if (Thumbnail && Described != JpegThumbnailTags.end() && Described->second == Value)
            continue;
        (Model ? V.ModelDiffs : V.OtherDiffs).push_back(Key + " appeared: " + Short(Value));
    }
    if (After.value("File:ExifByteOrder", json()) != "II")
        V.ModelDiffs.push_back("output byte order is " + Short(After.value("File:ExifByteOrder", json())));
    // A new or changed warning is how exiftool says that a maker note's
    // offsets no longer fit; one that went away is no loss.
    for (const char* Key : {"ExifTool:Warning", "ExifTool:Error"})
        if (After.contains(Key) && After[Key] != Before.value(Key, json()))
            V.OtherDiffs.push_back(std::string(Key) + ": " + Short(After[Key]));
    return V;
}

// Load, write little-endian, put the payload back. Empty on success.
std::string Rewrite(const Bytes& Original, const fs::path& Output)
{
    try {
        TMemoryStream File;
        testutil::Fill(File, Original);
        TExifData Exif;
        Exif.LoadFromStream(File);
        TMemoryStream Payload;
        Exif.SaveToStream(Payload, false);
        File.SetPosition(0);
        if (!ReplaceJpegSegment(File, Payload.Memory(), uint32_t(Payload.Size()), 0xE1))
            return "ReplaceJpegSegment failed";
        testutil::WriteFile(Output, testutil::StreamBytes(File));
        return "";
    } catch (const std::exception& X) {
        return std::string("exception: ") + X.what();
    }
}

// A photo with two entries of the signed and floating types: Orientation as
// SSHORT and XResolution as FLOAT, between a Make and a Software entry.
Bytes SyntheticPhoto()
{
    TExifBlock B;
    B.IFD({{0x010F, ftASCII, 5, B.L(62)},
           {0x0112, 8, 1, B.W(1)},
           {0x011A, 11, 1, B.L(0x42900000)},
           {0x0131, ftASCII, 2, testutil::Text("x\0")}});
    B.Raw(testutil::Text("Test\0"));
    return testutil::Concat({{0xFF, 0xD8}, testutil::Segment(0xE1, B.Data()),
                             testutil::Segment(0xDB, Bytes(65, 1)),
                             testutil::Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0x34, 0xFF, 0xD9}});
}

} // namespace

TEST(ExifConformance, EveryCorpusPhotoReadsBackTheSameInExiftool)
{
    const auto Photos = testutil::CorpusPhotos(true);
    REQUIRE_CORPUS(Photos);
    REQUIRE_EXIFTOOL();

    testutil::TTempDir Tmp;
    const fs::path Corpus = testutil::CorpusDir();
    std::vector<std::string> Names, Originals, Outputs;
    std::map<std::string, std::string> RewriteErrors;
    const auto Add = [&](const std::string& Name, const fs::path& Original) {
        const fs::path Out = Tmp.Path() / ("out" + std::to_string(Names.size()) + ".jpg");
        const std::string Error = Rewrite(testutil::ReadFile(Original), Out);
        Names.push_back(Name);
        Originals.push_back(Original.string());
        Outputs.push_back(Out.string());
        if (!Error.empty())
            RewriteErrors[Name] = Error;
    };
    for (const auto& P : Photos)
        Add(fs::relative(P, Corpus).generic_string(), P);
    const fs::path Synthetic = Tmp.Path() / "synthetic.jpg";
    testutil::WriteFile(Synthetic, SyntheticPhoto());
    Add("(synthetic)", Synthetic);

    const auto Before = ExiftoolJson(Tmp.Path(), "before", Originals);
    const auto After = ExiftoolJson(Tmp.Path(), "after", Outputs);
    const auto Unkept = UnkeptTags(Tmp.Path(), Originals);

    std::map<std::string, const TKnownDifference*> Known;
    for (const auto& K : KnownDifferences)
        Known[K.File] = &K;

    int Passing = 0, PhotosSeen = 0, BigEndian = 0, WithExif = 0;
    std::ostringstream Summary;
    for (size_t I = 0; I < Names.size(); ++I) {
        const std::string& Name = Names[I];
        SCOPED_TRACE(Name);
        ASSERT_TRUE(Before.count(Originals[I])) << "exiftool gave nothing for the original";
        if (RewriteErrors.count(Name)) {
            ADD_FAILURE() << RewriteErrors[Name];
            continue;
        }
        ASSERT_TRUE(After.count(Outputs[I])) << "exiftool gave nothing for the output";
        const json& B = Before.at(Originals[I]);
        const std::set<std::string> Dropped = Unkept.count(Originals[I]) ? Unkept.at(Originals[I]) : std::set<std::string>{};
        const TVerdict V = Compare(B, After.at(Outputs[I]), Dropped);

        if (Name == "(synthetic)") {
            EXPECT_TRUE(Dropped.empty()) << "SSHORT and FLOAT are kept types";
            EXPECT_EQ(After.at(Outputs[I]).value("EXIF:IFD0:XResolution", json()), 72) << "the FLOAT survives";
            EXPECT_TRUE(V.Passes()) << ::testing::PrintToString(V.ModelDiffs) << ::testing::PrintToString(V.OtherDiffs);
            continue;
        }
        ++PhotosSeen;
        const bool Motorola = B.value("File:ExifByteOrder", json()) == "MM";
        const bool HasExif = B.contains("File:ExifByteOrder");

        const auto K = Known.find(Name);
        if (K == Known.end()) {
            EXPECT_TRUE(V.ModelDiffs.empty()) << ::testing::PrintToString(V.ModelDiffs);
            EXPECT_TRUE(V.OtherDiffs.empty()) << ::testing::PrintToString(V.OtherDiffs);
        } else if (K->second->Kind == TKnown::MakerNote) {
            EXPECT_TRUE(V.ModelDiffs.empty()) << ::testing::PrintToString(V.ModelDiffs);
            EXPECT_FALSE(V.OtherDiffs.empty()) << "listed as a known difference but passes: take it off the list";
            Summary << "  " << Name << ": " << K->second->Reason << "\n";
        } else {
            EXPECT_FALSE(V.ModelDiffs.empty()) << "listed as not read but passes: take it off the list";
            Summary << "  " << Name << ": " << K->second->Reason << "\n";
        }
        if (V.Passes()) {
            ++Passing;
            BigEndian += Motorola;
            WithExif += HasExif;
        }
        Known.erase(Name);
    }
    for (const auto& [Name, Entry] : Known)
        ADD_FAILURE() << "known difference for a photo that is not in the corpus: " << Name;

    std::cout << Passing << " of " << PhotosSeen << " corpus photos pass fully (" << WithExif << " of them with an Exif block, "
              << BigEndian << " of those big-endian); the others differ by design:\n"
              << Summary.str();
}

namespace {

// exiftool's warnings on File with its validation on (-validate without
// the line that counts them), one per line.
std::set<std::string> Warnings(const std::string& File)
{
    int Status = 0;
    std::istringstream Lines(RunCommand("exiftool -api validate=1 -warning -a -s3 '" + File + "' 2>/dev/null", Status));
    std::set<std::string> Out;
    for (std::string Line; std::getline(Lines, Line);)
        Out.insert(Line);
    return Out;
}

// What exiftool reads in IFD0, the Exif IFD and the GPS IFD, but the
// pointers that the writer aims and the version it writes.
std::map<std::string, json> MainTags(const json& Entry)
{
    std::map<std::string, json> Out;
    for (const auto& [Key, Value] : Entry.items())
        if ((Key.starts_with("EXIF:IFD0:") || Key.starts_with("EXIF:ExifIFD:") || Key.starts_with("EXIF:GPS:")) &&
            !RecomputedTags.count(Key) && Key != "EXIF:ExifIFD:ExifVersion")
            Out[Key] = Value;
    return Out;
}

} // namespace

// Two cameras' blocks whose pointers the writer once got wrong: an IFD1
// with Exif and GPS pointers of its own (left pointing into the new
// layout), a GPS pointer stored as SLONG (not followed, the location lost).
// Through the core's update and through the built program's,
// exiftool reads the same tags and finds no new fault.
TEST(ExifConformance, PointerEntriesReadTheSameAfterTheUpdate)
{
    REQUIRE_EXIFTOOL();
    constexpr int32_t W = 320, H = 240;
    Bytes Picture = jpegtest::MakeJpeg(W, H, jpegtest::Scene);
    Picture.erase(Picture.begin(), Picture.begin() + 2); // its SOI: the fixture brings one
    const struct {
        const char* Name;
        Bytes Block;
    } Cases[] = {
        {"Olympus, IFD1 with pointers of its own", exiftest::OlympusIFD1WithSubIFDs(W, H)},
        {"Canon, GPS pointer stored as SLONG", exiftest::CanonGpsPointerAsSlong(W, H)},
    };
    testutil::TTempDir Tmp;
    for (size_t I = 0; I < std::size(Cases); ++I) {
        SCOPED_TRACE(Cases[I].Name);
        const std::string Base = (Tmp.Path() / ("f" + std::to_string(I))).string();
        const std::string In = Base + ".jpg";
        testutil::WriteFile(In, testutil::Concat({{0xFF, 0xD8}, testutil::Segment(0xE1, Cases[I].Block), Picture}));
        std::vector<std::string> Outputs;
        TMemoryStream Updated;
        testutil::Fill(Updated, testutil::ReadFile(In));
        ASSERT_TRUE(UpdateThumbnail(Updated, 120, 90));
        testutil::WriteFile(Base + "-core.jpg", testutil::StreamBytes(Updated));
        Outputs.push_back(Base + "-core.jpg");
#ifdef MINIPIC_CLI_PATH
        int Status = -1;
        RunCommand(std::string("'") + MINIPIC_CLI_PATH + "' -s 120 -q 90 -o '" + Base + "-cli.jpg' '" + In + "'",
                   Status);
        ASSERT_EQ(Status, 0);
        Outputs.push_back(Base + "-cli.jpg");
#endif
        std::vector<std::string> Files = Outputs;
        Files.push_back(In);
        const auto Read = ExiftoolJson(Tmp.Path(), "read" + std::to_string(I), Files);
        ASSERT_TRUE(Read.count(In));
        const auto Expected = MainTags(Read.at(In));
        ASSERT_GT(Expected.size(), 20u) << "exiftool reads the fixture";
        EXPECT_TRUE(std::any_of(Expected.begin(), Expected.end(),
                                [](const auto& Item) { return Item.first == "EXIF:GPS:GPSLatitude"; }));
        const std::set<std::string> Known = Warnings(In);
        for (const auto& Out : Outputs) {
            SCOPED_TRACE(Out);
            ASSERT_TRUE(Read.count(Out));
            EXPECT_EQ(MainTags(Read.at(Out)), Expected);
            for (const auto& W : Warnings(Out))
                EXPECT_TRUE(Known.count(W)) << "new warning: " << W;
        }
    }
}
