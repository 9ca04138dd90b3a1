/*
 * Strips metadata from a JPEG held in memory, either broadly or only where it names a place, and
 * reports the bytes that went. The broad removal takes an inventory of the segments, builds a
 * small Exif block with just what correct display needs, has the segment writers replace or
 * filter, then takes a second inventory and reports the difference. The location removal works on
 * a copy instead: the GPS IFD first, then XMP and IPTC segment by segment, with the copy swapped
 * in at the end. Both count bytes per kind in the same lists, keyed by plain strings.
 */
#include "jpeg/Removal.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <optional>

#include "exif/ExifData.h"
#include "jpeg/ExifRewrite.h"
#include "jpeg/ThumbnailAudit.h"
#include "segments/JpegSegments.h"
#include "segments/MarkerReader.h"
#include "segments/MpfIndex.h"
#include "segments/PhotoshopResources.h"
#include "xmp/XmpPacket.h"

namespace {

using JpegMarker::APP13;
using JpegMarker::APP14;
using JpegMarker::APP2;
using JpegMarker::COM;
using JpegMarker::IsApp;

constexpr uint16_t tagOrientationTag = 0x0112;
constexpr uint16_t tagColorSpace = 0xA001;
constexpr uint16_t tagInteropIndex = 0x0001;
constexpr uint16_t tagInteropVersion = 0x0002;
// Exif's value for a colour space other than sRGB. It does not name Adobe RGB by itself, so
// MarksAdobeRgb asks for the Interop index as well.
constexpr uint16_t ColorSpaceUncalibrated = 0xFFFF;

// The length is spelled out because the identifier ends in a NUL that belongs to it: 34 characters
// and the NUL make 35. Built from the bare literal, the view would stop before the NUL.
constexpr std::string_view ExtendedXmpIdentifier{"http://ns.adobe.com/xmp/extension/\0", 35};

// The size is tested first, so a payload shorter than Head is a plain mismatch and memcmp stays
// inside the payload. Head may hold NULs, which is why callers pass {"MPF\0", 4} with a length.
bool StartsWith(const std::vector<uint8_t>& Payload, std::string_view Head)
{
    return Payload.size() >= Head.size() && std::memcmp(Payload.data(), Head.data(), Head.size()) == 0;
}

// Names a segment by its marker and the signature at the start of its payload, since one marker
// serves several formats. An unknown signature gives "APPn", a marker that is neither APPn nor COM
// an empty string. HasKind and HasXmpOrIptc compare these strings literally, so a name changed
// here must be changed there too.
std::string KindOf(uint8_t Code, const std::vector<uint8_t>& P)
{
    switch (Code) {
    case JpegMarker::APP0:
        return StartsWith(P, {"JFIF\0", 5}) || StartsWith(P, {"JFXX\0", 5}) ? "JFIF" : "APPn";
    case JpegMarker::APP1:
        if (IsExifPayload(P.data(), P.size()))
            return "Exif";
        if (StartsWith(P, XmpIdentifier))
            return "XMP";
        return StartsWith(P, ExtendedXmpIdentifier) ? "extended XMP" : "APPn";
    case APP2:
        if (StartsWith(P, {"ICC_PROFILE\0", 12}))
            return "ICC profile";
        if (StartsWith(P, {"MPF\0", 4}))
            return "MPF";
        return StartsWith(P, {"FPXR\0", 5}) ? "FlashPix" : "APPn";
    case APP13:
        return IsPhotoshopPayload(P.data(), P.size()) ? "IPTC/Photoshop" : "APPn";
    case APP14:
        return StartsWith(P, "Adobe") ? "Adobe" : "APPn";
    case COM:
        return "comment";
    default:
        return IsApp(Code) ? "APPn" : "";
    }
}

// Sums by kind, so a list filled through here names each kind once, in order of first appearance:
// an ICC profile split over three segments becomes one entry. FillReport relies on this when it
// looks up a kind's bytes.
void Add(std::vector<TBlockBytes>& List, const std::string& Kind, uint64_t Bytes)
{
    for (TBlockBytes& B : List)
        if (B.Kind == Kind) {
            B.Bytes += Bytes;
            return;
        }
    List.push_back({Kind, Bytes});
}

struct TInventory {
    std::vector<TBlockBytes> Blocks;
    // True only once the walk has reached the picture data. Until then Blocks may hold just the
    // segments met before the walk broke off.
    bool Walked = false;
    std::optional<uint64_t> PictureEnd; // one past the EOI
};

// Walks the markers up to the picture data, adding up the metadata segments, then measures what
// follows the end of the picture. The quantisation tables and other markers of the picture itself
// are skipped and not listed.
TInventory Inventory(TMemoryStream& Source)
{
    TInventory Out;
    Source.SetPosition(0);
    TMarkerReader Reader(Source);
    if (!Reader.ReadSOI())
        return Out;
    for (;;) {
        if (!Reader.Next())
            return Out;
        const uint8_t Code = Reader.Code();
        // Standalone markers carry no length field; reading one here would swallow the bytes of
        // the next marker.
        if (JpegMarker::IsStandalone(Code))
            continue;
        // Compressed data follows this segment, so marker walking ends here. Its length is still
        // unread, and JpegEndAfterScan starts from that position.
        if (Code == JpegMarker::SOS)
            break;
        if (!Reader.ReadLength())
            return Out;
        if (IsApp(Code) || Code == COM) {
            const std::vector<uint8_t> Payload = Reader.ReadPayload();
            // The 4 bytes are the marker and the length field, so a payload of 100 bytes counts as
            // 104, its full share of the file.
            Add(Out.Blocks, KindOf(Code, Payload), Payload.size() + 4);
        } else {
            Reader.Skip();
        }
    }
    Out.Walked = true;
    const uint64_t Size = uint64_t(Source.Size());
    Out.PictureEnd = JpegEndAfterScan(Source.Memory(), Size, uint64_t(Source.GetPosition()));
    if (Out.PictureEnd && *Out.PictureEnd < Size)
        Add(Out.Blocks, "after the picture", Size - *Out.PictureEnd);
    Source.SetPosition(0);
    return Out;
}

// Subtracts the two inventories kind by kind. An Exif block of 10000 bytes replaced by one of 100
// is reported as 9900 removed, and the 100 appear under Kept. A kind that stayed equal or grew
// gives no Removed entry, which also keeps the unsigned difference from wrapping.
void FillReport(TRemovalReport& Report, const std::vector<TBlockBytes>& Before, const std::vector<TBlockBytes>& After)
{
    for (const TBlockBytes& B : Before) {
        uint64_t Left = 0;
        for (const TBlockBytes& A : After)
            if (A.Kind == B.Kind)
                Left = A.Bytes;
        if (B.Bytes > Left)
            Report.Removed.push_back({B.Kind, B.Bytes - Left});
    }
    Report.Kept = After;
}

// --- the minimal Exif block ------------------------------------------------

const TCustomIFDField* FieldOf(const TIFDList& List, uint16_t Tag)
{
    // An entry without data is passed over as if absent, so callers may read the data of the field
    // they get.
    for (int I = 0; I < List.Count(); ++I)
        if (List.GetField(I)->Tag == Tag && List.GetField(I)->GetData())
            return List.GetField(I);
    return nullptr;
}

bool MarksAdobeRgb(const TExifData& Exif)
{
    // dynamic_cast gives null both for a missing field and for one of another type, so an oddly
    // typed tag counts as no mark.
    const auto* Space = dynamic_cast<const TIFDField_SHORT*>(FieldOf(Exif.ExifIFD, tagColorSpace));
    const auto* Index = dynamic_cast<const TIFDField_ASCII*>(FieldOf(Exif.InteropIFD, tagInteropIndex));
    // Three bytes are compared, so the terminating NUL does not matter; the size test keeps memcmp
    // inside shorter values.
    return Space && !Space->Values.empty() && Space->Values[0] == ColorSpaceUncalibrated && Index &&
           Index->GetDataSize() >= 3 && std::memcmp(Index->GetData(), "R03", 3) == 0;
}

// A little-endian TIFF structure of up to three IFDs (IFD0, the Exif IFD, the
// Interop IFD) linked by pointers, the values that do not fit in their
// entries behind the last IFD.
class TMinimalTiff {
public:
    // Count is the number of values, not of bytes: one rational has Count 1 and 8 bytes of Value.
    // Nothing checks that Type, Count and Value agree, so whoever fills an entry must see to it.
    struct TEntry {
        uint16_t Tag, Type;
        uint32_t Count;
        std::vector<uint8_t> Value; // little-endian
    };
    // Interop may be filled only together with Exif: its pointer sits in the Exif IFD, and IFD0
    // points there only when Exif has entries.
    std::vector<TEntry> Ifd0, Exif, Interop;

