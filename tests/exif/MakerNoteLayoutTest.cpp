// One small photo per maker-note layout that the sample photos lack, each
// loaded, written in the order it came in, loaded and written once more,
// with exiftool and exiv2 as the judges: what they read in the maker note
// before, they read after both writes, with the same values and no new
// warning, the preview picture byte for byte.

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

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
    TExifBlock B(BigEndian);
    const uint32_t Entries = Kodak ? 4 : 3;
    const uint32_t MakeAt = 8 + 2 + 12 * Entries + 4, ModelAt = MakeAt + uint32_t(Make.size() + 1);
    const uint32_t ExifAt = ModelAt + uint32_t(Model.size() + 1);
    const uint32_t KodakAt = NoteAt + uint32_t(Note.size() + After.size());
    B.U16(uint16_t(Entries));
    B.Entry({0x010F, ftASCII, uint32_t(Make.size() + 1), B.L(MakeAt)});
    B.Entry({0x0110, ftASCII, uint32_t(Model.size() + 1), B.L(ModelAt)});
    if (Kodak)
        B.Entry({tagKodakIFD, ftLONG, 1, B.L(KodakAt)});
    B.Entry({tagExifIFDPointer, ftLONG, 1, B.L(ExifAt)}).U32(0);
    B.Raw(Text(Make + '\0')).Raw(Text(Model + '\0'));
    B.IFD({{tagMakerNote, ftUNDEFINED, uint32_t(Note.size()), B.L(NoteAt)}});
    if (B.Here() > NoteAt)
        throw std::logic_error("Photo: the names are too long for the note's place");
    B.Raw(Bytes(NoteAt - B.Here(), 0)).Raw(Note).Raw(After);
    if (Kodak)
        B.Raw(Kodak(KodakAt, BigEndian));
    return Concat({{0xFF, 0xD8}, testutil::Segment(0xE1, B.Data()), testutil::Segment(0xDB, Bytes(65, 1)),
                   testutil::Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0x34, 0xFF, 0xD9}});
}

// Load, write in the loaded order, put the payload back.
Bytes Rewrite(const Bytes& Jpeg)
{
    TMemoryStream File;
    testutil::Fill(File, Jpeg);
    TExifData Exif;
    Exif.LoadFromStream(File);
    TMemoryStream Payload;
    Exif.SaveToStream(Payload, Exif.LoadedBigEndian);
    File.SetPosition(0);
    if (!ReplaceJpegSegment(File, Payload.Memory(), uint32_t(Payload.Size()), 0xE1))
        throw std::runtime_error("ReplaceJpegSegment failed");
    return testutil::StreamBytes(File);
}

const Bytes PreviewPicture = Concat({{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00}, Bytes(66, 7), {0xFF, 0xD9}});

// Olympus and Epson before 2004: "OLYMP\0", version, an IFD whose offsets
// count from the block's TIFF header; one entry of a type no reader knows.
Bytes OldOlympus()
{
    const std::vector<TNoteEntry> Entries = {
        {0x0200, ftLONG, 3, Concat({Long(1, false), Long(2, false), Long(3, false)})}, // SpecialMode
        {0x0201, ftSHORT, 1, Word(2, false)},                                          // Quality
        {0x0207, ftASCII, 8, Text("SX751\0\0\0")},                                     // CameraType
        {0x0209, ftUNDEFINED, 12, Text("OLYMPUS DIGI")},                               // CameraID
        {0x0300, 0, 0, Long(0, false)},                                                // a type nobody knows
        {0x1001, ftSRATIONAL, 1, Concat({Long(79, false), Long(10, false)})},          // ISOValue
    };
    return Photo(false, "OLYMPUS OPTICAL CO.,LTD", "E-10",
                 MakeNote(Text("OLYMP\0\1\0"), Entries, NoteAt, false));
}

// Olympus's E-1 generation: "OLYMP\0", offsets from the TIFF header, and the
// Equipment sub-IFD (0x2010) stored as a block of bytes whose count is two
// short of its directory and whose values lie behind it.
Bytes OlympusEquipmentBlock()
{
    const std::vector<TNoteEntry> Equipment = {
        {0x0000, ftUNDEFINED, 4, Text("0100")},                                   // EquipmentVersion
        {0x0100, ftASCII, 6, Text("E-1\0\0\0")},                                   // CameraType2
        {0x0101, ftASCII, 12, Text("4010012345\0\0")},                            // SerialNumber
        {0x0201, ftBYTE, 6, Bytes{0, 1, 1, 0, 0, 0}},                               // LensType
    };
    const uint32_t BlockCount = 12 * uint32_t(Equipment.size()) + 4;
    const std::vector<TNoteEntry> Entries = {
        {0x0200, ftLONG, 3, Concat({Long(0, false), Long(1, false), Long(0, false)})}, // SpecialMode
        {0x0207, ftASCII, 6, Text("E-1\0\0\0")},                                      // CameraType
        {0x2010, ftUNDEFINED, BlockCount, Bytes(BlockCount, 0)},                      // Equipment, set below
    };
    const Bytes Note = MakeNote(Text("OLYMP\0\1\0"), Entries, NoteAt, false);
    const uint32_t At = uint32_t(Note.size()) - BlockCount;
    return Photo(false, "OLYMPUS OPTICAL CO.,LTD", "E-1",
                 Concat({Bytes(Note.begin(), Note.begin() + At), MakeNote({}, Equipment, NoteAt + At, false)}));
}

// An old Olympus whose preview (0x0088, 0x0089; with Later, 0x1036 and
// 0x1037), addressed from the TIFF header, lies Gap bytes behind the note.
Bytes OldOlympusPreviewPastTheNote(uint32_t Gap, bool Later = false)
{
    const uint16_t StartTag = Later ? 0x1036 : 0x0088;
    const std::vector<TNoteEntry> Preview = {
        {StartTag, ftLONG, 1, Long(0, false)},                                         // PreviewImageStart, set below
        {uint16_t(StartTag + 1), ftLONG, 1, Long(uint32_t(PreviewPicture.size()), false)}, // PreviewImageLength
    };
    std::vector<TNoteEntry> Entries = {
        {0x0200, ftLONG, 3, Concat({Long(0, false), Long(1, false), Long(0, false)})}, // SpecialMode
        {0x0207, ftASCII, 8, Text("SX756\0\0\0")},                                    // CameraType
    };
    Entries.insert(Later ? Entries.end() : Entries.begin(), Preview.begin(), Preview.end());
    Bytes Note = MakeNote(Text("OLYMP\0\1\0"), Entries, NoteAt, false);
    const Bytes Start = Long(NoteAt + uint32_t(Note.size()) + Gap, false);
    std::copy(Start.begin(), Start.end(), Note.begin() + 8 + 2 + (Later ? 2 * 12 : 0) + 8);
    return Photo(false, "OLYMPUS OPTICAL CO.,LTD", "C720UZ", Note, Concat({Bytes(Gap, 0x5A), PreviewPicture}));
}

