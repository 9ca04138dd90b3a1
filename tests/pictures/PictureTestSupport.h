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


} // namespace picturetest
