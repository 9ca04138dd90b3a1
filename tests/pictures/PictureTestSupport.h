#pragma once
// What the picture tests share: a scene photo with honest pictures, the
// list and the audit of a file's bytes.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/AuditFixtures.h"
#include "common/ExternalTool.h"
#include "common/JpegTestUtil.h"
#include "common/PictureFixtures.h"
#include "jpeg/PhotoPictures.h"
#include "jpeg/PictureAudit.h"
#include "jpeg/Thumbnail.h"

namespace picturetest {

using testutil::Bytes;

inline std::vector<TPhotoPicture> List(const Bytes& File)
{
    TMemoryStream S;
    testutil::Fill(S, File);
    return ListPhotoPictures(S);
}

inline std::vector<TPictureAudit> Audit(const Bytes& File, TAuditClass& PhotoClassOut)
{
    TMemoryStream S;
    testutil::Fill(S, File);
    std::vector<TPictureAudit> Others;
    PhotoClassOut = AuditPhoto(S, Others).Class;
    return Others;
}

inline const TPictureAudit* Find(const std::vector<TPictureAudit>& A, TPictureKind Kind)
{
    const auto It = std::find_if(A.begin(), A.end(), [Kind](const TPictureAudit& P) { return P.Kind == Kind; });
    return It == A.end() ? nullptr : &*It;
}

// A scene photo with an honest Exif thumbnail, and a view of the same frame.
inline Bytes Photo(int32_t W, int32_t H)
{
    const Bytes Picture = auditfixture::Picture(W, H, auditfixture::Landscape);
    const TPixelSize T = ThumbnailSize(W, H, 160);
    return auditfixture::WithThumbnail(Picture, auditfixture::Thumbnail({T.Width, T.Height}, auditfixture::Landscape));
}

inline Bytes View(int32_t W, int32_t H)
{
    return auditfixture::Thumbnail({W, H}, auditfixture::Landscape);
}

inline Bytes RunTool(const std::string& Command)
{
    int Status = 0;
    const std::string Out = testutil::RunCommand(Command, Status);
    EXPECT_EQ(Status, 0) << Command;
    return Bytes(Out.begin(), Out.end());
}

// An APP2 "FPXR" payload of Type (1: contents list, 2: stream data) and Body.
inline Bytes Fpxr(uint8_t Type, const Bytes& Body)
{
    return testutil::Concat({Bytes{'F', 'P', 'X', 'R', 0, 0, Type}, Body});
}

// A contents list entry: its stream's size, a default byte, its path in
// UTF-16LE ending with a zero character; a storage's class ID behind.
inline Bytes FpxEntry(uint32_t Size, const std::string& Path, bool Storage = false)
{
    Bytes E{uint8_t(Size >> 24), uint8_t(Size >> 16), uint8_t(Size >> 8), uint8_t(Size), 0};
    for (char C : Path)
        E.insert(E.end(), {uint8_t(C), 0});
    E.insert(E.end(), {0, 0});
    if (Storage)
        E.insert(E.end(), 16, 0x11);
    return E;
}

inline Bytes FpxContents(const std::vector<Bytes>& Entries)
{
    Bytes Body{uint8_t(Entries.size() >> 8), uint8_t(Entries.size())};
    for (const Bytes& E : Entries)
        Body.insert(Body.end(), E.begin(), E.end());
    return Fpxr(1, Body);
}

inline Bytes FpxData(uint16_t Index, uint32_t Offset, const Bytes& Data)
{
    return Fpxr(2, testutil::Concat({Bytes{uint8_t(Index >> 8), uint8_t(Index), uint8_t(Offset >> 24),
                                           uint8_t(Offset >> 16), uint8_t(Offset >> 8), uint8_t(Offset)},
                                     Data}));
}

// The screen nail stream: a 28-byte header, then the JPEG.
inline Bytes ScreenNailStream(const Bytes& Jpeg)
{
    return testutil::Concat({Bytes(28, 0x5C), Jpeg});
}

// The contents list of a root storage and the screen nail (stream 1) with
// the stream's data in parts of Part bytes, each later part repeating the
// last Overlap bytes of the one before (as Kodak's cameras write them).
inline std::vector<Bytes> ScreenNailSegments(const Bytes& Stream, size_t Part = 4000, size_t Overlap = 0)
{
    std::vector<Bytes> Out{FpxContents({FpxEntry(0xFFFFFFFF, "/", true),
                                        FpxEntry(uint32_t(Stream.size()), "/\x05Screen Nail_0060b0a1c2d3e4f5")})};
    for (size_t At = 0; At < Stream.size(); At += Part) {
        const size_t From = At == 0 ? 0 : At - Overlap;
        const size_t End = std::min(Stream.size(), At + Part);
        Out.push_back(FpxData(1, uint32_t(From), Bytes(Stream.begin() + int64_t(From), Stream.begin() + int64_t(End))));
    }
    return Out;
}

// Photo (SOI, then an APP1 Exif segment) with APP2 segments of the payloads
// right behind its Exif segment.
inline Bytes WithApp2(const Bytes& Photo, const std::vector<Bytes>& Payloads)
{
    size_t At = 2;
    if (Photo.size() > 6 && Photo[2] == 0xFF && Photo[3] == 0xE1)
        At = 4 + (size_t(Photo[4]) << 8 | Photo[5]);
    Bytes Out(Photo.begin(), Photo.begin() + int64_t(At));
    for (const Bytes& P : Payloads) {
        const Bytes S = testutil::Segment(0xE2, P);
        Out.insert(Out.end(), S.begin(), S.end());
    }
    Out.insert(Out.end(), Photo.begin() + int64_t(At), Photo.end());
    return Out;
}

} // namespace picturetest
