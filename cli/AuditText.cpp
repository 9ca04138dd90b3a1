/*
 * Words an audit result, the photo's verdict together with its other pictures, as a text line or
 * as one JSON object. AuditLine reads Audit without a test, so it must be set; AuditJson tests it
 * and writes a failed result as well. Both only read the result and decode nothing.
 */
#include "cli/AuditText.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "jpeg/PictureAudit.h"
#include "jpeg/ThumbnailAudit.h"

std::string AuditLine(const TFileResult& Result)
{
    const TThumbnailAudit& A = *Result.Audit;
    std::string Line = Result.Input + ": " + AuditClassName(A.Class) + " (" + A.Reason;
    // Only findings are added: pictures judged Ok and the Exif thumbnail's own entry are passed
    // over.
    for (const TPictureAudit& P : Result.OtherPictures)
        if (P.Kind != TPictureKind::ExifThumbnail && P.Class != TAuditClass::Ok)
            Line += "; " + PictureFinding(P) + " (" + P.Reason + ")";
    return Line + ")";
}

namespace {

nlohmann::ordered_json SizeJson(TPixelSize Size)
{
    if (Size.Width <= 0 || Size.Height <= 0)
        return nullptr;
    return {{"width", Size.Width}, {"height", Size.Height}};
}

// Keeps the order of the audit and gives an empty array, not null, when there are no pictures.
nlohmann::ordered_json PicturesJson(const std::vector<TPictureAudit>& Pictures)
{
    auto Out = nlohmann::ordered_json::array();
    for (const TPictureAudit& P : Pictures) {
        nlohmann::ordered_json J;
        J["kind"] = PictureKindName(P.Kind);
        J["where"] = P.Where;
        // Each side is tested alone here, so a known width survives an unknown height, unlike in
        // SizeJson.
        J["width"] = P.Size.Width > 0 ? nlohmann::ordered_json(P.Size.Width) : nullptr;
        J["height"] = P.Size.Height > 0 ? nlohmann::ordered_json(P.Size.Height) : nullptr;
        J["class"] = AuditClassName(P.Class);
        J["similarity"] = P.Compared ? nlohmann::ordered_json(std::round(P.Similarity * 1000) / 1000) : nullptr;
        J["reason"] = P.Reason;
        Out.push_back(std::move(J));
    }
    return Out;
}

} // namespace

std::string AuditJson(const TFileResult& Result)
{
    nlohmann::ordered_json J;
    J["input"] = Result.Input;
    // Ok alone does not prove that an audit ran, so both are tested before Audit is read.
    const bool Judged = Result.Ok && Result.Audit;
    J["class"] = Judged ? AuditClassName(Result.Audit->Class) : "failed";
    if (Judged) {
        const TThumbnailAudit& A = *Result.Audit;
        // Three decimals: enough to see the margin to the threshold.
        J["similarity"] = A.Compared ? nlohmann::ordered_json(std::round(A.Similarity * 1000) / 1000) : nullptr;
        // One decimal: 12.34 becomes 123.4, rounds to 123 and is written as 12.3.
        J["colour_difference"] =
            A.Compared ? nlohmann::ordered_json(std::round(A.ColourDifference * 10) / 10) : nullptr;
        J["thumbnail"] = SizeJson(A.Thumbnail);
        J["picture"] = SizeJson(A.Picture);
        J["reason"] = A.Reason;
        J["error"] = nullptr;
        J["pictures"] = PicturesJson(Result.OtherPictures);
    } else {
        // The same keys in the same order as above, so a reader finds every field in failed files
        // too.
        J["similarity"] = nullptr;
        J["colour_difference"] = nullptr;
        J["thumbnail"] = nullptr;
        J["picture"] = nullptr;
        J["reason"] = nullptr;
        J["error"] = Result.Error;
        J["pictures"] = nlohmann::ordered_json::array();
    }
    // Bytes that are not valid UTF-8 are replaced instead of making dump throw.
    return J.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
