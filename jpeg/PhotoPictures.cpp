#include "jpeg/PhotoPictures.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include "exif/ExifData.h"
#include "exif/MakerNote.h"
#include "segments/ByteRange.h"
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
    if (At < 0 || !Inside(uint64_t(At), Length, uint64_t(Stream.Size())))
        return false;
    Out.assign(Stream.Memory() + At, Stream.Memory() + At + int64_t(Length));
    return true;
}

// The payloads of the segments of marker Code before the scan that start with
// Prefix, in file order, at most Limit of them (0: all). None when a segment
// runs past the file's end: what such a walk found cannot be trusted. Stream
// is read from position 0, where it is left.
std::vector<std::vector<uint8_t>> SegmentPayloads(TMemoryStream& Stream, uint8_t Code, std::string_view Prefix,
                                                  size_t Limit)
{
    Stream.SetPosition(0);
    TMarkerReader Reader(Stream);
    std::vector<std::vector<uint8_t>> Out;
    try {
        while ((Limit == 0 || Out.size() < Limit) && (Stream.GetPosition() > 0 || Reader.ReadSOI()) &&
               Reader.Next()) {
            const uint8_t At = Reader.Code();
            if (JpegMarker::IsStandalone(At))
                continue;
            if (At == JpegMarker::SOS || !Reader.ReadLength())
                break;
            if (At != Code || Reader.PayloadSize() < Prefix.size()) {
                Reader.Skip();
                continue;
            }
            std::vector<uint8_t> Payload = Reader.ReadPayload();
            if (std::equal(Prefix.begin(), Prefix.end(), Payload.begin()))
                Out.push_back(std::move(Payload));
        }
    } catch (const EReadError&) {
        Out.clear();
    }
    Stream.SetPosition(0);
    return Out;
}

uint32_t Get16(const std::vector<uint8_t>& B, size_t At) { return ReadBigEndian(&B[At], 2); }
uint32_t Get32(const std::vector<uint8_t>& B, size_t At) { return ReadBigEndian(&B[At], 4); }

// FlashPix streams in APP2 "FPXR" segments: after "FPXR\0", a version byte
// and a type. Type 1 is the contents list: a count (2 bytes, big-endian), then
// per entry its stream's size (4 bytes, big-endian; 0xFFFFFFFF for a storage,
// whose 16-byte class ID follows the name), a default byte and its path in
// UTF-16LE starting with '/' and ending with a zero character. Type 2 holds
// stream data: the entry's index (2 bytes), the data's offset in its stream
// (4 bytes), the data. The screen nail stream ("\x05Screen Nail", often with
// "_" and a class ID behind) holds a 28-byte header and then the JPEG;
// Fuji's "Preview" a 47-byte header. Some Fuji compacts store that preview
// with no contents list, as stream 512 whose data start with the header.
constexpr std::string_view FpxrIdentifier{"FPXR\0", 5};
constexpr size_t FpxrDataAt = 13;
constexpr size_t ScreenNailHeader = 28;
constexpr size_t FujiPreviewHeader = 47;
constexpr uint32_t FujiUnlistedIndex = 512;

struct TFpxStream {
    std::string Name; // the last part of its path, its characters' low bytes
    uint32_t Size = 0;
    std::vector<uint8_t> Data;
    bool Started = false;
    bool Broken = false; // a segment's offset did not continue it: no bytes to trust
};

// Reads a contents list; none when it does not read whole.
std::optional<std::vector<TFpxStream>> ReadFpxContents(const std::vector<uint8_t>& P)
{
    if (!Inside(7, 2, P.size()))
        return std::nullopt;
    const uint32_t Count = Get16(P, 7);
    std::vector<TFpxStream> Out;
    size_t At = 9;
    for (uint32_t I = 0; I < Count; ++I) {
        if (!Inside(At, 7, P.size()) || P[At + 5] != '/' || P[At + 6] != 0)
            return std::nullopt;
        TFpxStream& S = Out.emplace_back();
        S.Size = Get32(P, At);
        std::string Path;
        size_t C = At + 5;
        for (;; C += 2) {
            if (!Inside(C, 2, P.size()))
                return std::nullopt;
            if (P[C] == 0 && P[C + 1] == 0)
                break;
            Path.push_back(char(P[C]));
        }
        At = C + 2;
        if (S.Size == 0xFFFFFFFF) {
            if (!Inside(At, 16, P.size()))
                return std::nullopt;
            At += 16;
        }
        S.Name = Path.substr(Path.rfind('/') + 1);
    }
    return Out;
}

