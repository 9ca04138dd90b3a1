#include "jpeg/PhotoPictures.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "exif/ExifData.h"
#include "exif/MakerNote.h"
#include "segments/JpegSegments.h"
#include "segments/MpfIndex.h"
#include "segments/MarkerReader.h"
#include "segments/PhotoshopResources.h"
#include "xmp/Base64.h"
#include "xmp/XmpPacket.h"

namespace {

bool IsJpegStart(const uint8_t* Data, uint64_t Size)
{
    return Size >= 4 && Data[0] == 0xFF && Data[1] == 0xD8 && Data[2] == 0xFF;
}

std::string Hex(uint16_t Value)
{
    char Text[8];
    std::snprintf(Text, sizeof Text, "0x%04X", Value);
    return Text;
}

// The bytes [At, At + Length) of Stream, when they lie inside it.
bool Range(TMemoryStream& Stream, int64_t At, uint64_t Length, std::vector<uint8_t>& Out)
{
    const auto Size = uint64_t(Stream.Size());
    if (At < 0 || uint64_t(At) > Size || Length > Size - uint64_t(At))
        return false;
    Out.assign(Stream.Memory() + At, Stream.Memory() + At + int64_t(Length));
    return true;
}

// The thumbnails of xmp:Thumbnails (xap: in older packets: the same
// namespace), an rdf:Alt of items whose xmpGImg:image is a base64 JPEG.
void AddXmp(TMemoryStream& Stream, std::vector<TPhotoPicture>& Out)
{
    const auto Xml = ReadXmpPacket(Stream);
    if (!Xml)
        return;
    const auto Packet = TXmpPacket::Parse(*Xml);
    if (!Packet)
        return;
    uint64_t Item = 0;
    for (const TXmpNode& Thumbnails : Packet->Find(XmpNamespace::Xmp, "Thumbnails"))
        for (const TXmpNode& Thumbnail : Thumbnails.Items()) {
            const uint64_t K = Item++;
            const auto Format = Thumbnail.Field(XmpNamespace::XmpGImg, "format");
            const auto Image = Thumbnail.Field(XmpNamespace::XmpGImg, "image");
            if (!Image || (Format && Format->Text() != "JPEG"))
                continue;
            auto Jpeg = DecodeBase64(Image->Text());
            if (!Jpeg || !IsJpegStart(Jpeg->data(), Jpeg->size()))
                continue;
            TPhotoPicture P;
            P.Kind = TPictureKind::Xmp;
            P.Where = "XMP xmp:Thumbnails item " + std::to_string(K + 1);
            P.Jpeg = std::move(*Jpeg);
            P.Rebuild = TPictureRebuild::Property;
            P.Item = K;
            Out.push_back(std::move(P));
        }
}

void AddPhotoshop(TMemoryStream& Stream, std::vector<TPhotoPicture>& Out)
{
    const std::vector<uint8_t> Data = ExtractPhotoshopResources(Stream);
    const auto Resources = ReadImageResources(Data.data(), Data.size());
    if (!Resources)
        return;
    for (size_t I = 0; I < Resources->size(); ++I) {
        const TImageResource& R = (*Resources)[I];
        if ((R.Id != resThumbnail && R.Id != resThumbnailOld) || R.DataSize <= PhotoshopThumbnailHeader)
            continue;
        const uint8_t* D = Data.data() + R.DataAt;
        const bool Jpeg = D[0] == 0 && D[1] == 0 && D[2] == 0 && D[3] == 1; // format 1: JPEG
        if (!Jpeg || !IsJpegStart(D + PhotoshopThumbnailHeader, R.DataSize - PhotoshopThumbnailHeader))
            continue;
        TPhotoPicture P;
        P.Kind = TPictureKind::Photoshop;
        P.Where = "APP13 resource " + Hex(R.Id);
        P.Jpeg.assign(D + PhotoshopThumbnailHeader, D + R.DataSize);
        P.Bgr = R.Id == resThumbnailOld;
        P.Rebuild = TPictureRebuild::Resource;
        P.Item = I;
        Out.push_back(std::move(P));
    }
}

// A note's picture inside the block lies where the note stands plus its
// place in the note, when the block's first segment holds it there (as the
// bytes tell); one past the block's end where its offset says.
void AddMakerNote(TMemoryStream& Stream, const TExifData& Exif, std::vector<TPhotoPicture>& Out)
{
    if (Exif.ExifIFD.Count() == 0)
        return;
    std::optional<int64_t> Tiff;
    try {
        Stream.SetPosition(0);
        Tiff = LocateExifTiffHeader(Stream);
    } catch (const EReadError&) {
        Tiff.reset(); // the block was read, so this is a later segment's fault: no place to trust
    }
    Stream.SetPosition(0);
    if (!Tiff)
        return;
    for (int I = 0; I < Exif.ExifIFD.Count(); ++I) {
        const auto* Note = dynamic_cast<const TIFDField_MakerNote*>(Exif.ExifIFD.GetField(I));
        if (!Note)
            continue;
        for (const TNotePicture& N : MakerNotePictures(*Note)) {
            TPhotoPicture P;
            P.Kind = TPictureKind::MakerNote;
            P.Where = "maker note " + Hex(N.Tag);
            if (N.Outside) {
                P.FileAt = *Tiff + N.TiffOffset;
                if (!Range(Stream, P.FileAt, N.Length, P.Jpeg))
                    continue; // past the file's end: nothing to show
            } else {
                P.Jpeg.assign(Note->Values.begin() + N.At, Note->Values.begin() + N.At + int64_t(N.Length));
                std::vector<uint8_t> InFile;
                const int64_t At = *Tiff + int64_t{Note->LoadedOffset} + N.At;
                if (Range(Stream, At, N.Length, InFile) && InFile == P.Jpeg)
                    P.FileAt = At;
            }
            if (!IsJpegStart(P.Jpeg.data(), P.Jpeg.size()))
                continue;
            P.Rebuild = P.FileAt >= 0 ? TPictureRebuild::InPlace : TPictureRebuild::None;
            Out.push_back(std::move(P));
        }
    }
}

void AddMpf(TMemoryStream& Stream, std::vector<TPhotoPicture>& Out)
{
    const auto Segment = LocateMpfSegment(Stream);
    if (!Segment)
        return;
    const auto Index = ReadMpfIndex(Stream.Memory() + Segment->PayloadAt, Segment->PayloadSize);
    if (!Index)
        return;
    const int64_t Tiff = Segment->PayloadAt + MpfTiffHeaderAt;
    for (size_t I = 1; I < Index->Entries.size(); ++I) {
        const TMpfEntry& E = Index->Entries[I];
        TPhotoPicture P;
        if (!E.IsLargeThumbnail() || E.Offset == 0 || !Range(Stream, Tiff + E.Offset, E.Size, P.Jpeg) ||
            !IsJpegStart(P.Jpeg.data(), P.Jpeg.size()))
            continue;
        P.Kind = TPictureKind::Mpf;
        P.Where = "MPF image " + std::to_string(I + 1);
        P.FileAt = Tiff + E.Offset;
        P.Rebuild = TPictureRebuild::InPlace;
        Out.push_back(std::move(P));
    }
}

} // namespace