    // The photo's own field where it has one, else the value given.
    static void Take(std::vector<TEntry>& Into, const TIFDList& From, TEntry Default)
    {
        // The photo's field brings its own type and count along, so a pixel size stored as SHORT
        // stays SHORT although the default says LONG. If its value cannot be written out, the
        // default stands.
        if (const TCustomIFDField* F = FieldOf(From, Default.Tag)) {
            TMemoryStream Data;
            uint8_t Inline[4];
            if (F->GetInlineValue(Inline, false))
                Default = {Default.Tag, F->GetFieldType(), F->GetCount(), {Inline, Inline + 4}};
            else if (F->WriteData(Data, false))
                Default = {Default.Tag, F->GetFieldType(), F->GetCount(),
                           {Data.Memory(), Data.Memory() + Data.Size()}};
        }
        // A default with an empty Value means there is nothing sensible to invent: the tag is
        // written only where the photo has it, as with the pixel dimensions.
        if (!Default.Value.empty())
            Into.push_back(std::move(Default));
    }

    std::vector<uint8_t> Payload() const
    {
        // Six bytes of Exif identifier, then the 8-byte TIFF header. Offsets in the block count
        // from the "II", not from the start of Out, so IFD0 lies at 8.
        std::vector<uint8_t> Out = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
        // An IFD takes 2 bytes of entry count, 12 for each entry and 4 for the next-IFD offset; an
        // empty one is not written and takes none.
        const auto Size = [](size_t Entries) { return uint32_t(Entries == 0 ? 0 : 6 + 12 * Entries); };
        // The added bool makes room for the pointer entry that Write appends. With Orientation and
        // the four required tags, IFD0 has 5 entries and 66 bytes, so values start at 74: the two
        // resolutions at 74 and 82, and the TIFF part ends at 90.
        const uint32_t ExifAt = 8 + Size(Ifd0.size() + !Exif.empty());
        const uint32_t InteropAt = ExifAt + Size(Exif.size() + !Interop.empty());
        uint32_t DataAt = InteropAt + Size(Interop.size());
        std::vector<uint8_t> Data;
        // The IFDs must be written in the order in which their offsets were computed above. Data
        // collects the values of all three and is appended last, starting at DataAt.
        Write(Out, Data, DataAt, Ifd0, Exif.empty() ? std::nullopt : std::optional(Pointer(tagExifIFDPointer, ExifAt)));
        Write(Out, Data, DataAt, Exif,
              Interop.empty() ? std::nullopt : std::optional(Pointer(tagInteropIFDPointer, InteropAt)));
        Write(Out, Data, DataAt, Interop, std::nullopt);
        Out.insert(Out.end(), Data.begin(), Data.end());
        return Out;
    }

private:
    static std::vector<uint8_t> Le32(uint32_t V) { return {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)}; }
    static TEntry Pointer(uint16_t Tag, uint32_t At) { return {Tag, ftLONG, 1, Le32(At)}; }
    static void Put(std::vector<uint8_t>& Out, const std::vector<uint8_t>& Bytes) { Out.insert(Out.end(), Bytes.begin(), Bytes.end()); }
    static void Write(std::vector<uint8_t>& Out, std::vector<uint8_t>& Data, uint32_t& DataAt, std::vector<TEntry> Entries,
                      std::optional<TEntry> Link)
    {
        // Entries is a copy, so the link and the sort leave the class's own lists alone and
        // Payload can stay const.
        if (Link)
            Entries.push_back(*Link);
        if (Entries.empty())
            return;
        // TIFF wants the entries of an IFD in ascending tag order; sorting here lets callers add
        // them in any order, and puts the pointer in its place.
        std::sort(Entries.begin(), Entries.end(), [](const TEntry& A, const TEntry& B) { return A.Tag < B.Tag; });
        Put(Out, {uint8_t(Entries.size()), uint8_t(Entries.size() >> 8)});
        for (const TEntry& E : Entries) {
            Put(Out, {uint8_t(E.Tag), uint8_t(E.Tag >> 8), uint8_t(E.Type), uint8_t(E.Type >> 8)});
            Put(Out, Le32(E.Count));
            // A value of up to 4 bytes sits in the entry itself, left-aligned and padded with
            // zeros: the SHORT 6 becomes 6, 0, 0, 0. A longer one goes to Data and the entry holds
            // its offset.
            if (E.Value.size() <= 4) {
                std::vector<uint8_t> Field = E.Value;
                Field.resize(4, 0);
                Put(Out, Field);
            } else {
                // Values start at even offsets.
                Put(Out, Le32(DataAt + uint32_t(Data.size())));
                Put(Data, E.Value);
                // Every IFD size is even, so DataAt is too; padding each value to an even length
                // keeps all following offsets even.
                if (Data.size() % 2)
                    Data.push_back(0);
            }
        }
        Put(Out, {0, 0, 0, 0}); // no next IFD
    }
};

