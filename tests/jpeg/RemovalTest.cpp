// The removals on photos built here block by block: the Exif removal keeps
// what decides how the picture is shown, --strip-all keeps nothing personal,
// --no-location takes the location out of every block and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "common/JpegTestUtil.h"
#include "common/TestUtil.h"
#include "exif/ExifBlock.h"
#include "jpeg/Removal.h"
#include "jpeg/ThumbnailAudit.h"
#include "segments/Md5.h"
#include "segments/PhotoshopResources.h"
#include "xmp/XmpPacket.h"

namespace {

using exiftest::TExifBlock;
using testutil::Bytes;
using testutil::Concat;
using testutil::Segment;
using testutil::Text;

// The field type codes of TIFF, as they stand in the second field of an IFD entry.
constexpr uint16_t SHORT = 3, LONG = 4, ASCII = 2, UNDEFINED = 7, BYTE = 1;

// What goes into a photo's Exif block.
struct TExifSpec {
    // Written as it is, even outside 1 to 8; when unset, the tag is left out and IFD0 is one entry
    // shorter.
    std::optional<uint16_t> Orientation;
    bool AdobeRgb = false; // ColorSpace 0xFFFF, InteropIndex "R03"
    bool Gps = false;
};

// IFD0 (Make, Orientation, pointers), the Exif IFD, the Interop IFD and a GPS IFD.
Bytes ExifPayload(const TExifSpec& S)
{
    TExifBlock B;
    const uint32_t Ifd0 = 8;
    // Make and the Exif pointer are in every block, Orientation and the GPS pointer add one entry
    // each. This count has to match the entries written below, or every offset derived from it
    // points to the wrong place.
    const uint16_t Count0 = uint16_t(2 + bool(S.Orientation) + S.Gps);
    // Pointers are written before the IFDs they lead to, so all offsets are worked out first. An
    // IFD takes 2 bytes of count, 12 per entry and 4 for the next IFD's offset; the values all fit
    // in their entries. With Orientation and GPS but no Adobe RGB, Count0 is 4, ExifAt 8 + 2 + 48
    // + 4 = 62, InteropAt 62 + 2 + 36 + 4 = 104 and GpsAt 104 + 2 + 24 + 4 = 134.
    const uint32_t ExifAt = Ifd0 + 2 + 12 * Count0 + 4;
    const uint32_t ExifCount = 3 + S.AdobeRgb;
    const uint32_t InteropAt = ExifAt + 2 + 12 * ExifCount + 4;
    const uint32_t GpsAt = InteropAt + 2 + 12 * 2 + 4;
    // IFD0: Make "Cam" fits in its entry.
    B.U16(Count0);
    B.Entry({0x010F, ASCII, 4, Text("Cam")});
    if (S.Orientation)
        B.Entry({0x0112, SHORT, 1, B.W(*S.Orientation)});
    B.Entry({0x8769, LONG, 1, B.L(ExifAt)});
    if (S.Gps)
        B.Entry({0x8825, LONG, 1, B.L(GpsAt)});
    // No next IFD: the block has no IFD1 and so no thumbnail.
    B.U32(0);
    // Exif IFD: ExifVersion, ColorSpace, PixelXDimension, and the Interop pointer.
    B.U16(uint16_t(ExifCount));
    B.Entry({0x9000, UNDEFINED, 4, Text("0231")});
    B.Entry({0xA001, SHORT, 1, B.W(S.AdobeRgb ? 0xFFFF : 1)});
    B.Entry({0xA002, LONG, 1, B.L(64)});
    if (S.AdobeRgb)
        B.Entry({0xA005, LONG, 1, B.L(InteropAt)});
    B.U32(0);
    // The Interop and GPS IFDs are written in every case, and without their flag no pointer leads
    // to them. That keeps the offsets above free of further cases.
    B.IFD({{0x0001, ASCII, 4, Text(S.AdobeRgb ? "R03" : "R98")}, {0x0002, UNDEFINED, 4, Text("0100")}});
    // GPS IFD: version and latitude reference.
    B.IFD({{0x0000, BYTE, 4, Bytes{2, 3, 0, 0}}, {0x0001, ASCII, 2, Text("N")}});
    return B.Data();
}

// The place stands here in several forms: attributes, an element of its own, and a structure whose
// namespace is declared on the element itself. Credit and subject are no location and have to
// survive --no-location. The spaces before the end are the usual padding of an XMP packet.
const std::string XmpWithPlace =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
    "xmlns:ps=\"http://ns.adobe.com/photoshop/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "exif:GPSLatitude=\"48,51.5N\" ps:City=\"Lyon\" ps:Credit=\"Me\">\n"
    " <exif:GPSLongitude>2,21E</exif:GPSLongitude>\n"
    " <Iptc4xmpExt:LocationShown xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\"><rdf:Bag><rdf:li "
    "Iptc4xmpExt:City=\"Vienne\"/></rdf:Bag></Iptc4xmpExt:LocationShown>\n"
    " <dc:subject><rdf:Bag><rdf:li>river</rdf:li></rdf:Bag></dc:subject>\n"
    "</rdf:Description></rdf:RDF></x:xmpmeta>\n" +
    std::string(300, ' ') + "\n<?xpacket end=\"w\"?>";

// Xml is not checked, so a test can also pass text that does not parse.
Bytes XmpPayload(const std::string& Xml)
{
    return Concat({Bytes(XmpIdentifier.begin(), XmpIdentifier.end()), Text(Xml)});
}

// The length is two bytes, high byte first: City "Lyon" becomes 1C 02 5A 00 04 and the four
// letters. Values have to stay below 32768 bytes, since IPTC uses the top bit of the length to
// mark an extended dataset.
Bytes Dataset(uint8_t Number, const std::string& Value)
{
    return Concat({Bytes{0x1C, 2, Number, uint8_t(Value.size() >> 8), uint8_t(Value.size())}, Text(Value)});
}

// IPTC record 2: version, By-line, City, Sub-location, Province, Country
// code, Country, Caption.
Bytes IptcRecord(bool WithPlace)
{
    Bytes R = Concat({Bytes{0x1C, 2, 0, 0, 2, 0, 4}, Dataset(80, "Ann Author")});
    // The place datasets sit between By-line and Caption, so a removal has to close a gap in the
    // middle of the record. The record built without them is what a correct removal leaves.
    if (WithPlace)
        R = Concat({R, Dataset(90, "Lyon"), Dataset(92, "Old town"), Dataset(95, "Rhone"), Dataset(100, "FRA"),
                    Dataset(101, "France")});
    return Concat({R, Dataset(120, "A bridge")});
}

// One image resource. The stored length counts the data alone, without the padding byte: 301 bytes
// of data are stored with length 301 and take 302 bytes.
Bytes Resource(uint16_t Id, const Bytes& Data)
{
    Bytes R = Concat({Text("8BIM"), Bytes{uint8_t(Id >> 8), uint8_t(Id), 0, 0}, // empty name, padded
                      Bytes{uint8_t(Data.size() >> 24), uint8_t(Data.size() >> 16), uint8_t(Data.size() >> 8),
                            uint8_t(Data.size())},
                      Data});
    // Resources start at even offsets; without this byte the next 8BIM would be looked for one
    // byte too far.
    if (Data.size() % 2)
        R.push_back(0);
    return R;
}

// The digest is worked out from the record passed in, so the payload built from a record without
// its place is, byte for byte, what the location removal should produce.
Bytes PhotoshopPayload(const Bytes& Record, const Bytes& Thumbnail)
{
    const auto Digest = Md5(Record.data(), Record.size());
    return Concat({Bytes(PhotoshopIdentifier.begin(), PhotoshopIdentifier.end()), Resource(0x0404, Record),
                   Resource(0x0425, Bytes(Digest.begin(), Digest.end())), Resource(0x040C, Thumbnail)});
}

// Encoded once and shared by all photos here, so the picture data of any two of them can be
// compared directly.
const Bytes& Picture()
{
    static const Bytes P = jpegtest::MakeJpeg(48, 32, [](int32_t X, int32_t Y, int C) { return (X * 5 + Y * 3 + C * 70) & 0xFF; });
    return P;
}

// SOI, the given segments, then the picture's own markers and data (its
// APP0 left out), then Trailer.
Bytes Photo(std::initializer_list<Bytes> Segments, const Bytes& Trailer = {})
{
    const Bytes& P = Picture();
    // The walk starts behind SOI.
    size_t At = 2;
    Bytes Own;
    while (P[At] == 0xFF && P[At + 1] != 0xDA) {
        // A segment's length is big-endian and counts its own two bytes but not the marker, hence
        // the step of 2 + Length: a length of 16 moves on by 18 bytes.
        const size_t Length = size_t(P[At + 2]) << 8 | P[At + 3];
        // Leaving out the encoder's APP0 means that a photo has a JFIF segment only when the test
        // passes one.
        if (P[At + 1] != 0xE0)
            Own.insert(Own.end(), P.begin() + long(At), P.begin() + long(At + 2 + Length));
        At += 2 + Length;
    }
    Bytes Out{0xFF, 0xD8};
    for (const Bytes& S : Segments)
        Out.insert(Out.end(), S.begin(), S.end());
    Out.insert(Out.end(), Own.begin(), Own.end());
    // From SOS on everything is copied as it is, EOI included, so Trailer starts right behind the
    // picture.
    Out.insert(Out.end(), P.begin() + long(At), P.end());
    Out.insert(Out.end(), Trailer.begin(), Trailer.end());
    return Out;
}

// From the first SOS to the EOI.
Bytes Scan(const Bytes& F)
{
    const Bytes Sos{0xFF, 0xDA};
    // This is a plain byte search that does not walk the segments, so no segment ahead of the
    // picture may contain the pair FF DA.
    const auto At = std::search(F.begin(), F.end(), Sos.begin(), Sos.end());
    const Bytes Eoi{0xFF, 0xD9};
    // The last FF D9 in the file counts, so a trailer with an EOI of its own would be taken in as
    // well.
    const auto End = std::find_end(F.begin(), F.end(), Eoi.begin(), Eoi.end());
    return Bytes(At, End + 2);
}

const Bytes Jfif = Segment(0xE0, Concat({Text("JFIF"), Bytes{0, 1, 2, 0, 0, 1, 0, 1, 0, 0}}));
// Chunk 1 of 1; the body is a filler pattern and no real profile.
const Bytes Icc = Segment(0xE2, Concat({Text("ICC_PROFILE"), Bytes{0, 1, 1}, testutil::Pattern(200)}));
// The last byte is the colour transform, 1 for YCbCr. Decoders go by it, which is why this segment
// belongs to the picture and not to the metadata.
const Bytes Adobe = Segment(0xEE, Concat({Text("Adobe"), Bytes{0, 100, 0, 0, 0, 0, 1}}));
const Bytes Comment = Segment(0xFE, Text("shot by Ann at home"));
const Bytes Ducky = Segment(0xEC, Concat({Text("Ducky"), Bytes{0, 1, 0, 4, 0, 0, 0, 80}}));
const Bytes Vendor = Segment(0xE9, Text("vendor data"));
// MPF uses APP2 just as the ICC profile does, so the marker code alone cannot tell what to remove
// and what to keep.
const Bytes Mpf = Segment(0xE2, Concat({Text("MPF"), Bytes{0}, Text("MM"), Bytes{0, 42, 0, 0, 0, 8, 0, 0}}));
const Bytes TrailerVideo = Concat({Text("ftypmp42"), testutil::Pattern(500)});

// The caller owns the stream; the tests hold the pointer and work through a reference to it.
std::unique_ptr<TMemoryStream> StreamOf(const Bytes& B)
{
    auto S = std::make_unique<TMemoryStream>();
    testutil::Fill(*S, B);
    return S;
}

struct TLoaded {
    TExifData Exif;
    bool Present = false;
};

// Reads from the start wherever the removal left the position, and rewinds afterwards for the next
// reader.
std::unique_ptr<TLoaded> LoadExif(TMemoryStream& S)
{
    auto L = std::make_unique<TLoaded>();
    S.SetPosition(0);
    L->Present = L->Exif.LoadFromStream(S);
    S.SetPosition(0);
    return L;
}

// Tags in the order the list holds them, so comparisons also check the order.
std::vector<uint16_t> Tags(const TIFDList& List)
{
    std::vector<uint16_t> Out;
    for (int I = 0; I < List.Count(); ++I)
        Out.push_back(List.GetField(I)->Tag);
    return Out;
}

std::vector<std::string> Kinds(const std::vector<TBlockBytes>& Blocks)
{
    std::vector<std::string> Out;
    for (const TBlockBytes& B : Blocks)
        Out.push_back(B.Kind);
    return Out;
}

// One input and what both removals have to leave of it.
struct TMinimalCase {
    const char* Case;
    TExifSpec Exif;
    // The input carries Icc in place of the XMP packet.
    bool WithIcc;
    std::vector<uint16_t> Ifd0, ExifIfd, Interop; // the tags left; all empty: no Exif block at all
    std::vector<std::string> KeptValues;
};

TEST(Removal, TheExifRemovalKeepsWhatDecidesHowThePictureIsShown)
{
    // Beside the values kept, each IFD holds what Exif requires of it: IFD0
    // its resolution and YCbCr positioning, the Exif IFD its version,
    // components, Flashpix version and pixel size.
    const std::vector<uint16_t> Ifd0 = {0x011A, 0x011B, 0x0128, 0x0213};
    // Takes its list by value, so the base lists stay as they are, and sorts because the tags are
    // expected in ascending order: 0x0112 added to Ifd0 comes first, before 0x011A.
    const auto With = [](std::vector<uint16_t> Tags, std::initializer_list<uint16_t> More) {
        Tags.insert(Tags.end(), More);
        std::sort(Tags.begin(), Tags.end());
        return Tags;
    };
    // ExifPayload writes neither 0x9101 nor 0xA000, so the removal has to supply them itself.
    const std::vector<uint16_t> ExifIfd = {0x9000, 0x9101, 0xA000, 0xA001, 0xA002, 0xA005};
    const std::vector<uint16_t> Interop = {0x0001, 0x0002};
    // Orientation 1 changes nothing and 9 is no valid value, so neither is worth a block. Adobe
    // RGB is kept only where no ICC profile already describes the colours.
    const TMinimalCase Cases[] = {
        {"no Orientation", {}, false, {}, {}, {}, {}},
        {"Orientation 1", {1}, false, {}, {}, {}, {}},
        {"Orientation 6", {6}, false, With(Ifd0, {0x0112}), {}, {}, {"Orientation"}},
        {"Orientation 8", {8}, false, With(Ifd0, {0x0112}), {}, {}, {"Orientation"}},
        {"Orientation 9 (no such value)", {9}, false, {}, {}, {}, {}},
        {"Adobe RGB without ICC", {{}, true}, false, With(Ifd0, {0x8769}), ExifIfd, Interop, {"Adobe RGB"}},
        {"Adobe RGB with ICC", {{}, true}, true, {}, {}, {}, {}},
        {"Orientation 3 and Adobe RGB, GPS", {3, true, true}, false, With(Ifd0, {0x0112, 0x8769}), ExifIfd, Interop,
         {"Orientation", "Adobe RGB"}},
    };
    for (const TMinimalCase& C : Cases) {
        const Bytes In = C.WithIcc ? Photo({Jfif, Segment(0xE1, ExifPayload(C.Exif)), Icc})
                                   : Photo({Jfif, Segment(0xE1, ExifPayload(C.Exif)), Segment(0xE1, XmpPayload(XmpWithPlace))});
        // Both kinds of removal are held to the same minimal block.
        for (const TRemoval Kind : {TRemoval::Exif, TRemoval::All}) {
            const std::string Name = std::string(C.Case) + (Kind == TRemoval::All ? ", strip-all" : ", strip");
            auto Owned = StreamOf(In);
        TMemoryStream& S = *Owned;
            TRemovalReport Report;
            ASSERT_TRUE(RemoveMetadata(S, Kind, &Report)) << Name;
            const Bytes Out = testutil::StreamBytes(S);
            // The compressed picture data must come through byte for byte, not merely decode
            // alike.
            EXPECT_EQ(Scan(Out), Scan(In)) << Name;
            EXPECT_EQ(Report.KeptValues, C.KeptValues) << Name;
            const auto Loaded = LoadExif(S);
            if (C.Ifd0.empty()) {
                EXPECT_FALSE(Loaded->Present) << Name;
                // No APP1 at all may be left, so this also shows that the XMP packet went, with
                // either kind.
                EXPECT_FALSE(jpegtest::FindMarker(jpegtest::Markers(Out), 0xE1)) << Name;
                continue;
            }
            ASSERT_TRUE(Loaded->Present) << Name;
            EXPECT_EQ(Tags(Loaded->Exif.IFD0), C.Ifd0) << Name;
            EXPECT_EQ(Tags(Loaded->Exif.ExifIFD), C.ExifIfd) << Name;
            EXPECT_EQ(Tags(Loaded->Exif.InteropIFD), C.Interop) << Name;
            EXPECT_EQ(Loaded->Exif.GPSIFD.Count(), 0) << Name;
            EXPECT_EQ(Loaded->Exif.Thumbnail.Size(), 0) << Name;
            // Adobe RGB alone leaves no Orientation tag to compare.
            if (C.Exif.Orientation) {
                EXPECT_EQ(ShownOrientation(Loaded->Exif), *C.Exif.Orientation) << Name;
            }
        }
    }
}

TEST(Removal, StripAllKeepsTheProfileAdobesMarkerAndThePictureAndNothingPersonal)
{
    const Bytes Ps = PhotoshopPayload(IptcRecord(true), testutil::Pattern(300));
    const Bytes In = Photo({Jfif, Segment(0xE1, ExifPayload({6, false, true})), Segment(0xE1, XmpPayload(XmpWithPlace)),
                            Icc, Mpf, Segment(0xED, Ps), Ducky, Vendor, Adobe, Comment},
                           TrailerVideo);
    auto Owned = StreamOf(In);
        TMemoryStream& S = *Owned;
    TRemovalReport Report;
    ASSERT_TRUE(RemoveMetadata(S, TRemoval::All, &Report));
    const Bytes Out = testutil::StreamBytes(S);

    // What stays: the minimal Exif block first, the profile, Adobe's segment,
    // then the picture's own markers and data byte for byte, and nothing behind its EOI.
    const auto Markers = jpegtest::Markers(Out);
    std::vector<uint8_t> Apps;
    // Only APPn and comment segments are gathered; tables and frame headers are covered by the
    // comparison of the tail below.
    for (const auto& M : Markers)
        if ((M.Code >= 0xE0 && M.Code <= 0xEF) || M.Code == 0xFE)
            Apps.push_back(M.Code);
    // A single 0xE2 is left, and the search for Icc below shows that it is the profile and not
    // MPF.
    EXPECT_EQ(Apps, (std::vector<uint8_t>{0xE1, 0xE2, 0xEE}));
    const Bytes Tail = Photo({});
    // Tail without its SOI has to match the very end of Out, so a trailer left behind would fail
    // here too.
    EXPECT_TRUE(std::equal(Tail.begin() + 2, Tail.end(), Out.end() - long(Tail.size() - 2)));
    EXPECT_NE(std::search(Out.begin(), Out.end(), Icc.begin(), Icc.end()), Out.end());
    EXPECT_NE(std::search(Out.begin(), Out.end(), Adobe.begin(), Adobe.end()), Out.end());
    EXPECT_EQ(Report.KeptValues, std::vector<std::string>{"Orientation"});

    // Ducky and Vendor share the one "APPn" entry. Exif is listed as removed and also as kept
    // below, since the old block goes and a minimal one takes its place.
    EXPECT_EQ(Kinds(Report.Removed), (std::vector<std::string>{"JFIF", "Exif", "XMP", "MPF", "IPTC/Photoshop", "APPn",
                                                               "comment", "after the picture"}));
    EXPECT_EQ(Kinds(Report.Kept), (std::vector<std::string>{"Exif", "ICC profile", "Adobe"}));
    EXPECT_EQ(Report.Removed.back(), (TBlockBytes{"after the picture", TrailerVideo.size()}));
}

TEST(Removal, StripAllSaysWhenAGainMapWentWithTheTrailer)
{
    // Only the outline of a second JPEG: SOI, the start of an APP1 marker, the gain map namespace
    // and EOI.
    const Bytes GainMap = Concat({Text("\xFF\xD8\xFF\xE1"), Text("http://ns.adobe.com/hdr-gain-map/1.0/"), Text("\xFF\xD9")});
    // Both photos carry MPF, so the report must go by what the trailer holds and not by the MPF
    // segment.
    for (const bool WithGainMap : {false, true}) {
        auto Owned = StreamOf(Photo({Mpf}, WithGainMap ? GainMap : TrailerVideo));
        TMemoryStream& S = *Owned;
        TRemovalReport Report;
        ASSERT_TRUE(RemoveMetadata(S, TRemoval::All, &Report));
        EXPECT_EQ(Report.GainMapRemoved, WithGainMap);
    }
}

// Payload has to start with XmpIdentifier, which is skipped before parsing. A packet that does not
// parse gives a one-item list, so the failed comparison says why.
std::vector<std::string> XmpProperties(const Bytes& Payload)
{
    std::vector<std::string> Out;
    auto P = TXmpPacket::Parse({reinterpret_cast<const char*>(Payload.data()) + XmpIdentifier.size(),
                                Payload.size() - XmpIdentifier.size()});
    if (!P)
        return {"not XML"};
    for (const TXmpNode& N : P->Properties())
        Out.push_back(N.Name());
    return Out;
}

// The payload of the first segment with that code whose payload starts with Head.
Bytes PayloadOf(const Bytes& File, uint8_t Code, std::string_view Head)
{
    // Exif and XMP both use APP1, so Head decides which of them is meant. Without a match the
    // result is empty.
    for (const auto& M : jpegtest::Markers(File))
        if (M.Code == Code && M.Payload.size() >= Head.size() && std::equal(Head.begin(), Head.end(), M.Payload.begin()))
            return M.Payload;
    return {};
}

TEST(Removal, NoLocationTakesThePlaceOutOfEveryBlockAndKeepsTheRest)
{
    // An odd size, so the resource behind the shortened record also has a padding byte to keep.
    const Bytes Thumb = testutil::Pattern(301);
    const Bytes In = Photo({Jfif, Segment(0xE1, ExifPayload({6, false, true})), Segment(0xE1, XmpPayload(XmpWithPlace)),
                            Icc, Segment(0xED, PhotoshopPayload(IptcRecord(true), Thumb)), Comment},
                           TrailerVideo);
    auto Owned = StreamOf(In);
        TMemoryStream& S = *Owned;
    std::string Error;
    TRemovalReport Report;
    ASSERT_TRUE(RemoveLocation(S, Error, &Report)) << Error;
    const Bytes Out = testutil::StreamBytes(S);

    const auto Loaded = LoadExif(S);
    ASSERT_TRUE(Loaded->Present);
    EXPECT_EQ(Loaded->Exif.GPSIFD.Count(), 0);
    EXPECT_EQ(ShownOrientation(Loaded->Exif), 6);
    // Exif's writer adds no GPS pointer without GPS fields.
    const auto Ifd0 = Tags(Loaded->Exif.IFD0);
    EXPECT_EQ(std::count(Ifd0.begin(), Ifd0.end(), 0x8825), 0);

    const Bytes Xmp = PayloadOf(Out, 0xE1, XmpIdentifier);
    // The packet keeps its length although properties were taken out, so the bytes they freed have
    // to be made up within it.
    EXPECT_EQ(Xmp.size(), XmpPayload(XmpWithPlace).size());
    EXPECT_EQ(XmpProperties(Xmp), (std::vector<std::string>{"Credit", "subject"}));

    // The record keeps its other datasets in order; the digest fits it; the
    // resources around it keep their bytes.
    EXPECT_EQ(PayloadOf(Out, 0xED, PhotoshopIdentifier), PhotoshopPayload(IptcRecord(false), Thumb));

    EXPECT_EQ(Scan(Out), Scan(In));
    // Unlike --strip-all, this removal leaves what follows the picture in place.
    EXPECT_TRUE(std::equal(TrailerVideo.begin(), TrailerVideo.end(), Out.end() - long(TrailerVideo.size())));
    // APP0 goes as with every update and removal.
    for (const Bytes& Kept : {Icc, Comment})
        EXPECT_NE(std::search(Out.begin(), Out.end(), Kept.begin(), Kept.end()), Out.end());
    EXPECT_EQ(Kinds(Report.Removed),
              (std::vector<std::string>{"location in Exif (GPS)", "location in XMP", "location in IPTC"}));
}

TEST(Removal, APhotoWithoutALocationComesBackUnchanged)
{
    const Bytes In = Photo({Jfif, Segment(0xE1, ExifPayload({6})), Segment(0xED, PhotoshopPayload(IptcRecord(false), {}))});
    auto Owned = StreamOf(In);
        TMemoryStream& S = *Owned;
    std::string Error;
    TRemovalReport Report;
    ASSERT_TRUE(RemoveLocation(S, Error, &Report)) << Error;
    // Equality covers the JFIF segment as well, which a removal that rewrites the file would drop,
    // so the photo must not be rewritten at all.
    EXPECT_EQ(testutil::StreamBytes(S), In);
    EXPECT_TRUE(Report.Removed.empty());
}

TEST(Removal, NoLocationRefusesBlocksItCannotReadAndLeavesThePhoto)
{
    // The resource has id 0x0404 and claims 0x1000 = 4096 bytes, but the segment ends right behind
    // the length.
    const Bytes BrokenIptc = Concat({Bytes(PhotoshopIdentifier.begin(), PhotoshopIdentifier.end()), Text("8BIM"),
                                     Bytes{4, 4, 0, 0, 0, 0, 0x10, 0}}); // a resource longer than the segment
    const std::pair<const char*, Bytes> Cases[] = {
        {"XMP that is no XML", Segment(0xE1, XmpPayload("<x:xmpmeta><rdf:RDF"))},
        {"Photoshop resources that overrun", Segment(0xED, BrokenIptc)},
    };
    for (const auto& [Case, Block] : Cases) {
        // The Exif block in front has a GPS IFD that could be removed. The photo must still come
        // back whole, so a failure in a later block may not leave the earlier one changed.
        const Bytes In = Photo({Segment(0xE1, ExifPayload({1, false, true})), Block});
        auto Owned = StreamOf(In);
        TMemoryStream& S = *Owned;
        std::string Error;
        EXPECT_FALSE(RemoveLocation(S, Error)) << Case;
        EXPECT_FALSE(Error.empty()) << Case;
        EXPECT_EQ(testutil::StreamBytes(S), In) << Case;
    }
}

TEST(Md5, KnownDigests)
{
    // The lengths lie around MD5's 64-byte block, where padding takes one byte and the bit count
    // eight. 55 + 9 = 64 just fits one block, 56 + 9 = 65 needs a second, and 64 fills a block
    // before any padding.
    const std::pair<std::string, const char*> Cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [In, Hex] : Cases) {
        const auto D = Md5(reinterpret_cast<const uint8_t*>(In.data()), In.size());
        std::string Got;
        for (uint8_t B : D) {
            // Two hex digits and the terminating NUL.
            char Two[3];
            std::snprintf(Two, sizeof Two, "%02x", B);
            Got += Two;
        }
        EXPECT_EQ(Got, Hex) << In.size() << " bytes";
    }
}

} // namespace
