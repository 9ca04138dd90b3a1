// One small photo per maker-note layout that the sample photos lack, each
// loaded, written in the order it came in, loaded and written once more,
// with exiftool and exiv2 as the judges: what they read in the maker note
// before, they read after both writes, with the same values and no new
// warning, the preview picture byte for byte.

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/ExiftoolJson.h"
#include "common/Exiv2Note.h"
#include "common/ExternalTool.h"
#include "exif/ExifBlock.h"
#include "exif/MakerNote.h"
#include "exif/NoteBytes.h"
#include "jpeg/Thumbnail.h"
#include "segments/JpegSegments.h"
#include "common/JpegTestUtil.h"

using json = nlohmann::json;
using exiftest::TExifBlock;
using notebytes::Long;
using notebytes::MakeNote;
using notebytes::TNoteEntry;
using notebytes::Word;
using testutil::Bytes;
using testutil::Concat;
using testutil::Text;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t NoteAt = 200; // TIFF offset of the note in each fixture

// A JPEG skeleton around an Exif block with Make, Model and an Exif IFD
// holding only the maker note at NoteAt; After follows the note in the
// block. Kodak, when given, builds a maker's IFD from the TIFF offset it
// gets, which stands behind After and which 0x8290 in the 0th IFD points to.
Bytes Photo(bool BigEndian, const std::string& Make, const std::string& Model, const Bytes& Note,
            const Bytes& After = {}, Bytes (*Kodak)(uint32_t Offset, bool BigEndian) = nullptr)
{
    TExifBlock b(BigEndian);
    const uint32_t entries = Kodak ? 4 : 3;
    const uint32_t makeAt = 8 + 2 + 12 * entries + 4, modelAt = makeAt + uint32_t(Make.size() + 1);
    const uint32_t exifAt = modelAt + uint32_t(Model.size() + 1);
    const uint32_t kodakAt = NoteAt + uint32_t(Note.size() + After.size());
    b.U16(uint16_t(entries));
    b.Entry({0x010F, ftASCII, uint32_t(Make.size() + 1), b.L(makeAt)});
    b.Entry({0x0110, ftASCII, uint32_t(Model.size() + 1), b.L(modelAt)});
    if (Kodak)
        b.Entry({tagKodakIFD, ftLONG, 1, b.L(kodakAt)});
    b.Entry({tagExifIFDPointer, ftLONG, 1, b.L(exifAt)}).U32(0);
    b.Raw(Text(Make + '\0')).Raw(Text(Model + '\0'));
    b.IFD({{tagMakerNote, ftUNDEFINED, uint32_t(Note.size()), b.L(NoteAt)}});
    if (b.Here() > NoteAt)
        throw std::logic_error("Photo: the names are too long for the note's place");
    b.Raw(Bytes(NoteAt - b.Here(), 0)).Raw(Note).Raw(After);
    if (Kodak)
        b.Raw(Kodak(kodakAt, BigEndian));
    return Concat({{0xFF, 0xD8}, testutil::Segment(0xE1, b.Data()), testutil::Segment(0xDB, Bytes(65, 1)),
                   testutil::Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0x34, 0xFF, 0xD9}});
}

// Load, write in the loaded order, put the payload back.
Bytes Rewrite(const Bytes& Jpeg)
{
    TMemoryStream file;
    testutil::Fill(file, Jpeg);
    TExifData exif;
    exif.LoadFromStream(file);
    TMemoryStream payload;
    exif.SaveToStream(payload, exif.LoadedBigEndian);
    file.SetPosition(0);
    if (!ReplaceJpegSegment(file, payload.Memory(), uint32_t(payload.Size()), 0xE1))
        throw std::runtime_error("ReplaceJpegSegment failed");
    return testutil::StreamBytes(file);
}

const Bytes PreviewPicture = Concat({{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00}, Bytes(66, 7), {0xFF, 0xD9}});

// Olympus and Epson before 2004: "OLYMP\0", version, an IFD whose offsets
// count from the block's TIFF header; one entry of a type no reader knows.
Bytes OldOlympus()
{
    const std::vector<TNoteEntry> entries = {
        {0x0200, ftLONG, 3, Concat({Long(1, false), Long(2, false), Long(3, false)})}, // SpecialMode
        {0x0201, ftSHORT, 1, Word(2, false)},                                          // Quality
        {0x0207, ftASCII, 8, Text("SX751\0\0\0")},                                     // CameraType
        {0x0209, ftUNDEFINED, 12, Text("OLYMPUS DIGI")},                               // CameraID
        {0x0300, 0, 0, Long(0, false)},                                                // a type nobody knows
        {0x1001, ftSRATIONAL, 1, Concat({Long(79, false), Long(10, false)})},          // ISOValue
    };
    return Photo(false, "OLYMPUS OPTICAL CO.,LTD", "E-10",
                 MakeNote(Text("OLYMP\0\1\0"), entries, NoteAt, false));
}