constexpr uint16_t tagXResolution = 0x011A, tagYResolution = 0x011B, tagResolutionUnit = 0x0128,
                   tagYCbCrPositioning = 0x0213, tagComponentsConfiguration = 0x9101, tagFlashpixVersion = 0xA000,
                   tagPixelXDimension = 0xA002, tagPixelYDimension = 0xA003;

// The Exif block a removal leaves: only what every viewer needs to show the
// picture rightly, with the few tags Exif requires of each IFD (resolution,
// YCbCr positioning, versions, components, pixel size: none of them says
// who, where, when or with what), taken from the photo where it has them.
// Empty when there is nothing to show rightly.
std::vector<uint8_t> MinimalExifBlock(const TExifData& Exif, bool HasIccProfile, std::vector<std::string>& Kept)
{
    using E = TMinimalTiff::TEntry;
    const std::vector<uint8_t> Dpi72 = {72, 0, 0, 0, 1, 0, 0, 0};
    TMinimalTiff Tiff;
    const int Orientation = ShownOrientation(Exif);
    // Orientation 1 is the upright default and needs no tag; values outside 2 to 8 are not carried
    // over.
    const bool Turned = Orientation >= 2 && Orientation <= 8;
    const bool AdobeRgb = !HasIccProfile && MarksAdobeRgb(Exif);
    if (Turned) {
        Tiff.Ifd0.push_back({tagOrientationTag, ftSHORT, 1, {uint8_t(Orientation), 0}});
        Kept.push_back("Orientation");
    }
    if (AdobeRgb) {
        TMinimalTiff::Take(Tiff.Exif, Exif.ExifIFD, E{tagExifVersion, ftUNDEFINED, 4, {'0', '2', '3', '0'}});
        TMinimalTiff::Take(Tiff.Exif, Exif.ExifIFD, E{tagComponentsConfiguration, ftUNDEFINED, 4, {1, 2, 3, 0}});
        TMinimalTiff::Take(Tiff.Exif, Exif.ExifIFD, E{tagFlashpixVersion, ftUNDEFINED, 4, {'0', '1', '0', '0'}});
        // Written directly rather than through Take: MarksAdobeRgb has already found this very
        // value in the photo.
        Tiff.Exif.push_back({tagColorSpace, ftSHORT, 1, {0xFF, 0xFF}});
        TMinimalTiff::Take(Tiff.Exif, Exif.ExifIFD, E{tagPixelXDimension, ftLONG, 1, {}});
        TMinimalTiff::Take(Tiff.Exif, Exif.ExifIFD, E{tagPixelYDimension, ftLONG, 1, {}});
        Tiff.Interop.push_back({tagInteropIndex, ftASCII, 4, {'R', '0', '3', 0}});
        TMinimalTiff::Take(Tiff.Interop, Exif.InteropIFD, E{tagInteropVersion, ftUNDEFINED, 4, {'0', '1', '0', '0'}});
        Kept.push_back("Adobe RGB");
    }
    // Kept doubles as the test for whether a block is needed, so it must come in empty. The IFD0
    // tags below are added only after this test, as they are no reason to write a block on their
    // own.
    if (Kept.empty())
        return {};
    TMinimalTiff::Take(Tiff.Ifd0, Exif.IFD0, E{tagXResolution, ftRATIONAL, 1, Dpi72});
    TMinimalTiff::Take(Tiff.Ifd0, Exif.IFD0, E{tagYResolution, ftRATIONAL, 1, Dpi72});
    TMinimalTiff::Take(Tiff.Ifd0, Exif.IFD0, E{tagResolutionUnit, ftSHORT, 1, {2, 0}});
    TMinimalTiff::Take(Tiff.Ifd0, Exif.IFD0, E{tagYCbCrPositioning, ftSHORT, 1, {1, 0}});
    return Tiff.Payload();
}

