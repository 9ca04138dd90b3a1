/*
 * Judges the thumbnail of one photo and words the verdict as a text line or a JSON object.
 * AuditFile loads the file and leaves either an Audit or an Error in the result, which the two
 * writers then read. AuditLine needs a result with Audit set, while AuditJson also takes a failed
 * one.
 */
#include "cli/Audit.h"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "jpeg/ThumbnailAudit.h"

TFileResult AuditFile(const TInputItem& Item)
{
    TFileResult result;
    try {
        TMemoryStream stream;
        if (!LoadInput(Item, stream, result))
            return result;
        // An inner try, so that a decoding error gets its own wording; Ok is still false on this
        // return.
        try {
            result.Audit = AuditThumbnail(stream);
        } catch (const std::exception& e) {
            result.Error = std::string("cannot be decoded: ") + e.what();
            return result;
        }
        result.Ok = true;
    } catch (const std::exception& e) {
        // Memory, mostly: this file fails, the batch goes on.
        result.Error = std::string("failed: ") + e.what();
    }
    return result;
}

std::string AuditLine(const TFileResult& Result)
{
    const TThumbnailAudit& a = *Result.Audit;
    return Result.Input + ": " + AuditClassName(a.Class) + " (" + a.Reason + ")";
}

namespace {

nlohmann::ordered_json SizeJson(TPixelSize Size)
{
    // One unknown side makes the whole size null: 160 x 0 is not reported.
    if (Size.Width <= 0 || Size.Height <= 0)
        return nullptr;
    return {{"width", Size.Width}, {"height", Size.Height}};
}

} // namespace

std::string AuditJson(const TFileResult& Result)
{
    nlohmann::ordered_json j;
    j["input"] = Result.Input;
    const bool judged = Result.Ok && Result.Audit;
    j["class"] = judged ? AuditClassName(Result.Audit->Class) : "failed";
    if (judged) {
        // A similarity of 0.2146 becomes 214.6, rounds to 215 and is written as 0.215.
        const TThumbnailAudit& a = *Result.Audit;
        // Three decimals: enough to see the margin to the threshold.
        j["similarity"] = a.Compared ? nlohmann::ordered_json(std::round(a.Similarity * 1000) / 1000) : nullptr;
        j["thumbnail"] = SizeJson(a.Thumbnail);
        j["picture"] = SizeJson(a.Picture);
        j["reason"] = a.Reason;
        j["error"] = nullptr;
    } else {
        j["similarity"] = nullptr;
        j["thumbnail"] = nullptr;
        j["picture"] = nullptr;
        j["reason"] = nullptr;
        j["error"] = Result.Error;
    }
    // Indent -1 keeps the object on one line; with replace, a file name that is not valid UTF-8
    // gets substitute characters, where the default handler would throw.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
