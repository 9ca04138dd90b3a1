// Every corpus photo through the thumbnail update, with exiftool and exiv2 as
// the judges of what the update keeps: what exiftool reads in the maker-note
// and XMP groups before the update (the cameras' preview images byte for byte
// among them), it reads after it, with the same values; what exiv2 reads
// under maker-note keys, it reads after it, with no new warning. Offsets are
// left out of the comparison: they move with the new block.

#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/ExternalTool.h"
#include "common/ExiftoolJson.h"
#include "common/Exiv2Note.h"
#include "common/TestUtil.h"
#include "jpeg/Thumbnail.h"

using json = nlohmann::json;
using testutil::Bytes;
namespace fs = std::filesystem;

namespace {

// Photos whose maker note or XMP exiftool reads differently after the update,
// with the reason. None at present; a photo that starts to differ needs an
// entry here with what could not be overcome.
const std::map<std::string, std::string> KnownDifferences = {};

using testutil::ExiftoolJson;
using testutil::Exiv2;
using testutil::Exiv2Differences;
using testutil::TExiv2Note;

// Maker notes inside the Exif block (CIFF is Canon's APP0 record, which the
// update drops with every APP0 segment) and every XMP group.
bool IsMakerNote(const std::string& Key)
{
    return Key.starts_with("MakerNotes:") && !Key.starts_with("MakerNotes:CIFF:");
}
bool IsXmp(const std::string& Key)
{
    return Key.starts_with("XMP:");
}
// Positions in the block or the file, which the new block moves.
bool IsOffset(const std::string& Key)
{
    return Key.ends_with("Offset") || Key.ends_with("Start");
}

std::string Short(const json& V)
{
    const std::string S = V.dump();
    return S.size() > 60 ? S.substr(0, 57) + "..." : S;
}

// What differs in the groups that Kept picks out.
template <class F>
std::vector<std::string> Differences(const json& Before, const json& After, F Kept)
{
    std::vector<std::string> Out;
    for (const auto& [Key, Value] : Before.items()) {
        if (!Kept(Key) || IsOffset(Key))
            continue;
        if (!After.contains(Key))
            Out.push_back(Key + " lost: " + Short(Value));
        else if (After[Key] != Value)
            Out.push_back(Key + ": " + Short(Value) + " -> " + Short(After[Key]));
    }
    for (const auto& [Key, Value] : After.items())
        if (Kept(Key) && !IsOffset(Key) && !Before.contains(Key))
            Out.push_back(Key + " appeared: " + Short(Value));
    return Out;
}

bool Reads(const json& Entry, bool (*Kept)(const std::string&))
{
    for (const auto& [Key, Value] : Entry.items())
        if (Kept(Key))
            return true;
    return false;
}

} // namespace