// Nikon's third format with a TIFF header at 10 of the note; the preview IFD
// and the preview lie past the note's declared length, Gap bytes behind it
// (other bytes of the block in between).
Bytes NikonPreviewPastTheEnd(uint32_t Gap)
{
    const std::vector<TNoteEntry> Entries = {
        {0x0001, ftUNDEFINED, 4, Text("0210")},                          // MakerNoteVersion
        {0x0002, ftSHORT, 2, Concat({Word(0, false), Word(200, false)})}, // ISO
        {0x0004, ftASCII, 8, Text("FINE   \0")},                         // Quality
        {0x0011, ftLONG, 1, Long(0, false)},                             // PreviewIFD, set below
    };
    const Bytes Header = Concat({Text("Nikon\0\2\x10\0\0"), Text("II*\0"), Long(8, false)});
    Bytes Note = MakeNote(Header, Entries, -10, false);
    // The preview IFD right behind the declared end, then the picture.
    const uint32_t Ifd = uint32_t(Note.size()) - 10 + Gap, Picture = Ifd + 2 + 3 * 12 + 4;
    const Bytes Link = Long(Ifd, false);
    std::copy(Link.begin(), Link.end(), Note.begin() + long(Header.size() + 2 + 3 * 12 + 8));
    const Bytes After = Concat({Bytes(Gap, 0x5A), Word(3, false),
                                Word(0x0103, false), Word(ftSHORT, false), Long(1, false), Word(6, false), Word(0, false),
                                Word(0x0201, false), Word(ftLONG, false), Long(1, false), Long(Picture, false),
                                Word(0x0202, false), Word(ftLONG, false), Long(1, false),
                                Long(uint32_t(PreviewPicture.size()), false),
                                Long(0, false), PreviewPicture});
    return Photo(false, "NIKON CORPORATION", "NIKON D70", Note, After);
}