// Olympus's E-1 generation: "OLYMP\0", offsets from the TIFF header, and the
// Equipment sub-IFD (0x2010) stored as a block of bytes whose count is two
// short of its directory and whose values lie behind it.
Bytes OlympusEquipmentBlock()
{
    const std::vector<TNoteEntry> equipment = {
        {0x0000, ftUNDEFINED, 4, Text("0100")},                                   // EquipmentVersion
        {0x0100, ftASCII, 6, Text("E-1\0\0\0")},                                   // CameraType2
        {0x0101, ftASCII, 12, Text("4010012345\0\0")},                            // SerialNumber
        {0x0201, ftBYTE, 6, Bytes{0, 1, 1, 0, 0, 0}},                               // LensType
    };
    const uint32_t blockCount = 12 * uint32_t(equipment.size()) + 4;
    const std::vector<TNoteEntry> entries = {
        {0x0200, ftLONG, 3, Concat({Long(0, false), Long(1, false), Long(0, false)})}, // SpecialMode
        {0x0207, ftASCII, 6, Text("E-1\0\0\0")},                                      // CameraType
        {0x2010, ftUNDEFINED, blockCount, Bytes(blockCount, 0)},                      // Equipment, set below
    };
    const Bytes note = MakeNote(Text("OLYMP\0\1\0"), entries, NoteAt, false);
    const uint32_t at = uint32_t(note.size()) - blockCount;
    return Photo(false, "OLYMPUS OPTICAL CO.,LTD", "E-1",
                 Concat({Bytes(note.begin(), note.begin() + at), MakeNote({}, equipment, NoteAt + at, false)}));
}

// An old Olympus whose preview (0x0088, 0x0089), addressed from the TIFF
// header, lies Gap bytes behind the note.
Bytes OldOlympusPreviewPastTheNote(uint32_t Gap)
{
    const std::vector<TNoteEntry> entries = {
        {0x0088, ftLONG, 1, Long(0, false)},                                           // PreviewImageStart, set below
        {0x0089, ftLONG, 1, Long(uint32_t(PreviewPicture.size()), false)},             // PreviewImageLength
        {0x0200, ftLONG, 3, Concat({Long(0, false), Long(1, false), Long(0, false)})}, // SpecialMode
        {0x0207, ftASCII, 8, Text("SX756\0\0\0")},                                    // CameraType
    };
    Bytes note = MakeNote(Text("OLYMP\0\1\0"), entries, NoteAt, false);
    const Bytes start = Long(NoteAt + uint32_t(note.size()) + Gap, false);
    std::copy(start.begin(), start.end(), note.begin() + 8 + 2 + 8);
    return Photo(false, "OLYMPUS OPTICAL CO.,LTD", "C720UZ", note, Concat({Bytes(Gap, 0x5A), PreviewPicture}));
}

// Nikon's third format with a TIFF header at 10 of the note; the preview IFD
// and the preview lie past the note's declared length, Gap bytes behind it
// (other bytes of the block in between).
Bytes NikonPreviewPastTheEnd(uint32_t Gap)
{
    const std::vector<TNoteEntry> entries = {
        {0x0001, ftUNDEFINED, 4, Text("0210")},                          // MakerNoteVersion
        {0x0002, ftSHORT, 2, Concat({Word(0, false), Word(200, false)})}, // ISO
        {0x0004, ftASCII, 8, Text("FINE   \0")},                         // Quality
        {0x0011, ftLONG, 1, Long(0, false)},                             // PreviewIFD, set below
    };
    const Bytes header = Concat({Text("Nikon\0\2\x10\0\0"), Text("II*\0"), Long(8, false)});
    Bytes note = MakeNote(header, entries, -10, false);
    // The preview IFD right behind the declared end, then the picture.
    const uint32_t ifd = uint32_t(note.size()) - 10 + Gap, picture = ifd + 2 + 3 * 12 + 4;
    const Bytes link = Long(ifd, false);
    std::copy(link.begin(), link.end(), note.begin() + long(header.size() + 2 + 3 * 12 + 8));
    const Bytes after = Concat({Bytes(Gap, 0x5A), Word(3, false),
                                Word(0x0103, false), Word(ftSHORT, false), Long(1, false), Word(6, false), Word(0, false),
                                Word(0x0201, false), Word(ftLONG, false), Long(1, false), Long(picture, false),
                                Word(0x0202, false), Word(ftLONG, false), Long(1, false),
                                Long(uint32_t(PreviewPicture.size()), false),
                                Long(0, false), PreviewPicture});
    return Photo(false, "NIKON CORPORATION", "NIKON D70", note, after);
}