bool HasKind(const std::vector<TBlockBytes>& Blocks, std::string_view Kind)
{
    return std::any_of(Blocks.begin(), Blocks.end(), [&](const TBlockBytes& B) { return B.Kind == Kind; });
}

// An empty range gives false, which covers a picture with nothing behind it.
bool Contains(const uint8_t* Data, uint64_t Size, std::string_view Text)
{
    return std::search(Data, Data + Size, Text.begin(), Text.end()) != Data + Size;
}

// What --strip-all keeps of the segments in front of the picture data: the
// ICC profile, Adobe's colour transform and the picture's own markers.
bool KeptByStripAll(uint8_t Code, std::vector<uint8_t>& Payload)
{
    // Other APP2 uses, such as MPF and FlashPix, go.
    if (Code == APP2)
        return StartsWith(Payload, {"ICC_PROFILE\0", 12});
    // Without this segment a decoder can mistake RGB or CMYK data for YCbCr and show wrong
    // colours.
    if (Code == APP14)
        return StartsWith(Payload, "Adobe");
    return !IsApp(Code) && Code != COM;
}

// --- the location --------------------------------------------------------

bool IsLocationProperty(const TXmpNode& N)
{
    using namespace XmpNamespace;
    // Namespace and name must both match, so a property called City in some other namespace stays.
    const std::string Ns = N.Namespace();
    const std::string Name = N.Name();
    if (Ns == Exif || Ns == ExifEX)
        return Name.starts_with("GPS");
    if (Ns == Photoshop)
        return Name == "City" || Name == "State" || Name == "Country";
    if (Ns == Iptc4xmpCore)
        return Name == "Location" || Name == "CountryCode";
    if (Ns == Iptc4xmpExt)
        return Name == "LocationCreated" || Name == "LocationShown";
    return false;
}