// Adds a stream data segment's bytes to its stream. The first segment of a
// stream starts it whatever its offset (cameras write other numbers there);
// a later one continues it at its offset, bytes it repeats dropped.
void AddFpxData(TFpxStream& S, const std::vector<uint8_t>& P)
{
    if (S.Broken || (S.Started && S.Data.size() >= S.Size))
        return;
    const uint64_t Offset = Get32(P, 9);
    uint64_t From = FpxrDataAt;
    if (S.Started) {
        if (Offset > S.Data.size() || !Inside(From, S.Data.size() - Offset, P.size())) {
            S.Broken = true;
            return;
        }
        From += S.Data.size() - Offset;
    }
    S.Started = true;
    const uint64_t Want = S.Size - std::min<uint64_t>(S.Size, S.Data.size());
    const uint64_t Take = std::min<uint64_t>(P.size() - From, Want);
    S.Data.insert(S.Data.end(), P.begin() + int64_t(From), P.begin() + int64_t(From + Take));
}

// The JPEG a stream named Name holds, when it is a preview's stream; empty otherwise.
std::vector<uint8_t> FpxPreviewJpeg(const std::string& Name, const std::vector<uint8_t>& Data)
{
    static constexpr std::string_view ScreenNail{"\x05Screen Nail"};
    size_t Header = 0;
    if (Name == ScreenNail || Name.starts_with(std::string(ScreenNail) + "_"))
        Header = ScreenNailHeader;
    else if (Name == "Preview")
        Header = FujiPreviewHeader;
    else
        return {};
    if (Data.size() <= Header || !IsJpegStart(Data.data() + Header, Data.size() - Header))
        return {};
    return {Data.begin() + int64_t(Header), Data.end()};
}

// Fuji's unlisted preview: every segment of it carries the 47-byte header
// before its part of the JPEG; the first part starts the JPEG.
void AddFujiPart(std::vector<uint8_t>& Jpeg, const std::vector<uint8_t>& P)
{
    constexpr size_t At = FpxrDataAt + FujiPreviewHeader;
    if (P.size() <= At || (Jpeg.empty() && !IsJpegStart(P.data() + At, P.size() - At)))
        return;
    Jpeg.insert(Jpeg.end(), P.begin() + int64_t(At), P.end());
}

void AddFlashPix(TMemoryStream& Stream, std::vector<TPhotoPicture>& Out)
{
    const auto Segments = SegmentPayloads(Stream, JpegMarker::APP2, FpxrIdentifier, 0);
    std::vector<TFpxStream> Streams;
    std::vector<uint8_t> Fuji;
    for (const std::vector<uint8_t>& P : Segments) {
        if (P.size() < FpxrDataAt)
            continue;
        if (P[6] == 1) {
            // A second list replaces the first, as other readers take it.
            auto Contents = ReadFpxContents(P);
            Streams = Contents ? std::move(*Contents) : std::vector<TFpxStream>{};
        } else if (P[6] == 2) {
            const uint32_t Index = Get16(P, 7);
            if (Index < Streams.size())
                AddFpxData(Streams[Index], P);
            else if (Index == FujiUnlistedIndex)
                AddFujiPart(Fuji, P);
        }
    }
    const auto Add = [&Out](std::vector<uint8_t> Jpeg, uint32_t Index) {
        if (Jpeg.empty())
            return;
        TPhotoPicture P;
        P.Kind = TPictureKind::FlashPix;
        P.Where = "APP2 FPXR stream " + std::to_string(Index);
        P.Jpeg = std::move(Jpeg);
        P.Rebuild = TPictureRebuild::None; // its streams' sizes and offsets are not ours to rewrite
        Out.push_back(std::move(P));
    };
    for (size_t I = 0; I < Streams.size(); ++I)
        if (!Streams[I].Broken)
            Add(FpxPreviewJpeg(Streams[I].Name, Streams[I].Data), uint32_t(I));
    Add(std::move(Fuji), FujiUnlistedIndex);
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
    const auto Packets = SegmentPayloads(Stream, JpegMarker::APP1, XmpIdentifier, 1);
    if (Packets.empty())
        return std::nullopt;
    return std::string(Packets[0].begin() + int64_t(XmpIdentifier.size()), Packets[0].end());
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
    AddFlashPix(Stream, Out);
    Stream.SetPosition(0);
    return Out;
}
