// The whole update on arbitrary JPEG bytes: the decode test, the audit,
// UpdateThumbnail and DeleteExif. Each either succeeds with a well-formed result or fails
// with false or a documented error (the decoder's EJpegError, the stream's
// EReadError), and a failure leaves the file's bytes as they were.

#include <algorithm>
#include <string>

#include "FuzzCheck.h"
#include "MarkerModel.h"
#include "exif/ExifData.h"
#include "segments/JpegSegments.h"
#include "jpeg/PhotoPictures.h"
#include "jpeg/Thumbnail.h"
#include "jpeg/ThumbnailAudit.h"
#include "platform/JpegImage.h"

namespace {

using fuzz::Bytes;

constexpr int32_t Sizes[3] = {240, 180, 120};
constexpr int32_t Qualities[3] = {90, 70, 45};

// The bytes from the SOS marker on, which every edit passes through as they are.
Bytes ScanPart(const Bytes& File)
{
    const Bytes None;
    const model::TWalk W = model::Walk(File, 0xE1, &None);
    FUZZ_CHECK(W.Outcome == model::TOutcome::True);
    return Bytes(File.begin() + long(W.SosEnd - 2), File.end());
}

// The header test of the removal reads less than the decode test: whatever
// it refuses, the decode refuses with the same message, and what decodes
// passes it.
void CheckDecodeTest(const Bytes& In)
{
    TMemoryStream S;
    fuzz::Fill(S, In.data(), In.size());
    bool Decodes = false;
    std::string DecodeError;
    try {
        Decodes = IsDecodableJpeg(S);
    } catch (const EJpegError& E) {
        DecodeError = E.what();
    }
    bool Readable = false;
    try {
        Readable = IsJpegFrameReadable(S);
    } catch (const EJpegError& E) {
        FUZZ_CHECK(E.what() == DecodeError);
        return;
    }
    FUZZ_CHECK(Readable || !Decodes);
}

// The audit reads the thumbnail and the picture and writes nothing; its
// figures are those of a comparison that took place.
void CheckAudit(const Bytes& In)
{
    TMemoryStream S;
    fuzz::Fill(S, In.data(), In.size());
    TThumbnailAudit A;
    try {
        A = AuditThumbnail(S);
    } catch (const EJpegError&) {
        return;
    } catch (const EReadError&) {
        return;
    }
    FUZZ_CHECK(fuzz::Content(S) == In && S.GetPosition() == 0);
    FUZZ_CHECK((A.Class == TAuditClass::Damaged) == (A.Damage != TJpegDamage::None));
    FUZZ_CHECK(A.Compared == (A.Class == TAuditClass::Ok || A.Class == TAuditClass::Stale));
    if (A.Compared)
        FUZZ_CHECK(A.Similarity >= -1 && A.Similarity <= 1 && A.ColourDifference >= 0);
}

void CheckUpdate(const Bytes& In, int32_t Size, int32_t Quality)
{
    TMemoryStream S;
    fuzz::Fill(S, In.data(), In.size());
    bool Ok = false;
    try {
        Ok = UpdateThumbnail(S, Size, Quality);
    } catch (const EJpegError&) {
    } catch (const EReadError&) {
    }
    const Bytes Out = fuzz::Content(S);
    if (!Ok) {
        FUZZ_CHECK(Out == In);
        return;
    }
    FUZZ_CHECK(S.GetPosition() == 0);
    FUZZ_CHECK(Out.size() >= 4 && Out[0] == 0xFF && Out[1] == 0xD8 && Out[2] == 0xFF && Out[3] == 0xE1);
    // Pictures behind the picture data that lied were made anew in their
    // place and length (MPF's, a maker note's); the rest is as it was.
    Bytes OutScan = ScanPart(Out), InScan = ScanPart(In);
    FUZZ_CHECK(OutScan.size() == InScan.size());
    const int64_t ScanAt = int64_t(Out.size() - OutScan.size());
    for (const TPhotoPicture& P : ListPhotoPictures(S)) {
        if (P.Rebuild != TPictureRebuild::InPlace || P.FileAt < ScanAt)
            continue;
        const auto From = P.FileAt - ScanAt, To = From + int64_t(P.Jpeg.size());
        std::fill(OutScan.begin() + From, OutScan.begin() + To, uint8_t{0});
        std::fill(InScan.begin() + From, InScan.begin() + To, uint8_t{0});
    }
    FUZZ_CHECK(OutScan == InScan);

    // What the preview reads back: the pixel dimensions and a thumbnail whose
    // long side is the one asked for.
    TExifData Exif;
    FUZZ_CHECK(Exif.LoadFromStream(S));
    bool HaveWidth = false, HaveHeight = false;
    for (int I = 0; I < Exif.ExifIFD.Count(); ++I) {
        const TCustomIFDField& F = *Exif.ExifIFD.GetField(I);
        HaveWidth |= F.Tag == 0xA002 && F.GetFieldType() == ftLONG;
        HaveHeight |= F.Tag == 0xA003 && F.GetFieldType() == ftLONG;
    }
    FUZZ_CHECK(HaveWidth && HaveHeight);
    TJpegImage Thumb;
    Exif.Thumbnail.SetPosition(0);
    Thumb.LoadFromStream(Exif.Thumbnail);
    FUZZ_CHECK(std::max(Thumb.Width(), Thumb.Height()) == Size);
}

void CheckDelete(const Bytes& In)
{
    TMemoryStream S;
    fuzz::Fill(S, In.data(), In.size());
    bool Ok = false;
    try {
        Ok = DeleteExif(S);
    } catch (const EReadError&) {
    }
    if (!Ok) {
        FUZZ_CHECK(fuzz::Content(S) == In);
        return;
    }
    TMemoryStream App1;
    S.SetPosition(0);
    FUZZ_CHECK(ExtractJpegSegment(App1, S, 0xE1));
    FUZZ_CHECK(App1.Size() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const Bytes In(Data, Data + Size);
    CheckDecodeTest(In);
    CheckAudit(In);
    CheckUpdate(In, Sizes[Size % 3], Qualities[(Size / 3) % 3]);
    CheckDelete(In);
    return 0;
}