// IPTC's place names: City, Sub-location, Province/State, Country code, Country.
bool IsLocationDataset(uint8_t Record, uint8_t Dataset)
{
    // Dataset numbers repeat between IPTC records, hence the test for record 2.
    return Record == 2 && (Dataset == 90 || Dataset == 92 || Dataset == 95 || Dataset == 100 || Dataset == 101);
}

// The location edit of one segment; Error is set when a block that may hold
// a location cannot be read.
struct TLocationEdit {
    // The first error wins and stops further edits. The functor still answers true, so
    // RemoveLocation has to look here after the walk.
    std::string Error;
    TRemovalReport* Report = nullptr;

    bool operator()(uint8_t Code, std::vector<uint8_t>& Payload)
    {
        if (!Error.empty())
            return true;
        if (Code == JpegMarker::APP1 && StartsWith(Payload, XmpIdentifier))
            EditXmp(Payload);
        else if (Code == JpegMarker::APP1 && StartsWith(Payload, ExtendedXmpIdentifier))
            CheckExtendedXmp(Payload);
        else if (Code == APP13 && IsPhotoshopPayload(Payload.data(), Payload.size()))
            EditIptc(Payload);
        return true;
    }

    void EditXmp(std::vector<uint8_t>& Payload)
    {
        const size_t Head = XmpIdentifier.size();
        auto Packet = TXmpPacket::Parse({reinterpret_cast<const char*>(Payload.data()) + Head, Payload.size() - Head});
        if (!Packet) {
            Error = "the XMP packet is not well-formed XML, so its location cannot be removed";
            return;
        }
        bool Changed = false;
        for (TXmpNode N : Packet->Properties())
            if (IsLocationProperty(N)) {
                Packet->Remove(N);
                Changed = true;
            }
        // An untouched packet keeps its bytes exactly instead of being written out anew.
        if (!Changed)
            return;
        const std::string Xml = Packet->Write();
        // The rewritten XML can be longer than the original despite the removal. Payload is
        // changed only after this test, so a refusal leaves it whole.
        if (Head + Xml.size() > MaxSegmentPayload) {
            Error = "the XMP packet without its location does not fit in its segment";
            return;
        }
        const uint64_t Before = Payload.size();
        Payload.resize(Head);
        Payload.insert(Payload.end(), Xml.begin(), Xml.end());
        // The entry is added even at 0 bytes, when the new packet came out no shorter:
        // RemoveLocation takes an empty list to mean that nothing was changed and would drop the
        // edit.
        if (Report)
            Add(Report->Removed, "location in XMP", Before > Payload.size() ? Before - Payload.size() : 0);
    }

