// The MPF index after a rewrite of the part in front of the picture data:
// the first entry tells the primary image's new length, and every image
// behind it is found where the index says, byte for byte as it was.

#include <gtest/gtest.h>

#include "common/AuditFixtures.h"
#include "common/JpegTestUtil.h"
#include "common/PictureFixtures.h"
#include "exif/ExifData.h"
#include "jpeg/Thumbnail.h"
#include "segments/JpegSegments.h"
#include "segments/MpfIndex.h"

using picturetest::Get32BE;
using testutil::Bytes;

namespace {

// A camera's MPF file: an old Exif thumbnail, then MPF, a 640 x 480 large
// thumbnail and an image of type 0 behind the primary one.
struct TMpfPhoto {
    Bytes File;
    Bytes Large, Other;
};

TMpfPhoto MakePhoto(bool ExifFirst, bool Progressive = false)
{
    TMpfPhoto P;
    jpegtest::TRawOptions O;
    O.Progressive = Progressive;
    // The large thumbnail shows the primary's view, so that the update
    // finds it honest and leaves it as it is.
    Bytes Samples;
    for (int Y = 0; Y < 600; ++Y)
        for (int X = 0; X < 800; ++X) {
            const auto C = auditfixture::Landscape((X + 0.5) / 800, (Y + 0.5) / 600);
            for (int K = 0; K < 3; ++K)
                Samples.push_back(uint8_t(C[size_t(K)]));
        }
    const Bytes Primary = jpegtest::EncodeRaw(Samples, 800, 600, O);
    P.Large = auditfixture::Thumbnail({640, 480}, auditfixture::Landscape);
    P.Other = jpegtest::MakeJpeg(64, 48, jpegtest::Noise);
    Bytes App1;
    if (ExifFirst) {
        // An Exif block in front of the MPF segment, as most cameras write it.
        TExifData E;
        E.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, "Maker", 6u));
        TMemoryStream Payload;
        E.SaveToStream(Payload, false);
        App1 = testutil::Segment(0xE1, testutil::StreamBytes(Payload));
    }
    P.File = picturetest::MpfFile(Primary, {{0x00010001, P.Large}, {0x00000000, P.Other}}, App1);
    return P;
}

// What the index of File says, read from its own bytes: the TIFF header's
// place and the three entries (size, offset).
struct TRead {
    size_t TiffAt = 0;
    uint32_t Size[3] = {}, Offset[3] = {};
};

TRead ReadIndex(const Bytes& File)
{
    TRead R;
    const auto Markers = jpegtest::Markers(File);
    for (const auto& M : Markers)
        if (M.Code == 0xE2 && M.Payload.size() > 4 && std::equal(M.Payload.begin(), M.Payload.begin() + 4, "MPF"))
            R.TiffAt = M.Offset + 4 + 4;
    EXPECT_NE(R.TiffAt, 0u) << "no MPF segment";
    for (int I = 0; I < 3 && R.TiffAt; ++I) {
        R.Size[I] = Get32BE(File, R.TiffAt + picturetest::MpfEntriesAt + 16 * I + 4);
        R.Offset[I] = Get32BE(File, R.TiffAt + picturetest::MpfEntriesAt + 16 * I + 8);
    }
    return R;
}

void ExpectIndexTellsTheTruth(const Bytes& File, const TMpfPhoto& P, const std::string& Case)
{
    const TRead R = ReadIndex(File);
    const size_t PrimaryEnd = File.size() - P.Large.size() - P.Other.size();
    EXPECT_EQ(R.Size[0], PrimaryEnd) << Case;
    EXPECT_EQ(File[PrimaryEnd - 2], 0xFF) << Case;
    EXPECT_EQ(File[PrimaryEnd - 1], 0xD9) << Case;
    const Bytes* Behind[2] = {&P.Large, &P.Other};
    for (int I = 1; I < 3; ++I) {
        ASSERT_EQ(R.Size[I], Behind[I - 1]->size()) << Case;
        ASSERT_LE(R.TiffAt + R.Offset[I] + R.Size[I], File.size()) << Case;
        EXPECT_EQ(Bytes(File.begin() + std::ptrdiff_t(R.TiffAt + R.Offset[I]),
                        File.begin() + std::ptrdiff_t(R.TiffAt + R.Offset[I] + R.Size[I])),
                  *Behind[I - 1])
            << Case << ": image " << I + 1;
    }
}

} // namespace

TEST(MpfRewrite, EveryRewriteKeepsTheIndexTrue)
{
    struct TCase {
        const char* Name;
        bool ExifFirst;
        bool Progressive;
        bool Delete; // the Exif removal instead of the update
    };
    const TCase Cases[] = {
        {"update, Exif in front of MPF", true, false, false},
        {"update, MPF in front of the new Exif block", false, false, false},
        {"update of a progressive picture", true, true, false},
        {"Exif removal", true, false, true},
    };
    for (const TCase& C : Cases) {
        const TMpfPhoto P = MakePhoto(C.ExifFirst, C.Progressive);
        ExpectIndexTellsTheTruth(P.File, P, std::string(C.Name) + " (the fixture)");
        TMemoryStream S;
        testutil::Fill(S, P.File);
        const bool Done = C.Delete ? DeleteExif(S) : UpdateThumbnail(S, 160, 90);
        ASSERT_TRUE(Done) << C.Name;
        const Bytes Out = testutil::StreamBytes(S);
        ASSERT_NE(Out.size(), P.File.size()) << C.Name << ": the rewrite must change the length";
        ExpectIndexTellsTheTruth(Out, P, C.Name);
    }
}

TEST(MpfRewrite, ReadsNoIndexOutsideItsPayload)
{
    const TMpfPhoto P = MakePhoto(false);
    const size_t TiffAt = 10;
    const Bytes Payload(P.File.begin() + 6, P.File.begin() + std::ptrdiff_t(TiffAt + picturetest::MpfEntriesAt + 48));
    ASSERT_TRUE(ReadMpfIndex(Payload.data(), Payload.size()));
    EXPECT_EQ(ReadMpfIndex(Payload.data(), Payload.size())->Entries.size(), 3u);
    // Cut anywhere inside the IFD or the entries, the payload holds no index.
    for (size_t Cut = 8; Cut < Payload.size(); Cut += 7)
        EXPECT_FALSE(ReadMpfIndex(Payload.data(), Cut)) << "cut at " << Cut;
}