// Minolta: an IFD at the note's start in a big-endian block, offsets from
// the block's TIFF header.
Bytes Minolta()
{
    const std::vector<TNoteEntry> entries = {
        {0x0000, ftUNDEFINED, 4, Text("MLT0")},                // MakerNoteVersion
        {0x0040, ftLONG, 1, Long(123456, true)},               // CompressedImageSize
        {0x0101, ftLONG, 1, Long(1, true)},                    // ColorMode
        {0x0102, ftLONG, 1, Long(2, true)},                    // MinoltaQuality
        {0x0E00, ftUNDEFINED, 8, Text("PrintIM\0")},           // a PrintIM block (cut short)
        {0x0F00, ftUNDEFINED, 12, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    return Photo(true, "Minolta Co., Ltd.", "DiMAGE 7", MakeNote({}, entries, NoteAt, true));
}

// Minolta whose PrintIM block, addressed from the block's TIFF header, lies
// Gap bytes past the note's end.
Bytes MinoltaPrintIMPastTheNote(uint32_t Gap)
{
    const Bytes printIM = Concat({Text("PrintIM\0" "0300"), Bytes{0, 0}, Word(2, true), Word(0x0001, true),
                                  Long(0x00160016, true), Word(0x0002, true), Long(1, true)});
    const std::vector<TNoteEntry> entries = {
        {0x0000, ftUNDEFINED, 4, Text("MLT0")},                // MakerNoteVersion
        {0x0101, ftLONG, 1, Long(1, true)},                    // ColorMode
        {0x0103, ftLONG, 1, Long(4, true)},                    // MinoltaImageSize
        {0x0E00, ftUNDEFINED, 4, Bytes(4, 0)},                 // PrintIM, set below
        {0x0F00, ftUNDEFINED, 12, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    Bytes note = MakeNote({}, entries, NoteAt, true);
    const Bytes count = Long(uint32_t(printIM.size()), true);
    const Bytes offset = Long(NoteAt + uint32_t(note.size()) + Gap, true);
    std::copy(count.begin(), count.end(), note.begin() + 2 + 3 * 12 + 4);
    std::copy(offset.begin(), offset.end(), note.begin() + 2 + 3 * 12 + 8);
    return Photo(true, "Minolta Co., Ltd.", "DiMAGE 7", note, Concat({Bytes(Gap, 0x5A), printIM}));
}

// Sony: "SONY DSC " and three zeros, an IFD with offsets from the TIFF header.
Bytes Sony()
{
    const std::vector<TNoteEntry> entries = {
        {0x0102, ftLONG, 1, Long(2, false)},                                  // Quality
        {0x0104, ftSRATIONAL, 1, Concat({Long(uint32_t(-1), false), Long(3, false)})}, // FlashExposureComp
        {0xB020, ftASCII, 9, Text("Standard\0")},                             // ColorReproduction
        {0xB040, ftSHORT, 1, Word(0, false)},                                 // Macro
    };
    return Photo(false, "SONY", "DSC-W1", MakeNote(Text("SONY DSC \0\0\0"), entries, NoteAt, false));
}

// Sony with "SONY DSC " (the DSLR-A100): 0xB028 points to an IFD of
// Minolta's, inside the note, whose values count from the TIFF header too.
Bytes SonyWithMinoltaIFD()
{
    const std::vector<TNoteEntry> inner = {
        {0x0000, ftUNDEFINED, 4, Text("MLT0")},                                  // MakerNoteVersion
        {0x0101, ftLONG, 1, Long(1, false)},                                     // ColorMode
        {0x0F00, ftUNDEFINED, 12, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, // MinoltaCameraSettings2
    };
    const std::vector<TNoteEntry> entries = {
        {0x0102, ftLONG, 1, Long(2, false)},                 // Quality
        {0xB020, ftASCII, 9, Text("Standard\0")},             // ColorReproduction
        {0xB028, ftLONG, 1, Long(0, false)},                 // MinoltaMakerNote, set below
    };
    Bytes note = MakeNote(Text("SONY DSC \0\0\0"), entries, NoteAt, false);
    const uint32_t at = uint32_t(note.size());
    const Bytes pointer = Long(NoteAt + at, false);
    std::copy(pointer.begin(), pointer.end(), note.begin() + 12 + 2 + 2 * 12 + 8);
    note = Concat({note, MakeNote({}, inner, NoteAt + at, false)});
    return Photo(false, "SONY", "DSLR-A100", note);
}

// Sony's Alpha 6000 family: no header, an IFD with offsets from the TIFF
// header, enciphered blocks (0x2010, 0x9050, 0x9400) as out-of-line values.
Bytes SonyWithoutHeader()
{
    const auto block = [](size_t Size, uint8_t Seed) {
        Bytes b(Size);
        for (size_t i = 0; i < Size; ++i)
            b[i] = uint8_t(i * 13 + Seed);
        return b;
    };
    const std::vector<TNoteEntry> entries = {
        {0x0102, ftLONG, 1, Long(2, false)},                                            // Quality
        {0x0104, ftSRATIONAL, 1, Concat({Long(uint32_t(-1), false), Long(3, false)})},  // FlashExposureComp
        {0x0112, ftSLONG, 1, Long(0, false)},                                           // WhiteBalanceFineTune
        {0x2010, ftUNDEFINED, 6144, block(6144, 1)},                                    // Tag2010 (enciphered)
        {0x9050, ftUNDEFINED, 944, block(944, 2)},                                      // Tag9050 (enciphered)
        {0x9400, ftUNDEFINED, 82, block(82, 3)},                                        // Tag9400 (enciphered)
        {0xB020, ftASCII, 9, Text("Standard\0")},                                      // CreativeStyle
    };
    return Photo(false, "SONY", "ILCE-6000", MakeNote({}, entries, NoteAt, false));
}

// Minolta whose preview (0x0088, 0x0089), addressed from the TIFF header,
// lies Gap bytes behind the note, as the DiMAGE A1 writes it.
Bytes MinoltaPreviewPastTheNote(uint32_t Gap)
{
    const std::vector<TNoteEntry> entries = {
        {0x0000, ftUNDEFINED, 4, Text("MLT0")},                                  // MakerNoteVersion
        {0x0088, ftLONG, 1, Long(0, true)},                                      // PreviewImageStart, set below
        {0x0089, ftLONG, 1, Long(uint32_t(PreviewPicture.size()), true)},        // PreviewImageLength
        {0x0101, ftLONG, 1, Long(1, true)},                                      // ColorMode
        {0x0F00, ftUNDEFINED, 12, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, // MinoltaCameraSettings2
    };
    Bytes note = MakeNote({}, entries, NoteAt, true);
    const Bytes start = Long(NoteAt + uint32_t(note.size()) + Gap, true);
    std::copy(start.begin(), start.end(), note.begin() + 2 + 12 + 8);
    return Photo(true, "Minolta Co., Ltd.", "DiMAGE A1", note, Concat({Bytes(Gap, 0x5A), PreviewPicture}));
}

// Pentax "AOC": a preview addressed from the TIFF header, lying Gap bytes
// behind the note.
Bytes PentaxPreviewBehindTheNote(uint32_t Gap, const Bytes& Preview = PreviewPicture)
{
    const std::vector<TNoteEntry> entries = {
        {0x0001, ftSHORT, 1, Word(0, true)},                         // PentaxModelType
        {0x0003, ftLONG, 1, Long(uint32_t(Preview.size()), true)},   // PreviewImageLength
        {0x0004, ftLONG, 1, Long(0, true)},                          // PreviewImageStart, set below
        {0x0008, ftSHORT, 1, Word(1, true)},                         // Quality
        {0x0029, ftUNDEFINED, 6, Text("abcdef")},                    // FrameNumber (out of line)
    };
    Bytes note = MakeNote(Text("AOC\0MM"), entries, NoteAt, true);
    const Bytes start = Long(NoteAt + uint32_t(note.size()) + Gap, true);
    std::copy(start.begin(), start.end(), note.begin() + long(6 + 2 + 2 * 12 + 8));
    return Photo(true, "PENTAX Corporation", "PENTAX *ist D", note, Concat({Bytes(Gap, 0x5A), Preview}));
}

// A Kodak professional back: KodakIFD, pointed to from the 0th IFD, with
// values addressed from the TIFF header like the block's own.
Bytes KodakIFD(uint32_t Offset, bool BigEndian)
{
    const std::vector<TNoteEntry> entries = {
        {0x0000, ftBYTE, 4, Bytes{1, 0, 0, 0}},                                      // KodakVersion
        {0x0003, ftRATIONAL, 1, Concat({Long(29, BigEndian), Long(8, BigEndian)})},  // ExposureValue
        {0x03E9, ftASCII, 13, Text("100_0001.DCR\0")},                               // OriginalFileName
        {0x03EB, ftSHORT, 1, Word(16, BigEndian)},                                   // SensorLeftBorder
    };
    return MakeNote({}, entries, Offset, BigEndian);
}

Bytes KodakProBack()
{
    const std::vector<TNoteEntry> note = {{0x0001, ftSHORT, 1, Word(1, true)}};
    return Photo(true, "Eastman Kodak Company", "DCS Pro Back", MakeNote(Text("KDK"), note, 0, true), Bytes(6, 0),
                 KodakIFD);
}

struct TFixture {
    const char* Name;
    Bytes (*Make)();
    const char* Exiv2Group; // exiv2's keys for the note start with this
};

const TFixture Fixtures[] = {
    {"old Olympus", OldOlympus, "Exif.Olympus."},
    {"Olympus E-1 Equipment as a block of bytes", OlympusEquipmentBlock, "Exif.Olympus"},
    {"old Olympus preview far past the note", [] { return OldOlympusPreviewPastTheNote(3000); }, "Exif.Olympus."},
    {"Nikon preview IFD past the note's end", [] { return NikonPreviewPastTheEnd(0); }, "Exif.NikonPreview."},
    {"Nikon preview IFD far past the note's end", [] { return NikonPreviewPastTheEnd(3000); }, "Exif.NikonPreview."},
    {"Minolta big-endian", Minolta, "Exif.Minolta."},
    {"Minolta PrintIM past the note", [] { return MinoltaPrintIMPastTheNote(40); }, "Exif.Minolta."},
    {"Minolta PrintIM far past the note", [] { return MinoltaPrintIMPastTheNote(3000); }, "Exif.Minolta."},
    {"Sony", Sony, "Exif.Sony1."},
    {"Sony with Minolta's IFD", SonyWithMinoltaIFD, "Exif.Sony1."},
    {"Sony without a header", SonyWithoutHeader, "Exif.Sony"},
    {"Minolta preview far past the note", [] { return MinoltaPreviewPastTheNote(3000); }, "Exif.Minolta."},
    {"Pentax preview behind the note", [] { return PentaxPreviewBehindTheNote(16); }, "Exif.Pentax."},
    {"Pentax preview far behind the note", [] { return PentaxPreviewBehindTheNote(3000); }, "Exif.Pentax."},
    {"Kodak professional back's KodakIFD", KodakProBack, nullptr}, // exiv2 knows no KodakIFD
};

// The maker-note tags (and a PrintIM block's) without positions, which move.
std::map<std::string, json> NoteTags(const json& Entry)
{
    std::map<std::string, json> out;
    for (const auto& [key, value] : Entry.items())
        if ((key.starts_with("MakerNotes:") || key.starts_with("PrintIM:")) && !key.ends_with("Offset") &&
            !key.ends_with("Start"))
            out[key] = value;
    return out;
}

} // namespace

TEST(MakerNoteLayouts, EachReadsTheSameInExiftoolAndExiv2AfterTwoWrites)
{
    REQUIRE_EXIFTOOL();
    REQUIRE_EXIV2();
    testutil::TTempDir tmp;
    std::vector<std::string> files; // original, written once, written twice: per fixture
    for (size_t i = 0; i < std::size(Fixtures); ++i) {
        const Bytes original = Fixtures[i].Make();
        const Bytes once = Rewrite(original), twice = Rewrite(once);
        // What lies between a note and what it addresses far past its end
        // (a run of 0x5A in the fixtures) stays behind.
        const Bytes gap(64, 0x5A);
        if (std::search(original.begin(), original.end(), gap.begin(), gap.end()) != original.end()) {
            EXPECT_EQ(std::search(once.begin(), once.end(), gap.begin(), gap.end()), once.end()) << Fixtures[i].Name;
        }
        for (const auto& [suffix, bytes] : {std::pair{"a", &original}, {"b", &once}, {"c", &twice}}) {
            files.push_back((tmp.Path() / ("f" + std::to_string(i) + suffix + ".jpg")).string());
            testutil::WriteFile(files.back(), *bytes);
        }
    }
    const auto read = testutil::ExiftoolJson(tmp.Path(), "exiftool", files);

    for (size_t i = 0; i < std::size(Fixtures); ++i) {
        SCOPED_TRACE(Fixtures[i].Name);
        const std::string& original = files[3 * i];
        ASSERT_TRUE(read.count(original)) << "exiftool read nothing";
        const json& before = read.at(original);
        const auto tags = NoteTags(before);
        ASSERT_GE(tags.size(), 3u) << "exiftool does not read the fixture's note";
        const testutil::TExiv2Note exiv2Before = testutil::Exiv2(tmp.Path(), original);
        if (Fixtures[i].Exiv2Group) {
            size_t inGroup = 0;
            for (const auto& [key, value] : exiv2Before.Keys)
                inGroup += key.starts_with(Fixtures[i].Exiv2Group);
            ASSERT_GT(inGroup, 0u) << "exiv2 does not read the fixture's note as " << Fixtures[i].Exiv2Group;
        }

        for (const size_t k : {1, 2}) {
            SCOPED_TRACE(k == 1 ? "written once" : "written twice");
            const std::string& file = files[3 * i + k];
            ASSERT_TRUE(read.count(file)) << "exiftool read nothing";
            const json& after = read.at(file);
            EXPECT_EQ(NoteTags(after), tags);
            EXPECT_EQ(after.value("ExifTool:Warning", json()), before.value("ExifTool:Warning", json()));
            EXPECT_EQ(after.value("File:ExifByteOrder", json()), before.value("File:ExifByteOrder", json()));
            const auto diffs = testutil::Exiv2Differences(exiv2Before, testutil::Exiv2(tmp.Path(), file), true);
            EXPECT_TRUE(diffs.empty()) << ::testing::PrintToString(diffs);
        }
    }
}

// A big preview far behind the note goes along inside the one APP1 segment:
// the new thumbnail steps down to make room, and the preview arrives whole.
TEST(MakerNoteLayouts, BigPreviewFarPastTheNoteStillFitsInOneSegment)
{
    Bytes preview(40000);
    for (size_t i = 0; i < preview.size(); ++i)
        preview[i] = uint8_t(i * 7 + i / 251);
    preview = Concat({{0xFF, 0xD8, 0xFF, 0xDB}, preview, {0xFF, 0xD9}});
    const Bytes fixture = PentaxPreviewBehindTheNote(3000, preview);
    const size_t app1 = 2 + 2 + (size_t{fixture[4]} << 8 | fixture[5]);
    const Bytes picture = jpegtest::MakeJpeg(480, 360, jpegtest::Noise);
    const Bytes file = Concat({{0xFF, 0xD8}, Bytes(fixture.begin() + 2, fixture.begin() + long(app1)),
                               Bytes(picture.begin() + 2, picture.end())});

    TMemoryStream s;
    testutil::Fill(s, file);
    TThumbnailUsed used;
    ASSERT_TRUE(UpdateThumbnail(s, 240, 95, &used));
    EXPECT_TRUE(used.Lowered);
    const Bytes result = testutil::StreamBytes(s);
    const auto m = jpegtest::Markers(result);
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0].Code, 0xE1);
    EXPECT_NE(m[1].Code, 0xE1) << "one APP1 segment";
    REQUIRE_EXIFTOOL();
    testutil::TTempDir tmp;
    const fs::path out = tmp.Path() / "updated.jpg";
    testutil::WriteFile(out.string(), result);

    int status = 0;
    const std::string read =
        testutil::RunCommand("exiftool -b -MakerNotes:PreviewImage '" + out.string() + "'", status);
    EXPECT_EQ(Bytes(read.begin(), read.end()), preview) << "the preview travels whole, where the note says";
    const Bytes gap(64, 0x5A);
    EXPECT_EQ(std::search(result.begin(), result.end(), gap.begin(), gap.end()), result.end())
        << "without what lay between it and the note";
}