TEST(KeptMetadata, MakerNotesAndXmpReadTheSameAfterTheUpdate)
{
    const auto Photos = testutil::CorpusPhotos(true);
    REQUIRE_CORPUS(Photos);
    REQUIRE_EXIFTOOL();
    REQUIRE_EXIV2();

    testutil::TTempDir Tmp;
    std::vector<std::string> Names, Originals, Outputs;
    std::set<std::string> PreviewMadeAnew; // a maker note's preview that lied, made anew in its place
    for (const auto& P : Photos) {
        TMemoryStream S;
        testutil::Fill(S, testutil::ReadFile(P));
        bool Updated = false;
        TThumbnailUsed Used;
        try {
            Updated = UpdateThumbnail(S, 160, 70, &Used);
            for (const TPictureRefresh& R : Used.Pictures)
                if (R.Kind == TPictureKind::MakerNote && R.Rebuilt)
                    PreviewMadeAnew.insert(P.string());
        } catch (const std::exception&) {
            // A picture that cannot be decoded is not updated: nothing is lost.
        }
        if (!Updated)
            continue;
        const fs::path Out = Tmp.Path() / ("out" + std::to_string(Names.size()) + ".jpg");
        testutil::WriteFile(Out, testutil::StreamBytes(S));
        Names.push_back(fs::relative(P, testutil::CorpusDir()).generic_string());
        Originals.push_back(P.string());
        Outputs.push_back(Out.string());
    }
    ASSERT_FALSE(Names.empty());
    const auto Before = ExiftoolJson(Tmp.Path(), "before", Originals);
    const auto After = ExiftoolJson(Tmp.Path(), "after", Outputs);

    int MakerNotes = 0, MakerNotesSame = 0, Xmp = 0, XmpSame = 0, Exiv2Notes = 0, Exiv2Same = 0, Previews = 0;
    std::set<std::string> Listed;
    for (size_t I = 0; I < Names.size(); ++I) {
        SCOPED_TRACE(Names[I]);
        ASSERT_TRUE(Before.count(Originals[I]) && After.count(Outputs[I])) << "exiftool read nothing";
        const json& B = Before.at(Originals[I]);
        const json& A = After.at(Outputs[I]);
        auto NoteDiffs = Differences(B, A, IsMakerNote);
        const auto XmpDiffs = Differences(B, A, IsXmp);
        // A new warning is how exiftool says that a maker note's offsets no longer fit.
        if (A.contains("ExifTool:Warning") && A["ExifTool:Warning"] != B.value("ExifTool:Warning", json()))
            NoteDiffs.push_back("ExifTool:Warning: " + Short(A["ExifTool:Warning"]));
        // An editor that moved the note without mending its offsets leaves
        // exiv2 reading the original wrongly (exiftool says it adjusted the
        // base); the update mends them, so exiv2's values may change there.
        const bool Misread = B.value("ExifTool:Warning", json()).dump().find("Adjusted MakerNotes base") != std::string::npos;
        const TExiv2Note Exiv2Before = Exiv2(Tmp.Path(), Originals[I]);
        // Only where exiv2 reads a maker note: its other warnings are not about one.
        auto Exiv2Diffs = Exiv2Before.Keys.empty()
                                    ? std::vector<std::string>{}
                                    : Exiv2Differences(Exiv2Before, Exiv2(Tmp.Path(), Outputs[I]), !Misread);
        // The camera's preview, compared byte for byte (exiftool gives it in
        // base64); one that no longer showed the picture was made anew in
        // its place and byte length.
        const bool MadeAnew = PreviewMadeAnew.count(Originals[I]) > 0;
        // exiv2 shows the start of Casio's preview value: its length stays.
        const auto PreviewBytes = [](const std::string& D) {
            return D.find(":PreviewImage: ") != std::string::npos || D.find(".PreviewImage: ") != std::string::npos;
        };
        if (MadeAnew) {
            std::erase_if(NoteDiffs, PreviewBytes);
            std::erase_if(Exiv2Diffs, PreviewBytes);
        }
        for (const auto& [Key, Value] : B.items())
            if (Key.ends_with(":PreviewImage") && IsMakerNote(Key)) {
                ++Previews;
                if (!A.contains(Key) || (MadeAnew ? A[Key].dump().size() != Value.dump().size() : A[Key] != Value))
                    NoteDiffs.push_back(Key + ": the preview's bytes differ or are lost");
            }
        auto Diffs = NoteDiffs;
        Diffs.insert(Diffs.end(), XmpDiffs.begin(), XmpDiffs.end());
        Diffs.insert(Diffs.end(), Exiv2Diffs.begin(), Exiv2Diffs.end());
        Exiv2Notes += !Exiv2Before.Keys.empty();
        Exiv2Same += !Exiv2Before.Keys.empty() && Exiv2Diffs.empty();

        const bool HasNote = Reads(B, IsMakerNote), HasXmp = Reads(B, IsXmp);
        MakerNotes += HasNote;
        Xmp += HasXmp;
        MakerNotesSame += HasNote && NoteDiffs.empty();
        XmpSame += HasXmp && XmpDiffs.empty();

        const auto Known = KnownDifferences.find(Names[I]);
        if (Known == KnownDifferences.end()) {
            EXPECT_TRUE(Diffs.empty()) << ::testing::PrintToString(Diffs);
        } else {
            EXPECT_FALSE(Diffs.empty()) << "listed as differing but reads the same: take it off the list";
            Listed.insert(Names[I]);
        }
    }
    for (const auto& [Name, Reason] : KnownDifferences)
        EXPECT_TRUE(Listed.count(Name)) << "listed but not updated or not in the corpus: " << Name;

    EXPECT_GT(MakerNotes, 0);
    EXPECT_GT(Xmp, 0);
    EXPECT_GT(Exiv2Notes, 0);
    EXPECT_GT(Previews, 0);
    std::cout << Names.size() << " of " << Photos.size() << " corpus photos updated; " << MakerNotes
              << " with a maker note exiftool reads, " << MakerNotesSame << " of them read the same after the update; "
              << Xmp << " with XMP, " << XmpSame << " of them the same; " << Exiv2Notes
              << " with a maker note exiv2 reads, " << Exiv2Same << " of them read the same; " << Previews
              << " maker-note previews compared byte for byte\n";
}