const char* PictureKindName(TPictureKind Kind)
{
    switch (Kind) {
    case TPictureKind::ExifThumbnail: return "exif";
    case TPictureKind::Photoshop: return "photoshop";
    case TPictureKind::Xmp: return "xmp";
    case TPictureKind::MakerNote: return "maker-note";
    case TPictureKind::Mpf: return "mpf";
    case TPictureKind::FlashPix: return "flashpix";
    }
    return "?";
}

const char* PictureKindText(TPictureKind Kind)
{
    switch (Kind) {
    case TPictureKind::ExifThumbnail: return "the Exif thumbnail";
    case TPictureKind::Photoshop: return "the Photoshop thumbnail";
    case TPictureKind::Xmp: return "the XMP thumbnail";
    case TPictureKind::MakerNote: return "the maker note's preview";
    case TPictureKind::Mpf: return "the MPF large thumbnail";
    case TPictureKind::FlashPix: return "the FlashPix preview";
    }
    return "?";
}

std::optional<std::string> ReadXmpPacket(TMemoryStream& Stream)
{
    Stream.SetPosition(0);
    TMarkerReader Reader(Stream);
    std::optional<std::string> Packet;
    try {
        while (!Packet && (Stream.GetPosition() > 0 || Reader.ReadSOI()) && Reader.Next()) {
            const uint8_t Code = Reader.Code();
            if (JpegMarker::IsStandalone(Code))
                continue;
            if (Code == JpegMarker::SOS || !Reader.ReadLength())
                break;
            if (Code != JpegMarker::APP1 || Reader.PayloadSize() < XmpIdentifier.size()) {
                Reader.Skip();
                continue;
            }
            const std::vector<uint8_t> Payload = Reader.ReadPayload();
            if (std::equal(XmpIdentifier.begin(), XmpIdentifier.end(), Payload.begin()))
                Packet.emplace(Payload.begin() + int64_t(XmpIdentifier.size()), Payload.end());
        }
    } catch (const EReadError&) {
        Packet.reset(); // a segment that runs past the file's end: no packet to trust
    }
    Stream.SetPosition(0);
    return Packet;
}

void LoadExifOf(TMemoryStream& Stream, TExifData& Exif)
{
    try {
        Stream.SetPosition(0);
        Exif.LoadFromStream(Stream);
    } catch (const std::exception&) {
        Exif.Clear(); // a block that does not read holds no picture we could trust
    }
    Stream.SetPosition(0);
}

std::string StillShowsTheOldPicture(TPictureKind Kind)
{
    return std::string(PictureKindText(Kind)) + " still shows the old picture";
}

std::vector<TPhotoPicture> ListPhotoPictures(TMemoryStream& Stream, const TExifData* Exif)
{
    std::vector<TPhotoPicture> Out;
    std::unique_ptr<TExifData> Loaded;
    if (!Exif) {
        Loaded = std::make_unique<TExifData>();
        LoadExifOf(Stream, *Loaded);
        Exif = Loaded.get();
    }
    if (Exif->Thumbnail.Size() > 0) {
        TPhotoPicture P;
        P.Where = "IFD1";
        P.Jpeg.assign(Exif->Thumbnail.Memory(), Exif->Thumbnail.Memory() + Exif->Thumbnail.Size());
        P.Rebuild = TPictureRebuild::ExifUpdate;
        Out.push_back(std::move(P));
    }
    AddPhotoshop(Stream, Out);
    AddXmp(Stream, Out);
    AddMakerNote(Stream, *Exif, Out);
    AddMpf(Stream, Out);
    Stream.SetPosition(0);
    return Out;
}
