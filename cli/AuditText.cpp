#include "cli/AuditText.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "jpeg/ThumbnailAudit.h"

std::string AuditLine(const TFileResult& Result)
{
    const TThumbnailAudit& A = *Result.Audit;
    return Result.Input + ": " + AuditClassName(A.Class) + " (" + A.Reason + ")";
}

namespace {

nlohmann::ordered_json SizeJson(TPixelSize Size)
{
    if (Size.Width <= 0 || Size.Height <= 0)
        return nullptr;
    return {{"width", Size.Width}, {"height", Size.Height}};
}

} // namespace

std::string AuditJson(const TFileResult& Result)
{
    nlohmann::ordered_json J;
    J["input"] = Result.Input;
    const bool Judged = Result.Ok && Result.Audit;
    J["class"] = Judged ? AuditClassName(Result.Audit->Class) : "failed";
    if (Judged) {
        const TThumbnailAudit& A = *Result.Audit;
        // Three decimals: enough to see the margin to the threshold.
        J["similarity"] = A.Compared ? nlohmann::ordered_json(std::round(A.Similarity * 1000) / 1000) : nullptr;
        J["colour_difference"] =
            A.Compared ? nlohmann::ordered_json(std::round(A.ColourDifference * 10) / 10) : nullptr;
        J["thumbnail"] = SizeJson(A.Thumbnail);
        J["picture"] = SizeJson(A.Picture);
        J["reason"] = A.Reason;
        J["error"] = nullptr;
    } else {
        J["similarity"] = nullptr;
        J["colour_difference"] = nullptr;
        J["thumbnail"] = nullptr;
        J["picture"] = nullptr;
        J["reason"] = nullptr;
        J["error"] = Result.Error;
    }
    return J.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
