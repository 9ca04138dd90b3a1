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
    const std::string s = V.dump();
    return s.size() > 60 ? s.substr(0, 57) + "..." : s;
}

// What differs in the groups that Kept picks out.
template <class F>
std::vector<std::string> Differences(const json& Before, const json& After, F Kept)
{
    std::vector<std::string> out;
    for (const auto& [key, value] : Before.items()) {
        if (!Kept(key) || IsOffset(key))
            continue;
        if (!After.contains(key))
            out.push_back(key + " lost: " + Short(value));
        else if (After[key] != value)
            out.push_back(key + ": " + Short(value) + " -> " + Short(After[key]));
    }
    for (const auto& [key, value] : After.items())
        if (Kept(key) && !IsOffset(key) && !Before.contains(key))
            out.push_back(key + " appeared: " + Short(value));
    return out;
}

bool Reads(const json& Entry, bool (*Kept)(const std::string&))
{
    for (const auto& [key, value] : Entry.items())
        if (Kept(key))
            return true;
    return false;
}

} // namespace

TEST(KeptMetadata, MakerNotesAndXmpReadTheSameAfterTheUpdate)
{
    const auto photos = testutil::CorpusPhotos(true);
    REQUIRE_CORPUS(photos);
    REQUIRE_EXIFTOOL();
    REQUIRE_EXIV2();

    testutil::TTempDir tmp;
    std::vector<std::string> names, originals, outputs;
    for (const auto& p : photos) {
        TMemoryStream s;
        testutil::Fill(s, testutil::ReadFile(p));
        bool updated = false;
        try {
            updated = UpdateThumbnail(s, 160, 70);
        } catch (const std::exception&) {
            // A picture that cannot be decoded is not updated: nothing is lost.
        }
        if (!updated)
            continue;
        const fs::path out = tmp.Path() / ("out" + std::to_string(names.size()) + ".jpg");
        testutil::WriteFile(out, testutil::StreamBytes(s));
        names.push_back(fs::relative(p, testutil::CorpusDir()).generic_string());
        originals.push_back(p.string());
        outputs.push_back(out.string());
    }
    ASSERT_FALSE(names.empty());
    const auto before = ExiftoolJson(tmp.Path(), "before", originals);
    const auto after = ExiftoolJson(tmp.Path(), "after", outputs);

    int makerNotes = 0, makerNotesSame = 0, xmp = 0, xmpSame = 0, exiv2Notes = 0, exiv2Same = 0, previews = 0;
    std::set<std::string> listed;
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(before.count(originals[i]) && after.count(outputs[i])) << "exiftool read nothing";
        const json& b = before.at(originals[i]);
        const json& a = after.at(outputs[i]);
        auto noteDiffs = Differences(b, a, IsMakerNote);
        const auto xmpDiffs = Differences(b, a, IsXmp);
        // A new warning is how exiftool says that a maker note's offsets no longer fit.
        if (a.contains("ExifTool:Warning") && a["ExifTool:Warning"] != b.value("ExifTool:Warning", json()))
            noteDiffs.push_back("ExifTool:Warning: " + Short(a["ExifTool:Warning"]));
        // An editor that moved the note without mending its offsets leaves
        // exiv2 reading the original wrongly (exiftool says it adjusted the
        // base); the update mends them, so exiv2's values may change there.
        const bool misread = b.value("ExifTool:Warning", json()).dump().find("Adjusted MakerNotes base") != std::string::npos;
        const TExiv2Note exiv2Before = Exiv2(tmp.Path(), originals[i]);
        // Only where exiv2 reads a maker note: its other warnings are not about one.
        const auto exiv2Diffs = exiv2Before.Keys.empty()
                                    ? std::vector<std::string>{}
                                    : Exiv2Differences(exiv2Before, Exiv2(tmp.Path(), outputs[i]), !misread);
        // The camera's preview, compared byte for byte (exiftool gives it in base64).
        for (const auto& [key, value] : b.items())
            if (key.ends_with(":PreviewImage") && IsMakerNote(key)) {
                ++previews;
                if (!a.contains(key) || a[key] != value)
                    noteDiffs.push_back(key + ": the preview's bytes differ or are lost");
            }
        auto diffs = noteDiffs;
        diffs.insert(diffs.end(), xmpDiffs.begin(), xmpDiffs.end());
        diffs.insert(diffs.end(), exiv2Diffs.begin(), exiv2Diffs.end());
        exiv2Notes += !exiv2Before.Keys.empty();
        exiv2Same += !exiv2Before.Keys.empty() && exiv2Diffs.empty();

        const bool hasNote = Reads(b, IsMakerNote), hasXmp = Reads(b, IsXmp);
        makerNotes += hasNote;
        xmp += hasXmp;
        makerNotesSame += hasNote && noteDiffs.empty();
        xmpSame += hasXmp && xmpDiffs.empty();

        const auto known = KnownDifferences.find(names[i]);
        if (known == KnownDifferences.end()) {
            EXPECT_TRUE(diffs.empty()) << ::testing::PrintToString(diffs);
        } else {
            EXPECT_FALSE(diffs.empty()) << "listed as differing but reads the same: take it off the list";
            listed.insert(names[i]);
        }
    }
    for (const auto& [name, reason] : KnownDifferences)
        EXPECT_TRUE(listed.count(name)) << "listed but not updated or not in the corpus: " << name;

    EXPECT_GT(makerNotes, 0);
    EXPECT_GT(xmp, 0);
    EXPECT_GT(exiv2Notes, 0);
    EXPECT_GT(previews, 0);
    std::cout << names.size() << " of " << photos.size() << " corpus photos updated; " << makerNotes
              << " with a maker note exiftool reads, " << makerNotesSame << " of them read the same after the update; "
              << xmp << " with XMP, " << xmpSame << " of them the same; " << exiv2Notes
              << " with a maker note exiv2 reads, " << exiv2Same << " of them read the same; " << previews
              << " maker-note previews compared byte for byte\n";
}
