// The maker-note formats we know. A row names what the reading of a note
// needs from its maker: how to recognise the note, where its IFD starts,
// what its offsets count from, which of its entries point to IFDs of the
// maker's own, which pairs of entries address data of its own (a preview
// picture) by start and length, and whether it ends with a footer.

#include "exif/NoteFormat.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace makernote {

using namespace std::string_view_literals;
using enum TMakerNoteReading::TBase;

namespace {

constexpr TNoteFormat Rows[] = {
    // Nikon's third format: a TIFF header at 10, the preview IFD and the NikonScan IFD.
    {"Nikon\0\2"sv, 18, InnerHeader, {0x0011, 0x0E10}, {{0x0201, 0x0202}}},
    // Olympus and Epson before 2004 count from the block's TIFF header; the
    // E-1 generation stores its sub-IFDs as blocks of bytes; the preview's
    // TIFF offset and length (in the note's IFD, at either pair of tags,
    // or in the camera settings' sub-IFD).
    {"OLYMP\0"sv, 8, TiffHeader, {0x2010, 0x2020, 0x2030, 0x2031, 0x2040, 0x2050, 0x3000},
     {{0x0088, 0x0089}, {0x1036, 0x1037}, {0x0101, 0x0102}}},
    {"EPSON\0"sv, 8, TiffHeader, {}, {{0x0088, 0x0089}, {0x1036, 0x1037}}},
    // Later Olympus count from the note; their sub-IFDs may be stored as LONG.
    {"OLYMPUS\0"sv, 12, Note, {0x2010, 0x2020, 0x2030, 0x2031, 0x2040, 0x2050, 0x3000}, {{0x0101, 0x0102}}},
    // Casio's second format: the preview's TIFF offset and length, and the
    // preview as a value of its own.
    {"QVC\0"sv, 6, TiffHeader, {}, {{0x0004, 0x0003}}, {}, false, {}, 0, 0x2000},
    // Pentax "AOC": the preview's TIFF offset and length.
    {"AOC\0"sv, 6, TiffHeader, {}, {{0x0004, 0x0003}}},
    {"PENTAX \0"sv, 10, Note, {}, {}},
    // Sony: 0xB028 points to an IFD of Minolta's (the DSLR-A100).
    {"SONY DSC \0\0\0"sv, 12, TiffHeader, {0xB028}, {}},
    {"SONY CAM \0\0\0"sv, 12, TiffHeader, {0xB028}, {}},
    // Sigma and Foveon: a 10-byte header, the preview's TIFF offset and
    // length (0x001C and 0x001D from the SD1 on, where 0x001C was the
    // preview's size as SHORTs).
    {"SIGMA\0\0\0\0"sv, 10, TiffHeader, {}, {{0x001A, 0x001B}, {0x001C, 0x001D}}},
    {"FOVEON\0\0"sv, 10, TiffHeader, {}, {{0x001A, 0x001B}, {0x001C, 0x001D}}},
    // Ricoh: an 8-byte header; 0x2001 is a directory stored as bytes behind
    // a header of its own, its offsets counted from the TIFF header too.
    {"Ricoh"sv, 8, TiffHeader, {0x2001}, {}, {}, false, "[Ricoh Camera Info]"sv, 20},
    // Notes with no header, known by the maker's name. Nikon's Coolpix
    // 5000/885/995 generation: the third format's IFD alone, its offsets
    // counted from the block's TIFF header.
    {{}, 0, TiffHeader, {0x0011, 0x0E10}, {{0x0201, 0x0202}}, "NIKON"sv},
    {{}, 0, TiffHeader, {}, {}, "CANON"sv, true},
    // Minolta: the preview's TIFF offset and length.
    {{}, 0, TiffHeader, {}, {{0x0088, 0x0089}}, "MINOLTA"sv},
    {{}, 0, TiffHeader, {}, {{0x0088, 0x0089}}, "KONICA MINOLTA"sv},
};

bool StartsWithNoCase(std::string_view Text, std::string_view Start)
{
    return Text.size() >= Start.size() && std::equal(Start.begin(), Start.end(), Text.begin(), [](char A, char B) {
               return std::toupper(static_cast<unsigned char>(A)) == std::toupper(static_cast<unsigned char>(B));
           });
}

} // namespace

uint32_t TypeSize(uint16_t Type)
{
    switch (Type) {
    case ftBYTE: case ftASCII: case ftSBYTE: case ftUNDEFINED: return 1;
    case ftSHORT: case ftSSHORT: return 2;
    case ftLONG: case ftSLONG: case ftFLOAT: case ftIFD: return 4;
    case ftRATIONAL: case ftSRATIONAL: case ftDOUBLE: return 8;
    default: return 0;
    }
}

bool TNoteFormat::IsSubIFD(uint16_t Tag) const
{
    return Tag != 0 && std::find(std::begin(SubIFDs), std::end(SubIFDs), Tag) != std::end(SubIFDs);
}

const TNoteFormat* FormatOf(const uint8_t* Note, uint32_t Size, std::string_view Make)
{
    const std::string_view Start(reinterpret_cast<const char*>(Note), Size);
    for (const auto& F : Rows)
        if (F.HasHeader() && Start.starts_with(F.Signature))
            return &F;
    // A maker's note with no header starts with its IFD's entry count; one
    // that starts otherwise (a header we have no row for) is read every way.
    if (Size < 2 || (TByteOrder(false).GetWord(Note) > MaxEntries && TByteOrder(true).GetWord(Note) > MaxEntries))
        return nullptr;
    for (const auto& F : Rows)
        if (!F.Make.empty() && StartsWithNoCase(Make, F.Make))
            return &F;
    return nullptr;
}

int IndexOf(const TNoteFormat* Format)
{
    return Format ? int(Format - Rows) : -1;
}

const TNoteFormat* FormatAt(int Index)
{
    return Index >= 0 && Index < int(std::size(Rows)) ? &Rows[Index] : nullptr;
}

} // namespace makernote