    // The extended packet is split over segments and named by its digest in
    // the main one: a location there is refused rather than left behind.
    void CheckExtendedXmp(const std::vector<uint8_t>& Payload)
    {
        // A plain text search, which also hits a name inside a longer word. It can therefore
        // refuse a photo that has no location there.
        for (const char* Name : {"GPSLatitude", "GPSLongitude", "LocationCreated", "LocationShown", "City"})
            if (Contains(Payload.data(), Payload.size(), Name))
                Error = "the extended XMP may hold a location, which this program cannot remove from it";
    }

    void EditIptc(std::vector<uint8_t>& Payload)
    {
        uint64_t Removed = 0;
        switch (RemoveIptcDatasets(Payload, IsLocationDataset, &Removed)) {
        case TIptcEdit::Unreadable:
            Error = "the Photoshop resources do not parse, so the IPTC location cannot be removed";
            break;
        case TIptcEdit::Changed:
            if (Report)
                Add(Report->Removed, "location in IPTC", Removed);
            break;
        case TIptcEdit::Unchanged:
            break;
        }
    }
};

} // namespace

std::vector<TBlockBytes> ListMetadataBlocks(TMemoryStream& Source)
{
    return Inventory(Source).Blocks;
}

bool RemoveMetadata(TMemoryStream& Stream, TRemoval Kind, TRemovalReport* Report)
{
    const TInventory Before = Inventory(Stream);
    if (!Before.Walked)
        return false;
    // Adobe's and ISO's gain maps name their namespace in the image behind
    // the picture.
    const uint64_t Size = uint64_t(Stream.Size());
    // When no end of the picture was found, the range searched for gain maps is empty and both
    // searches fail. The search comes before the rewrite because Stream holds the new file
    // afterwards.
    const uint64_t End = Before.PictureEnd.value_or(Size);
    const bool GainMapBehind = Contains(Stream.Memory() + End, Size - End, "http://ns.adobe.com/hdr-gain-map/") ||
                               Contains(Stream.Memory() + End, Size - End, "urn:iso:std:iso:ts:21496");
    TExifData Exif;
    Stream.SetPosition(0);
    Exif.LoadFromStream(Stream);
    // Both removals keep the ICC profile, and the Exif mark of Adobe RGB is
    // only needed without one.
    const bool IccStays = HasKind(Before.Blocks, "ICC profile");
    std::vector<std::string> KeptValues;
    const std::vector<uint8_t> Minimal = MinimalExifBlock(Exif, IccStays, KeptValues);
    Stream.SetPosition(0);
    // Both removals hand over the same minimal block, with size 0 when there is nothing to keep;
    // only the second one passes KeptByStripAll to judge the remaining segments.
    const bool Done =
        Kind == TRemoval::Exif
            ? ReplaceJpegSegment(Stream, Minimal.data(), uint32_t(Minimal.size()), JpegMarker::APP1)
            : FilterJpegSegments(Stream, Minimal.data(), uint32_t(Minimal.size()), false, KeptByStripAll, true);
    Stream.SetPosition(0);
    if (!Done)
        return false;
    if (Report) {
        // Stream now holds the result, so this second inventory is the state after. Report is left
        // untouched on each failing path.
        FillReport(*Report, Before.Blocks, Inventory(Stream).Blocks);
        Report->KeptValues = KeptValues;
        Report->GainMapRemoved = Kind == TRemoval::All && GainMapBehind;
    }
    return true;
}