// Minolta: an IFD at the note's start in a big-endian block, offsets from
// the block's TIFF header.
Bytes Minolta()
{
    const std::vector<TNoteEntry> Entries = {
        {0x0000, ftUNDEFINED, 4, Text("MLT0")},                // MakerNoteVersion
        {0x0040, ftLONG, 1, Long(123456, true)},               // CompressedImageSize
        {0x0101, ftLONG, 1, Long(1, true)},                    // ColorMode
        {0x0102, ftLONG, 1, Long(2, true)},                    // MinoltaQuality
        {0x0E00, ftUNDEFINED, 8, Text("PrintIM\0")},           // a PrintIM block (cut short)
        {0x0F00, ftUNDEFINED, 12, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    return Photo(true, "Minolta Co., Ltd.", "DiMAGE 7", MakeNote({}, Entries, NoteAt, true));
}

// Minolta whose PrintIM block, addressed from the block's TIFF header, lies
// Gap bytes past the note's end.
Bytes MinoltaPrintIMPastTheNote(uint32_t Gap)
{
    const Bytes PrintIM = Concat({Text("PrintIM\0" "0300"), Bytes{0, 0}, Word(2, true), Word(0x0001, true),
                                  Long(0x00160016, true), Word(0x0002, true), Long(1, true)});
    const std::vector<TNoteEntry> Entries = {
        {0x0000, ftUNDEFINED, 4, Text("MLT0")},                // MakerNoteVersion
        {0x0101, ftLONG, 1, Long(1, true)},                    // ColorMode
        {0x0103, ftLONG, 1, Long(4, true)},                    // MinoltaImageSize
        {0x0E00, ftUNDEFINED, 4, Bytes(4, 0)},                 // PrintIM, set below
        {0x0F00, ftUNDEFINED, 12, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    Bytes Note = MakeNote({}, Entries, NoteAt, true);
    const Bytes Count = Long(uint32_t(PrintIM.size()), true);
    const Bytes Offset = Long(NoteAt + uint32_t(Note.size()) + Gap, true);
    std::copy(Count.begin(), Count.end(), Note.begin() + 2 + 3 * 12 + 4);
    std::copy(Offset.begin(), Offset.end(), Note.begin() + 2 + 3 * 12 + 8);
    return Photo(true, "Minolta Co., Ltd.", "DiMAGE 7", Note, Concat({Bytes(Gap, 0x5A), PrintIM}));
}

// Sigma's SD1 and later: the preview's TIFF offset and length in 0x001C and
// 0x001D (older models keep its size there), Gap bytes behind the note.
Bytes SigmaSD1PreviewBehindTheNote(uint32_t Gap)
{
    const std::vector<TNoteEntry> Entries = {
        {0x0002, ftASCII, 12, Text("0123456789A\0")},                   // SerialNumber
        {0x001C, ftLONG, 1, Long(0, true)},                             // PreviewImageStart, set below
        {0x001D, ftLONG, 1, Long(uint32_t(PreviewPicture.size()), true)}, // PreviewImageLength
        {0x0031, ftASCII, 8, Text("Merrill\0")},
    };
    Bytes Note = MakeNote(Text(std::string("SIGMA\0\0\0\0\3", 10)), Entries, NoteAt, true);
    const Bytes Start = Long(NoteAt + uint32_t(Note.size()) + Gap, true);
    std::copy(Start.begin(), Start.end(), Note.begin() + 10 + 2 + 12 + 8);
    return Photo(true, "SIGMA", "SIGMA SD1 Merrill", Note, Concat({Bytes(Gap, 0x5A), PreviewPicture}));
}

// Sony: "SONY DSC " and three zeros, an IFD with offsets from the TIFF header.
Bytes Sony()
{
    const std::vector<TNoteEntry> Entries = {
        {0x0102, ftLONG, 1, Long(2, false)},                                  // Quality
        {0x0104, ftSRATIONAL, 1, Concat({Long(uint32_t(-1), false), Long(3, false)})}, // FlashExposureComp
        {0xB020, ftASCII, 9, Text("Standard\0")},                             // ColorReproduction
        {0xB040, ftSHORT, 1, Word(0, false)},                                 // Macro
    };
    return Photo(false, "SONY", "DSC-W1", MakeNote(Text("SONY DSC \0\0\0"), Entries, NoteAt, false));
}

// Sony with "SONY DSC " (the DSLR-A100): 0xB028 points to an IFD of
// Minolta's, inside the note, whose values count from the TIFF header too.
Bytes SonyWithMinoltaIFD()
{
    const std::vector<TNoteEntry> Inner = {
        {0x0000, ftUNDEFINED, 4, Text("MLT0")},                                  // MakerNoteVersion
        {0x0101, ftLONG, 1, Long(1, false)},                                     // ColorMode
        {0x0F00, ftUNDEFINED, 12, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, // MinoltaCameraSettings2
    };
    const std::vector<TNoteEntry> Entries = {
        {0x0102, ftLONG, 1, Long(2, false)},                 // Quality
        {0xB020, ftASCII, 9, Text("Standard\0")},             // ColorReproduction
        {0xB028, ftLONG, 1, Long(0, false)},                 // MinoltaMakerNote, set below
    };
    Bytes Note = MakeNote(Text("SONY DSC \0\0\0"), Entries, NoteAt, false);
    const uint32_t At = uint32_t(Note.size());
    const Bytes Pointer = Long(NoteAt + At, false);
    std::copy(Pointer.begin(), Pointer.end(), Note.begin() + 12 + 2 + 2 * 12 + 8);
    Note = Concat({Note, MakeNote({}, Inner, NoteAt + At, false)});
    return Photo(false, "SONY", "DSLR-A100", Note);
}

// Sony's Alpha 6000 family: no header, an IFD with offsets from the TIFF
// header, enciphered blocks (0x2010, 0x9050, 0x9400) as out-of-line values.
Bytes SonyWithoutHeader()
{
    const auto Block = [](size_t Size, uint8_t Seed) {
        Bytes B(Size);
        for (size_t I = 0; I < Size; ++I)
            B[I] = uint8_t(I * 13 + Seed);
        return B;
    };
    const std::vector<TNoteEntry> Entries = {
        {0x0102, ftLONG, 1, Long(2, false)},                                            // Quality
        {0x0104, ftSRATIONAL, 1, Concat({Long(uint32_t(-1), false), Long(3, false)})},  // FlashExposureComp
        {0x0112, ftSLONG, 1, Long(0, false)},                                           // WhiteBalanceFineTune
        {0x2010, ftUNDEFINED, 6144, Block(6144, 1)},                                    // Tag2010 (enciphered)
        {0x9050, ftUNDEFINED, 944, Block(944, 2)},                                      // Tag9050 (enciphered)
        {0x9400, ftUNDEFINED, 82, Block(82, 3)},                                        // Tag9400 (enciphered)
        {0xB020, ftASCII, 9, Text("Standard\0")},                                      // CreativeStyle
    };
    return Photo(false, "SONY", "ILCE-6000", MakeNote({}, Entries, NoteAt, false));
}

// Minolta whose preview (0x0088, 0x0089), addressed from the TIFF header,
// lies Gap bytes behind the note, as the DiMAGE A1 writes it.
Bytes MinoltaPreviewPastTheNote(uint32_t Gap)
{
    const std::vector<TNoteEntry> Entries = {
        {0x0000, ftUNDEFINED, 4, Text("MLT0")},                                  // MakerNoteVersion
        {0x0088, ftLONG, 1, Long(0, true)},                                      // PreviewImageStart, set below
        {0x0089, ftLONG, 1, Long(uint32_t(PreviewPicture.size()), true)},        // PreviewImageLength
        {0x0101, ftLONG, 1, Long(1, true)},                                      // ColorMode
        {0x0F00, ftUNDEFINED, 12, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, // MinoltaCameraSettings2
    };
    Bytes Note = MakeNote({}, Entries, NoteAt, true);
    const Bytes Start = Long(NoteAt + uint32_t(Note.size()) + Gap, true);
    std::copy(Start.begin(), Start.end(), Note.begin() + 2 + 12 + 8);
    return Photo(true, "Minolta Co., Ltd.", "DiMAGE A1", Note, Concat({Bytes(Gap, 0x5A), PreviewPicture}));
}

// Pentax "AOC": a preview addressed from the TIFF header, lying Gap bytes
// behind the note.
Bytes PentaxPreviewBehindTheNote(uint32_t Gap, const Bytes& Preview = PreviewPicture)
{
    const std::vector<TNoteEntry> Entries = {
        {0x0001, ftSHORT, 1, Word(0, true)},                         // PentaxModelType
        {0x0003, ftLONG, 1, Long(uint32_t(Preview.size()), true)},   // PreviewImageLength
        {0x0004, ftLONG, 1, Long(0, true)},                          // PreviewImageStart, set below
        {0x0008, ftSHORT, 1, Word(1, true)},                         // Quality
        {0x0029, ftUNDEFINED, 6, Text("abcdef")},                    // FrameNumber (out of line)
    };
    Bytes Note = MakeNote(Text("AOC\0MM"), Entries, NoteAt, true);
    const Bytes Start = Long(NoteAt + uint32_t(Note.size()) + Gap, true);
    std::copy(Start.begin(), Start.end(), Note.begin() + long(6 + 2 + 2 * 12 + 8));
    return Photo(true, "PENTAX Corporation", "PENTAX *ist D", Note, Concat({Bytes(Gap, 0x5A), Preview}));
}

// A Kodak professional back: KodakIFD, pointed to from the 0th IFD, with
// values addressed from the TIFF header like the block's own.
Bytes KodakIFD(uint32_t Offset, bool BigEndian)
{
    const std::vector<TNoteEntry> Entries = {
        {0x0000, ftBYTE, 4, Bytes{1, 0, 0, 0}},                                      // KodakVersion
        {0x0003, ftRATIONAL, 1, Concat({Long(29, BigEndian), Long(8, BigEndian)})},  // ExposureValue
        {0x03E9, ftASCII, 13, Text("100_0001.DCR\0")},                               // OriginalFileName
        {0x03EB, ftSHORT, 1, Word(16, BigEndian)},                                   // SensorLeftBorder
    };
    return MakeNote({}, Entries, Offset, BigEndian);
}

Bytes KodakProBack()
{
    const std::vector<TNoteEntry> Note = {{0x0001, ftSHORT, 1, Word(1, true)}};
    return Photo(true, "Eastman Kodak Company", "DCS Pro Back", MakeNote(Text("KDK"), Note, 0, true), Bytes(6, 0),
                 KodakIFD);
}

// A Kodak back whose Exif IFD's Interop pointer holds 8, the offset of
// IFD0, and whose KodakIFD has its values behind an unrelated record.
Bytes KodakProBackInteropToIFD0()
{
    TExifBlock B(true);
    const std::string Make = "Eastman Kodak Company", Model = "DCS Pro Back";
    const Bytes Note = MakeNote(Text("KDK"), {{0x0001, ftSHORT, 1, Word(1, true)}}, 0, true);
    const uint32_t MakeAt = 8 + 2 + 4 * 12 + 4, ModelAt = MakeAt + uint32_t(Make.size() + 1);
    const uint32_t ExifAt = ModelAt + uint32_t(Model.size() + 1) + 1;
    const uint32_t KodakAt = NoteAt + uint32_t(Note.size());
    const Bytes Record(600, 0x5A);
    const Bytes Kodak = KodakIFD(KodakAt + uint32_t(Record.size()), true);
    const uint32_t Directory = 2 + 4 * 12 + 4;
    B.U16(4);
    B.Entry({0x010F, ftASCII, uint32_t(Make.size() + 1), B.L(MakeAt)});
    B.Entry({0x0110, ftASCII, uint32_t(Model.size() + 1), B.L(ModelAt)});
    B.Entry({tagKodakIFD, ftLONG, 1, B.L(KodakAt)});
    B.Entry({tagExifIFDPointer, ftLONG, 1, B.L(ExifAt)}).U32(0);
    B.Raw(Text(Make + '\0')).Raw(Text(Model + '\0')).Raw({0});
    B.IFD({{tagMakerNote, ftUNDEFINED, uint32_t(Note.size()), B.L(NoteAt)}, {tagInteropIFDPointer, ftLONG, 1, B.L(8)}});
    B.Raw(Bytes(NoteAt - B.Here(), 0)).Raw(Note);
    // The directory, the record, then the values; their offsets were made
    // for a piece that starts Record.size() bytes later, so the directory's
    // offsets hold as they are.
    B.Raw(Bytes(Kodak.begin(), Kodak.begin() + Directory)).Raw(Record).Raw(Bytes(Kodak.begin() + Directory, Kodak.end()));
    return Concat({{0xFF, 0xD8}, testutil::Segment(0xE1, B.Data()), testutil::Segment(0xDB, Bytes(65, 1)),
                   testutil::Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0x34, 0xFF, 0xD9}});
}

// The JPEG skeleton around a block, with Tail behind the picture data.
Bytes Skeleton(const Bytes& Block, const Bytes& Tail = {})
{
    return Concat({{0xFF, 0xD8}, testutil::Segment(0xE1, Block), testutil::Segment(0xDB, Bytes(65, 1)),
                   testutil::Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0x34, 0xFF, 0xD9}, Tail});
}

// A picture of Size bytes that readers take for a JPEG.
Bytes Picture(size_t Size, uint8_t Seed)
{
    Bytes B(Size - 8);
    for (size_t I = 0; I < B.size(); ++I)
        B[I] = uint8_t(I * 31 + Seed + I / 977);
    return Concat({{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43}, B, {0xFF, 0xD9}});
}

// Nikon's Coolpix 885/995 generation: a little-endian note with no header,
// offsets from the block's TIFF header; 0x0011 points to the preview IFD,
// whose 0x0201/0x0202 address a 9,608-byte preview behind IFD1's thumbnail.
// Straddling: the preview IFD (6 entries) starts 2 bytes before the note's
// declared end, it and its RATIONALs run 94 bytes past it, and 0x0E10
// points to an empty IFD right behind them. Otherwise the preview IFD (7
// entries) and its RATIONALs end exactly at the note's end, at rel 848.
Bytes NikonWithoutHeader(bool Straddling)
{
    const bool LE = false;
    const uint32_t Entries = Straddling ? 7 : 6, PreviewEntries = Straddling ? 6 : 7;
    const uint32_t Directory = 2 + 12 * Entries + 4;
    // Filler brings the note's values to where the preview IFD starts.
    const uint32_t PreviewRel = Straddling ? 858 : 848;
    const uint32_t Declared = Straddling ? PreviewRel + 2 : PreviewRel + 2 + 12 * PreviewEntries + 4 + 16;
    const Bytes Fixed = Concat({Word(0, LE), Word(100, LE), Text("FINE   \0"), Text("AUTO       \0")});
    const uint32_t Filler = PreviewRel - Directory - uint32_t(Fixed.size());
    const uint32_t PreviewAt = NoteAt + PreviewRel, PreviewEnd = PreviewAt + 2 + 12 * PreviewEntries + 4;
    const uint32_t Rationals = Straddling ? PreviewEnd + 2 : PreviewEnd, EmptyAt = Rationals + 16;
    // The block: IFD0 (Make, Model, Exif pointer; link to IFD1) at 8, the
    // Exif IFD, the note at NoteAt, what it reaches past its end, IFD1 with
    // its thumbnail, the preview.
    TExifBlock B(LE);
    const std::string Make = "NIKON", Model = "E885";
    B.IFD({{0x010F, ftASCII, 6, B.L(50)}, {0x0110, ftASCII, 5, B.L(56)}, {tagExifIFDPointer, ftLONG, 1, B.L(62)}}, 0);
    const uint32_t LinkAt = 8 + 2 + 36;
    B.Raw(Text(Make + '\0')).Raw(Text(Model + '\0')).Raw({0});
    B.IFD({{tagMakerNote, ftUNDEFINED, Declared, B.L(NoteAt)}});
    B.Raw(Bytes(NoteAt - B.Here(), 0));
    // The note's IFD and values.
    const uint32_t V = NoteAt + Directory;
    B.U16(uint16_t(Entries));
    B.Entry({0x0001, ftUNDEFINED, 4, Text("0100")});
    B.Entry({0x0002, ftSHORT, 2, B.L(V)});
    B.Entry({0x0004, ftASCII, 8, B.L(V + 4)});
    B.Entry({0x0005, ftASCII, 12, B.L(V + 12)});
    B.Entry({0x0011, ftLONG, 1, B.L(PreviewAt)});
    B.Entry({0x0095, ftASCII, Filler, B.L(V + 24)});
    if (Straddling)
        B.Entry({0x0E10, ftLONG, 1, B.L(EmptyAt)});
    B.U32(0).Raw(Fixed).Raw(Concat({Text("OFF"), Bytes(Filler - 3, 0)}));
    if (B.Here() != PreviewAt)
        throw std::logic_error("NikonWithoutHeader: the preview IFD is not where it should be");
    // The preview IFD; its picture's offset is set below.
    const uint32_t PictureSize = 9608;
    B.U16(uint16_t(PreviewEntries));
    B.Entry({0x0103, ftSHORT, 1, B.W(6)});
    B.Entry({0x011A, ftRATIONAL, 1, B.L(Rationals)});
    B.Entry({0x011B, ftRATIONAL, 1, B.L(Rationals + 8)});
    B.Entry({0x0128, ftSHORT, 1, B.W(2)});
    B.Entry({0x0201, ftLONG, 1, B.L(0xDEADBEEF)});
    B.Entry({0x0202, ftLONG, 1, B.L(PictureSize)});
    if (!Straddling)
        B.Entry({0x0213, ftSHORT, 1, B.W(1)});
    B.U32(0);
    if (Straddling)
        B.U16(0);
    B.U32(300).U32(1).U32(300).U32(1);
    if (Straddling) {
        B.U16(0).U32(0); // the empty IFD 0x0E10 points to
        if (B.Here() != NoteAt + Declared + 94 + 6)
            throw std::logic_error("NikonWithoutHeader: the straddling layout is off");
    } else if (B.Here() != NoteAt + Declared) {
        throw std::logic_error("NikonWithoutHeader: the preview IFD does not end at the note's end");
    }
    // Other bytes of the block, then IFD1 and its thumbnail, then the preview.
    B.Raw(Bytes(40, 0x33));
    const uint32_t Ifd1 = B.Here();
    const Bytes Thumbnail = Picture(600, 1), Preview = Picture(PictureSize, 2);
    B.IFD({{0x0103, ftSHORT, 1, B.W(6)}, {0x0201, ftLONG, 1, B.L(Ifd1 + 42)}, {0x0202, ftLONG, 1, B.L(600)}});
    B.Raw(Thumbnail);
    const uint32_t PictureAt = B.Here();
    B.Raw(Preview);
    Bytes Block = B.Data();
    const Bytes Link = B.L(Ifd1), Start = B.L(PictureAt), Mark = B.L(0xDEADBEEF);
    std::copy(Link.begin(), Link.end(), Block.begin() + 6 + LinkAt);
    std::copy(Start.begin(), Start.end(), std::search(Block.begin(), Block.end(), Mark.begin(), Mark.end()));
    return Skeleton(Block);
}

// Canon's PowerShot S300 after an editor moved the note without mending its
// offsets and left no footer: a little-endian note of 410 bytes, 12 entries,
// the ten out-of-line values at rel 150 to 410, their offsets all 262 bytes
// too high, where the block holds zeros (the last value, a SHORT x 4,
// straddles the 256 bytes past the note's end).
Bytes CanonS300()
{
    const auto Shorts = [](uint32_t N, uint16_t First) {
        Bytes B;
        for (uint32_t I = 0; I < N; ++I)
            B = Concat({B, Word(uint16_t(First + I), false)});
        return B;
    };
    const auto Padded = [](const std::string& S, size_t N) {
        Bytes B = Text(S);
        B.resize(N, 0);
        return B;
    };
    const std::vector<TNoteEntry> Entries = {
        {0x0001, ftSHORT, 39, Shorts(39, 1)},                       // CanonCameraSettings
        {0x0002, ftSHORT, 4, Shorts(4, 10)},                        // CanonFocalLength
        {0x0003, ftSHORT, 4, Shorts(4, 20)},                        // CanonFlashInfo
        {0x0004, ftSHORT, 27, Shorts(27, 30)},                      // CanonShotInfo
        {0x0006, ftASCII, 32, Padded("IMG:PowerShot S300 JPEG", 32)}, // CanonImageType
        {0x0007, ftASCII, 24, Padded("Firmware Version 1.00", 24)},  // CanonFirmwareVersion
        {0x0008, ftLONG, 1, Long(1000123, false)},                  // FileNumber
        {0x0009, ftASCII, 32, Padded("Owner Name", 32)},            // OwnerName
        {0x000A, ftSHORT, 3, Shorts(3, 40)},
        {0x000C, ftLONG, 1, Long(12345678, false)},                 // SerialNumber
        {0x000F, ftSHORT, 5, Shorts(5, 50)},                        // CustomFunctions
        {0x0012, ftSHORT, 4, Shorts(4, 60)},                        // AFInfo
    };
    const Bytes Note = MakeNote({}, Entries, NoteAt + 262, false);
    if (Note.size() != 410)
        throw std::logic_error("CanonS300: the note is not 410 bytes");
    return Photo(false, "Canon", "Canon PowerShot S300", Note, Bytes(300, 0));
}

// Minolta's DiMAGE S404: a big-endian note of 13,624 bytes with no header,
// offsets from the TIFF header, 7 entries; 0x0081, the 51,137-byte
// preview, lies at the end of the file, after the picture data. Here the
// preview's offset holds S404Mark until the file around the block is known.
const Bytes S404Mark = Long(0xDEADBEEF, true);

Bytes MinoltaS404WithoutPreview()
{
    const auto Fill = [](size_t N, uint8_t Seed) {
        Bytes B(N);
        for (size_t I = 0; I < N; ++I)
            B[I] = uint8_t(I * 7 + Seed);
        return B;
    };
    const Bytes PrintIM = Concat({Text("PrintIM\0" "0300"), Bytes{0, 0}, Word(1, true), Word(0x0001, true),
                                  Long(0x00160016, true), Bytes(354 - 22, 0)});
    const std::vector<TNoteEntry> Entries = {
        {0x0000, ftUNDEFINED, 4, Text("MLT0")},      // MakerNoteVersion
        {0x0001, ftUNDEFINED, 172, Fill(172, 1)},    // MinoltaCameraSettingsOld
        {0x0010, ftUNDEFINED, 12654, Fill(12654, 2)}, // CameraInfoA100 and the like
        {0x0020, ftUNDEFINED, 354, Fill(354, 3)},
        {0x0040, ftLONG, 1, Long(1234567, true)},    // CompressedImageSize
        {0x0081, ftUNDEFINED, 51137, S404Mark},      // PreviewImage
        {0x0E00, ftUNDEFINED, 354, PrintIM},         // PrintIM
    };
    // MakeNote puts a value of 4 bytes into the entry: the preview's offset.
    const Bytes Note = MakeNote({}, Entries, NoteAt, true);
    if (Note.size() != 13624)
        throw std::logic_error("MinoltaS404: the note's size is off");
    return Photo(true, "Minolta Co., Ltd.", "DiMAGE S404", Note);
}

const Bytes S404Preview = Picture(51137, 5);

// Jpeg with S404Preview behind its end, the mark pointing at it from the
// TIFF header at file position TiffAt.
Bytes WithS404Preview(Bytes Jpeg, size_t TiffAt)
{
    const auto Field = std::search(Jpeg.begin(), Jpeg.end(), S404Mark.begin(), S404Mark.end());
    if (Field == Jpeg.end())
        throw std::logic_error("WithS404Preview: no mark");
    const Bytes Start = Long(uint32_t(Jpeg.size() - TiffAt), true);
    std::copy(Start.begin(), Start.end(), Field);
    return Concat({Jpeg, S404Preview});
}

Bytes MinoltaS404()
{
    return WithS404Preview(MinoltaS404WithoutPreview(), 12); // the TIFF header stands at 12 of the file
}

// A Sigma DP1, big-endian, APP1 length 56,038: the note at TIFF 660, 1,452
// bytes, "SIGMA\0\0\0\0\x02" and an IFD of 58 entries (offsets from the TIFF
// header; 37 values of 20 bytes from 1,372 to 2,112). 0x001A and 0x001B
// give the 640 x 480 preview: 43,582 bytes at 12,444, behind IFD1 (at
// 2,230) and its thumbnail (at 2,360, 10,081 bytes), ending 4 bytes before
// the end of the TIFF data.
const Bytes SigmaPreview = Picture(43582, 9);

Bytes SigmaDP1()
{
    TExifBlock B(true);
    B.IFD({{0x010F, ftASCII, 6, B.L(86)},
           {0x0110, ftASCII, 10, B.L(92)},
           {0x011A, ftRATIONAL, 1, B.L(102)},
           {0x011B, ftRATIONAL, 1, B.L(110)},
           {0x0128, ftSHORT, 1, B.W(2)},
           {tagExifIFDPointer, ftLONG, 1, B.L(118)}},
          2230);
    B.Raw(Text(std::string("SIGMA\0", 6))).Raw(Text(std::string("SIGMA DP1\0", 10)));
    B.U32(300).U32(1).U32(300).U32(1);
    B.IFD({{0x829A, ftRATIONAL, 1, B.L(172)},
           {0x9000, ftUNDEFINED, 4, Text("0221")},
           {tagMakerNote, ftUNDEFINED, 1452, B.L(660)},
           {0xA001, ftSHORT, 1, B.W(1)}});
    B.U32(1).U32(250).Raw(Bytes(660 - 180, 0));
    // The note: 37 strings of 20 bytes, the preview's pair and size, 18 numbers.
    std::vector<TNoteEntry> Entries;
    const auto Label = [](uint16_t Tag) {
        Bytes V = Text("value of " + std::to_string(Tag));
        V.resize(20, 0);
        return V;
    };
    for (uint16_t Tag = 0x0002; Tag <= 0x0018; ++Tag)
        Entries.push_back({Tag, ftASCII, 20, Label(Tag)});
    Entries.push_back({0x001A, ftLONG, 1, Long(12444, true)});  // PreviewImageStart
    Entries.push_back({0x001B, ftLONG, 1, Long(43582, true)});  // PreviewImageLength
    Entries.push_back({0x001C, ftSHORT, 2, Concat({Word(640, true), Word(480, true)})}); // PreviewImageSize
    for (uint16_t Tag = 0x0030; Tag <= 0x003D; ++Tag)
        Entries.push_back({Tag, ftASCII, 20, Label(Tag)});
    for (uint16_t Tag = 0x003E; Tag <= 0x004F; ++Tag)
        Entries.push_back({Tag, ftLONG, 1, Long(Tag * 3u, true)});
    const Bytes Note = MakeNote(Text(std::string("SIGMA\0\0\0\0\x02", 10)), Entries, 660, true);
    if (Entries.size() != 58 || Note.size() != 1452)
        throw std::logic_error("SigmaDP1: the note is not 58 entries in 1,452 bytes");
    B.Raw(Note).Raw(Bytes(2230 - 2112, 0));
    B.IFD({{0x0103, ftSHORT, 1, B.W(6)},
           {0x011A, ftRATIONAL, 1, B.L(2308)},
           {0x011B, ftRATIONAL, 1, B.L(2316)},
           {0x0128, ftSHORT, 1, B.W(2)},
           {0x0201, ftLONG, 1, B.L(2360)},
           {0x0202, ftLONG, 1, B.L(10081)}});
    B.U32(72).U32(1).U32(72).U32(1).Raw(Bytes(2360 - 2324, 0));
    B.Raw(Picture(10081, 8)).Raw(Bytes(3, 0));
    if (B.Here() != 12444)
        throw std::logic_error("SigmaDP1: the preview is not at 12,444");
    B.Raw(SigmaPreview).Raw(Bytes(4, 0));
    if (B.Data().size() + 2 != 56038)
        throw std::logic_error("SigmaDP1: the APP1 length is not 56,038");
    return Skeleton(B.Data());
}

// A Ricoh Caplio Pro G3, big-endian: the note at TIFF 1,026, 540 bytes,
// "Ricoh\0\0\0" and an IFD of 9 entries (offsets from the TIFF header).
// 0x2001 is a directory stored as 334 bytes at 1,232: "[Ricoh Camera
// Info]" and a zero, then an IFD of 15 entries at 1,252 whose values count
// from the TIFF header too; 0x0004 and 0x0005, the manufacture dates, at
// 1,438 and 1,458.
Bytes RicohCaplioProG3()
{
    const bool BE = true;
    TExifBlock B(BE);
    B.IFD({{0x010F, ftASCII, 6, B.L(86)},
           {0x0110, ftASCII, 14, B.L(92)},
           {0x011A, ftRATIONAL, 1, B.L(106)},
           {0x011B, ftRATIONAL, 1, B.L(114)},
           {0x0128, ftSHORT, 1, B.W(2)},
           {tagExifIFDPointer, ftLONG, 1, B.L(122)}});
    B.Raw(Text(std::string("RICOH\0", 6))).Raw(Text(std::string("Caplio Pro G3\0", 14)));
    B.U32(72).U32(1).U32(72).U32(1);
    B.IFD({{0x829A, ftRATIONAL, 1, B.L(176)},
           {0x9000, ftUNDEFINED, 4, Text("0221")},
           {tagMakerNote, ftUNDEFINED, 540, B.L(1026)},
           {0xA001, ftSHORT, 1, B.W(1)}});
    B.U32(1).U32(125).Raw(Bytes(1026 - 184, 0));

    // The camera-info directory: 15 entries, two dates and 88 bytes of values.
    std::vector<TNoteEntry> Info;
    for (uint16_t Tag = 0x0001; Tag <= 0x0003; ++Tag)
        Info.push_back({Tag, ftLONG, 1, Long(Tag * 1000u, BE)});
    Info.push_back({0x0004, ftASCII, 20, Text(std::string("2004:03:15 09:30:00\0", 20))});
    Info.push_back({0x0005, ftASCII, 20, Text(std::string("2004:03:16 14:45:00\0", 20))});
    for (uint16_t Tag = 0x0006; Tag <= 0x000E; ++Tag)
        Info.push_back({Tag, ftSHORT, 1, Word(Tag, BE)});
    Info.push_back({0x0010, ftUNDEFINED, 88, testutil::Pattern(88, 3)});
    const Bytes InfoHeader = Concat({Text("[Ricoh Camera Info]"), Bytes{0}});
    const Bytes CameraInfo = MakeNote(InfoHeader, Info, 1232, BE);
    if (Info.size() != 15 || CameraInfo.size() != 334)
        throw std::logic_error("RicohCaplioProG3: the camera info is not 15 entries in 334 bytes");

    const Bytes PrintIM = Concat({Text(std::string("PrintIM\0" "0300\0\0", 14)), Word(6, BE),
                                  testutil::Pattern(36, 5)});
    const std::vector<TNoteEntry> Entries = {
        {0x0001, ftASCII, 8, Text(std::string("Rev0109\0", 8))},      // MakerNoteType
        {0x0002, ftASCII, 8, Text(std::string("Rev1.04\0", 8))},      // FirmwareVersion
        {0x0005, ftUNDEFINED, 16, Text("0123456789ABCDEF")},          // SerialNumber
        {0x0E00, ftUNDEFINED, 52, PrintIM},                            // PrintIM
        {0x1000, ftSHORT, 1, Word(2, BE)},
        {0x1002, ftSHORT, 1, Word(1, BE)},
        {0x1003, ftSHORT, 1, Word(3, BE)},
        {0x1004, ftSHORT, 1, Word(4, BE)},
        {0x2001, ftUNDEFINED, 334, CameraInfo},                        // RicohSubdir
    };
    const Bytes Note = MakeNote(Text(std::string("Ricoh\0\0\0", 8)), Entries, 1026, BE);
    if (Note.size() != 540)
        throw std::logic_error("RicohCaplioProG3: the note is not 540 bytes");
    B.Raw(Note);
    return Skeleton(B.Data());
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
    {"Kodak back with an Interop pointer to IFD0", KodakProBackInteropToIFD0, nullptr},
    {"Nikon with no header, preview IFD inside the note", [] { return NikonWithoutHeader(false); }, "Exif.Nikon"},
    {"Nikon with no header, preview IFD across the note's end", [] { return NikonWithoutHeader(true); }, "Exif.Nikon"},
    {"Canon PowerShot S300, offsets 262 bytes too high", CanonS300, "Exif.Canon"},
    {"Minolta DiMAGE S404, preview after the picture data", MinoltaS404, "Exif.Minolta"},
    {"Sigma DP1, preview behind IFD1's thumbnail", SigmaDP1, "Exif.Sigma."},
    {"Sigma SD1, preview at 0x001C far behind the note", [] { return SigmaSD1PreviewBehindTheNote(3000); },
     "Exif.Sigma."},
    {"old Olympus, preview at 0x1036 far past the note", [] { return OldOlympusPreviewPastTheNote(3000, true); },
     "Exif.Olympus."},
    {"Ricoh Caplio Pro G3, camera info stored as bytes behind a header", RicohCaplioProG3, nullptr},
};

// The maker-note tags (and a PrintIM block's) without positions, which move.
std::map<std::string, json> NoteTags(const json& Entry)
{
    std::map<std::string, json> Out;
    for (const auto& [Key, Value] : Entry.items())
        if ((Key.starts_with("MakerNotes:") || Key.starts_with("PrintIM:")) && !Key.ends_with("Offset") &&
            !Key.ends_with("Start"))
            Out[Key] = Value;
    return Out;
}

} // namespace

TEST(MakerNoteLayouts, EachReadsTheSameInExiftoolAndExiv2AfterTwoWrites)
{
    REQUIRE_EXIFTOOL();
    REQUIRE_EXIV2();
    testutil::TTempDir Tmp;
    std::vector<std::string> Files; // original, written once, written twice: per fixture
    for (size_t I = 0; I < std::size(Fixtures); ++I) {
        const Bytes Original = Fixtures[I].Make();
        const Bytes Once = Rewrite(Original), Twice = Rewrite(Once);
        // What lies between a note and what it addresses far past its end
        // (a run of 0x5A in the fixtures) stays behind.
        const Bytes Gap(64, 0x5A);
        if (std::search(Original.begin(), Original.end(), Gap.begin(), Gap.end()) != Original.end()) {
            EXPECT_EQ(std::search(Once.begin(), Once.end(), Gap.begin(), Gap.end()), Once.end()) << Fixtures[I].Name;
        }
        for (const auto& [Suffix, Content] : {std::pair{"a", &Original}, {"b", &Once}, {"c", &Twice}}) {
            Files.push_back((Tmp.Path() / ("f" + std::to_string(I) + Suffix + ".jpg")).string());
            testutil::WriteFile(Files.back(), *Content);
        }
    }
    const auto Read = testutil::ExiftoolJson(Tmp.Path(), "exiftool", Files);

    for (size_t I = 0; I < std::size(Fixtures); ++I) {
        SCOPED_TRACE(Fixtures[I].Name);
        const std::string& Original = Files[3 * I];
        ASSERT_TRUE(Read.count(Original)) << "exiftool read nothing";
        const json& Before = Read.at(Original);
        const auto Tags = NoteTags(Before);
        ASSERT_GE(Tags.size(), 3u) << "exiftool does not read the fixture's note";
        const testutil::TExiv2Note Exiv2Before = testutil::Exiv2(Tmp.Path(), Original);
        if (Fixtures[I].Exiv2Group) {
            size_t InGroup = 0;
            for (const auto& [Key, Value] : Exiv2Before.Keys)
                InGroup += Key.starts_with(Fixtures[I].Exiv2Group);
            ASSERT_GT(InGroup, 0u) << "exiv2 does not read the fixture's note as " << Fixtures[I].Exiv2Group;
        }

        for (const size_t K : {1, 2}) {
            SCOPED_TRACE(K == 1 ? "written once" : "written twice");
            const std::string& File = Files[3 * I + K];
            ASSERT_TRUE(Read.count(File)) << "exiftool read nothing";
            const json& After = Read.at(File);
            EXPECT_EQ(NoteTags(After), Tags);
            // No new warning (one about the input's own faults may go).
            const json Warning = After.value("ExifTool:Warning", json());
            if (!Warning.is_null()) {
                EXPECT_EQ(Warning, Before.value("ExifTool:Warning", json()));
            }
            EXPECT_EQ(After.value("File:ExifByteOrder", json()), Before.value("File:ExifByteOrder", json()));
            const auto Diffs = testutil::Exiv2Differences(Exiv2Before, testutil::Exiv2(Tmp.Path(), File), true);
            EXPECT_TRUE(Diffs.empty()) << ::testing::PrintToString(Diffs);
        }
    }
}

// A big preview far behind the note goes along inside the one APP1 segment:
// the new thumbnail steps down to make room, and the preview arrives whole.
TEST(MakerNoteLayouts, BigPreviewFarPastTheNoteStillFitsInOneSegment)
{
    Bytes Preview(40000);
    for (size_t I = 0; I < Preview.size(); ++I)
        Preview[I] = uint8_t(I * 7 + I / 251);
    Preview = Concat({{0xFF, 0xD8, 0xFF, 0xDB}, Preview, {0xFF, 0xD9}});
    const Bytes Fixture = PentaxPreviewBehindTheNote(3000, Preview);
    const size_t App1 = 2 + 2 + (size_t{Fixture[4]} << 8 | Fixture[5]);
    const Bytes Picture = jpegtest::MakeJpeg(480, 360, jpegtest::Noise);
    const Bytes File = Concat({{0xFF, 0xD8}, Bytes(Fixture.begin() + 2, Fixture.begin() + long(App1)),
                               Bytes(Picture.begin() + 2, Picture.end())});

    TMemoryStream S;
    testutil::Fill(S, File);
    TThumbnailUsed Used;
    ASSERT_TRUE(UpdateThumbnail(S, 240, 95, &Used));
    EXPECT_TRUE(Used.Lowered);
    const Bytes Result = testutil::StreamBytes(S);
    const auto M = jpegtest::Markers(Result);
    ASSERT_GE(M.size(), 2u);
    EXPECT_EQ(M[0].Code, 0xE1);
    EXPECT_NE(M[1].Code, 0xE1) << "one APP1 segment";
    REQUIRE_EXIFTOOL();
    testutil::TTempDir Tmp;
    const fs::path Out = Tmp.Path() / "updated.jpg";
    testutil::WriteFile(Out.string(), Result);

    int Status = 0;
    const std::string Read =
        testutil::RunCommand("exiftool -b -MakerNotes:PreviewImage '" + Out.string() + "'", Status);
    EXPECT_EQ(Bytes(Read.begin(), Read.end()), Preview) << "the preview travels whole, where the note says";
    const Bytes Gap(64, 0x5A);
    EXPECT_EQ(std::search(Result.begin(), Result.end(), Gap.begin(), Gap.end()), Result.end())
        << "without what lay between it and the note";
}

// The update drops APP0 segments and puts other APP1 content behind the new
// block, so the picture data moves by another distance than the block's end.
// A maker-note preview behind the picture data follows the picture data:
// in the core's update and in the built program.
TEST(MakerNoteLayouts, APreviewBehindThePictureDataFollowsItThroughTheUpdate)
{
    REQUIRE_EXIFTOOL();
    const Bytes Skeleton = MinoltaS404WithoutPreview();
    const Bytes App1(Skeleton.begin() + 2, Skeleton.begin() + 4 + (size_t{Skeleton[4]} << 8 | Skeleton[5]));
    Bytes Body = jpegtest::MakeJpeg(320, 240, jpegtest::Noise);
    Body.erase(Body.begin(), Body.begin() + 2);
    if (Body[0] == 0xFF && Body[1] == 0xE0) // the encoder's own JFIF segment: the cases place one
        Body.erase(Body.begin(), Body.begin() + 2 + (size_t{Body[2]} << 8 | Body[3]));
    const Bytes Jfif = testutil::Segment(0xE0, Concat({Text("JFIF\0"), {1, 2, 0, 0, 1, 0, 1, 0, 0}}));
    const Bytes Xmp = testutil::Segment(
        0xE1, Text("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>"));
    const struct {
        const char* Name;
        Bytes Before, After; // the segments in front of the block and behind it
    } Cases[] = {
        {"JFIF behind the block", {}, Jfif},
        {"JFIF in front of the block", Jfif, {}},
        {"JFIF and XMP in front of the block", Concat({Jfif, Xmp}), {}},
        {"XMP in front of the block, JFIF behind it", Xmp, Jfif},
    };

    testutil::TTempDir Tmp;
    std::vector<std::pair<std::string, std::string>> Outputs; // case, file
    for (const auto& C : Cases) {
        const Bytes File = WithS404Preview(Concat({{0xFF, 0xD8}, C.Before, App1, C.After, Body}),
                                           2 + C.Before.size() + 4 + 6);
        TMemoryStream S;
        testutil::Fill(S, File);
        ASSERT_TRUE(UpdateThumbnail(S, 120, 90)) << C.Name;
        const std::string Core = (Tmp.Path() / (std::string("core ") + C.Name + ".jpg")).string();
        testutil::WriteFile(Core, testutil::StreamBytes(S));
        Outputs.emplace_back(C.Name + std::string(", core"), Core);
#ifdef MINIPIC_CLI_PATH
        const std::string In = (Tmp.Path() / (std::string("in ") + C.Name + ".jpg")).string();
        const std::string Out = (Tmp.Path() / (std::string("cli ") + C.Name + ".jpg")).string();
        testutil::WriteFile(In, File);
        int Status = -1;
        testutil::RunCommand(std::string("'") + MINIPIC_CLI_PATH + "' -s 120 -q 90 -o '" + Out + "' '" + In + "'",
                             Status);
        ASSERT_EQ(Status, 0) << C.Name;
        Outputs.emplace_back(C.Name + std::string(", minipic"), Out);
#endif
    }
    for (const auto& [Name, Path] : Outputs) {
        int Status = 0;
        const std::string Read = testutil::RunCommand("exiftool -b -MakerNotes:PreviewImage '" + Path + "'", Status);
        EXPECT_EQ(Bytes(Read.begin(), Read.end()), S404Preview) << Name;
        const std::string Warnings = testutil::RunCommand("exiftool -validate -warning -a -s3 '" + Path + "'", Status);
        EXPECT_EQ(Warnings.find("PreviewImage"), std::string::npos) << Name << ": " << Warnings;
    }
}

// The Sigma preview behind IFD1's thumbnail and the Ricoh camera-info
// directory through the update, once and again on its result, in the core
// and in the built program: exiftool reads the same note (the preview
// byte for byte) and finds no new fault.
TEST(MakerNoteLayouts, SigmaPreviewAndRicohCameraInfoSurviveTwoUpdates)
{
    REQUIRE_EXIFTOOL();
    Bytes Body = jpegtest::MakeJpeg(320, 240, jpegtest::Scene);
    Body.erase(Body.begin(), Body.begin() + 2);
    const struct {
        std::string Name;
        Bytes Fixture;
    } Cases[] = {{"sigma", SigmaDP1()}, {"ricoh", RicohCaplioProG3()}};
    testutil::TTempDir Tmp;
    const auto Path = [&Tmp](const std::string& Name) { return (Tmp.Path() / (Name + ".jpg")).string(); };
    const auto Warnings = [](const std::string& File) {
        int Status = 0;
        std::istringstream Lines(
            testutil::RunCommand("exiftool -api validate=1 -warning -a -s3 '" + File + "' 2>/dev/null", Status));
        std::set<std::string> Out;
        for (std::string Line; std::getline(Lines, Line);)
            Out.insert(Line);
        return Out;
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const size_t App1End = 4 + (size_t{C.Fixture[4]} << 8 | C.Fixture[5]);
        const Bytes File = Concat({Bytes(C.Fixture.begin(), C.Fixture.begin() + long(App1End)), Body});
        const std::string In = Path(C.Name);
        testutil::WriteFile(In, File);
        std::vector<std::string> Outputs;
        TMemoryStream S;
        testutil::Fill(S, File);
        for (const char* Round : {"-core1", "-core2"}) {
            ASSERT_TRUE(UpdateThumbnail(S, 120, 90)) << Round;
            testutil::WriteFile(Path(C.Name + Round), testutil::StreamBytes(S));
            Outputs.push_back(Path(C.Name + Round));
        }
#ifdef MINIPIC_CLI_PATH
        std::string From = In;
        for (const char* Round : {"-cli1", "-cli2"}) {
            int Status = -1;
            testutil::RunCommand(std::string("'") + MINIPIC_CLI_PATH + "' -s 120 -q 90 -o '" + Path(C.Name + Round) +
                                     "' '" + From + "'",
                                 Status);
            ASSERT_EQ(Status, 0) << Round;
            From = Path(C.Name + Round);
            Outputs.push_back(From);
        }
#endif
        std::vector<std::string> Files = Outputs;
        Files.push_back(In);
        const auto Read = testutil::ExiftoolJson(Tmp.Path(), C.Name, Files);
        ASSERT_TRUE(Read.count(In));
        const auto Tags = NoteTags(Read.at(In));
        ASSERT_GE(Tags.size(), 20u) << "exiftool reads the fixture's note";
        const std::set<std::string> Known = Warnings(In);
        for (const auto& Out : Outputs) {
            SCOPED_TRACE(Out);
            ASSERT_TRUE(Read.count(Out));
            EXPECT_EQ(NoteTags(Read.at(Out)), Tags);
            for (const auto& W : Warnings(Out))
                EXPECT_TRUE(Known.count(W)) << "new warning: " << W;
            if (C.Name == "sigma") {
                int Status = 0;
                const std::string Preview = testutil::RunCommand("exiftool -b -PreviewImage '" + Out + "'", Status);
                EXPECT_TRUE(Bytes(Preview.begin(), Preview.end()) == SigmaPreview) << "the preview byte for byte";
            }
        }
    }
}
