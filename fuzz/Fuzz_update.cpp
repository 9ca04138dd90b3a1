// The whole update on arbitrary JPEG bytes: the decode test, UpdateThumbnail
// and DeleteExif. Each either succeeds with a well-formed result or fails
// with false or a documented error (the decoder's EJpegError, the stream's
// EReadError), and a failure leaves the file's bytes as they were.

#include <algorithm>
#include <string>

#include "FuzzCheck.h"
#include "MarkerModel.h"
#include "exif/ExifData.h"
#include "segments/JpegSegments.h"
#include "jpeg/Thumbnail.h"
#include "platform/JpegImage.h"

namespace {

using fuzz::Bytes;

constexpr int32_t Sizes[3] = {240, 180, 120};
constexpr int32_t Qualities[3] = {90, 70, 45};

// The bytes from the SOS marker on, which every edit passes through as they are.
Bytes ScanPart(const Bytes& File)
{
    const Bytes none;
    const model::TWalk w = model::Walk(File, 0xE1, &none);
    FUZZ_CHECK(w.Outcome == model::TOutcome::True);
    return Bytes(File.begin() + long(w.SosEnd - 2), File.end());
}

// The header test of the removal reads less than the decode test: whatever
// it refuses, the decode refuses with the same message, and what decodes
// passes it.
void CheckDecodeTest(const Bytes& In)
{
    TMemoryStream s;
    fuzz::Fill(s, In.data(), In.size());
    bool decodes = false;
    std::string decodeError;
    try {
        decodes = IsDecodableJpeg(s);
    } catch (const EJpegError& e) {
        decodeError = e.what();
    }
    bool readable = false;
    try {
        readable = IsJpegFrameReadable(s);
    } catch (const EJpegError& e) {
        FUZZ_CHECK(e.what() == decodeError);
        return;
    }
    FUZZ_CHECK(readable || !decodes);
}

void CheckUpdate(const Bytes& In, int32_t Size, int32_t Quality)
{
    TMemoryStream s;
    fuzz::Fill(s, In.data(), In.size());
    bool ok = false;
    try {
        ok = UpdateThumbnail(s, Size, Quality);
    } catch (const EJpegError&) {
    } catch (const EReadError&) {
    }
    const Bytes out = fuzz::Content(s);
    if (!ok) {
        FUZZ_CHECK(out == In);
        return;
    }
    FUZZ_CHECK(s.GetPosition() == 0);
    FUZZ_CHECK(out.size() >= 4 && out[0] == 0xFF && out[1] == 0xD8 && out[2] == 0xFF && out[3] == 0xE1);
    FUZZ_CHECK(ScanPart(out) == ScanPart(In));

    // What the preview reads back: the pixel dimensions and a thumbnail whose
    // long side is the one asked for.
    TExifData exif;
    FUZZ_CHECK(exif.LoadFromStream(s));
    bool haveWidth = false, haveHeight = false;
    for (int i = 0; i < exif.ExifIFD.Count(); ++i) {
        const TCustomIFDField& f = *exif.ExifIFD.GetField(i);
        haveWidth |= f.Tag == 0xA002 && f.GetFieldType() == ftLONG;
        haveHeight |= f.Tag == 0xA003 && f.GetFieldType() == ftLONG;
    }
    FUZZ_CHECK(haveWidth && haveHeight);
    TJpegImage thumb;
    exif.Thumbnail.SetPosition(0);
    thumb.LoadFromStream(exif.Thumbnail);
    FUZZ_CHECK(std::max(thumb.Width(), thumb.Height()) == Size);
}

void CheckDelete(const Bytes& In)
{
    TMemoryStream s;
    fuzz::Fill(s, In.data(), In.size());
    bool ok = false;
    try {
        ok = DeleteExif(s);
    } catch (const EReadError&) {
    }
    if (!ok) {
        FUZZ_CHECK(fuzz::Content(s) == In);
        return;
    }
    TMemoryStream app1;
    s.SetPosition(0);
    FUZZ_CHECK(ExtractJpegSegment(app1, s, 0xE1));
    FUZZ_CHECK(app1.Size() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const Bytes in(Data, Data + Size);
    CheckDecodeTest(in);
    CheckUpdate(in, Sizes[Size % 3], Qualities[(Size / 3) % 3]);
    CheckDelete(in);
    return 0;
}