// Whether the segments in front of the picture data hold an XMP packet or
// Photoshop resources, the blocks besides Exif that may name a place.
bool HasXmpOrIptc(TMemoryStream& Source)
{
    Source.SetPosition(0);
    TMarkerReader Reader(Source);
    bool Found = false;
    if (Reader.ReadSOI()) {
        while (!Found && Reader.Next() && Reader.Code() != JpegMarker::SOS) {
            const uint8_t Code = Reader.Code();
            if (JpegMarker::IsStandalone(Code))
                continue;
            if (!Reader.ReadLength())
                break;
            if (Code == JpegMarker::APP1 || Code == APP13) {
                const std::vector<uint8_t> Payload = Reader.ReadPayload();
                // The search for "XMP" matches the extended packet too, which must reach
                // CheckExtendedXmp.
                Found = KindOf(Code, Payload).find("XMP") != std::string::npos || KindOf(Code, Payload) == "IPTC/Photoshop";
            } else {
                Reader.Skip();
            }
        }
    }
    Source.SetPosition(0);
    return Found;
}

// Does all its work on a copy, so a failure at any step leaves the bytes of Stream and the
// caller's Report as they were. True with no new Report entries means that nothing was found to
// remove.
bool RemoveLocation(TMemoryStream& Stream, std::string& Error, TRemovalReport* Report)
{
    // Most photos have no place to remove: they are left without a copy.
    {
        TExifData Exif;
        Stream.SetPosition(0);
        const bool Gps = Exif.LoadFromStream(Stream) && Exif.GPSIFD.Count() > 0;
        if (!Gps && !HasXmpOrIptc(Stream)) {
            Stream.SetPosition(0);
            return true;
        }
    }
    TMemoryStream Work;
    Work.WriteBuffer(Stream.Memory(), Stream.Size());
    Work.SetPosition(0);
    TRemovalReport Local;

    TExifData Exif;
    if (Exif.LoadFromStream(Work) && Exif.GPSIFD.Count() > 0) {
        // Taken before Clear, which empties the IFD being measured.
        const uint64_t GpsBytes = Exif.GPSIFD.GetTotalSize();
        Exif.GPSIFD.Clear();
        // As the update makes a block (the update then finds it so).
        if (!WriteExifBack(Work, Exif)) {
            Error = "the JPEG markers could not be walked to the picture data";
            return false;
        }
        Add(Local.Removed, "location in Exif (GPS)", GpsBytes);
    }

    TLocationEdit Edit;
    Edit.Report = &Local;
    Work.SetPosition(0);
    // Passed by reference because a copied functor would keep Error to itself, and the test below
    // would see an empty string.
    if (!EditJpegSegments(Work, std::ref(Edit))) {
        Error = "the JPEG markers could not be walked to the picture data";
        return false;
    }
    if (!Edit.Error.empty()) {
        Error = Edit.Error;
        return false;
    }
    // Local is filled even when the caller wants no report, since it decides here whether the copy
    // replaces the original.
    if (!Local.Removed.empty())
        Stream.Swap(Work);
    Stream.SetPosition(0);
    if (Report)
        Report->Removed.insert(Report->Removed.end(), Local.Removed.begin(), Local.Removed.end());
    return true;
}
