#include "cli/ProcessFile.h"

#include <exception>

#include "cli/PathText.h"
#include "jpeg/ExifUtils.h"
#include "jpeg/OutputName.h"
#include "jpeg/ThumbnailAudit.h"
#include "platform/JpegImage.h"

namespace {

TFileResult& Fail(TFileResult& Result, std::string Reason)
{
    Result.Ok = false;
    Result.Error = std::move(Reason);
    return Result;
}

// The file routines say "cannot open: <system message>"; our messages name
// the step themselves, so only the system's part is kept.
std::string Detail(const std::string& Error)
{
    const auto colon = Error.find(": ");
    if (Error.rfind("cannot ", 0) == 0 && colon != std::string::npos)
        return Error.substr(colon + 2);
    return Error.empty() ? "unknown error" : Error;
}

// Where a numbered output of Input goes: beside it, or into the output folder.
std::string NumberingBase(const std::string& Input, const TBatchOptions& Options)
{
    if (Options.Output != TOutputMode::NumberedInFolder)
        return Input;
    return PathToUtf8(Utf8ToPath(Options.OutputFolder) / Utf8ToPath(Input).filename());
}

// Finds the output name (claiming it) and saves; the claim is given back
// when the save fails, so no empty file stays behind.
bool WriteResult(TMemoryStream& Stream, TFileResult& Result, const TBatchOptions& Options, TOutputClaimer& Claimer)
{
    std::string error;
    bool claimed = false;
    switch (Options.Output) {
    case TOutputMode::InPlace:
        Result.Output = Result.Input;
        break;
    case TOutputMode::ExactFile:
        if (!Claimer.ClaimExact(Options.OutputFile, error)) {
            Fail(Result, error);
            return false;
        }
        Result.Output = Options.OutputFile;
        claimed = true;
        break;
    case TOutputMode::NumberedBeside:
    case TOutputMode::NumberedInFolder:
        if (!Claimer.ClaimNumbered(NumberingBase(Result.Input, Options), Result.Output, error)) {
            Fail(Result, error);
            return false;
        }
        claimed = true;
        break;
    }
    if (Options.DryRun)
        return true;
    bool saved = false;
    try {
        saved = SaveStreamToFile(Stream, Result.Output, &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!saved) {
        if (claimed)
            Claimer.Release(Result.Output);
        Fail(Result, "cannot be written: " + Result.Output + ": " + Detail(error));
        return false;
    }
    return true;
}

} // namespace

bool LoadInput(const TInputItem& Item, TMemoryStream& Stream, TFileResult& Result)
{
    Result.Input = Item.FileName;
    std::string error;
    if (!Item.Error.empty())
        error = Item.Error;
    else if (!HasJpegExtension(Item.FileName))
        error = "not a JPEG name (.jpg or .jpeg)";
    else if (!LoadFileToStream(Stream, Item.FileName, &error))
        error = "cannot be opened: " + Detail(error);
    else if (Stream.Size() == 0)
        error = "cannot be decoded: the file is empty";
    if (error.empty())
        return true;
    Fail(Result, error);
    return false;
}

TFileResult ProcessFile(const TInputItem& Item, const TBatchOptions& Options, TOutputClaimer& Claimer)
{
    TFileResult result;
    result.Input = Item.FileName;
    try {
        TMemoryStream stream;
        if (!LoadInput(Item, stream, result))
            return result;

        try {
            // With --only-stale the audit's decode is the decode test, and
            // a file whose thumbnail shows its picture is left untouched.
            if (Options.OnlyStale) {
                result.Audit = AuditThumbnail(stream);
                if (result.Audit->Class == TAuditClass::Ok) {
                    result.Ok = true;
                    return result;
                }
            } else if (!IsDecodableJpeg(stream)) {
                return Fail(result, "cannot be decoded: no picture");
            }
        } catch (const std::exception& e) {
            return Fail(result, std::string("cannot be decoded: ") + e.what());
        }

        try {
            stream.SetPosition(0);
            const bool updated =
                Options.Strip ? DeleteExif(stream) : UpdateThumbnail(stream, Options.Size, Options.Quality, &result.Used);
            if (!updated && result.Used.NoRoom)
                return Fail(result, "the Exif update failed: the Exif data leave no room for a thumbnail in one "
                                    "APP1 segment (65533 bytes)");
            if (!updated)
                return Fail(result, "the Exif update failed: the JPEG markers could not be walked to the picture data");
            if (!Options.Strip) {
                result.Thumbnail = ReadThumbnailInfo(stream);
                if (!result.Thumbnail.Present)
                    return Fail(result, "the Exif update failed: the result holds no thumbnail");
            }
        } catch (const std::exception& e) {
            return Fail(result, std::string("the Exif update failed: ") + e.what());
        }

        stream.SetPosition(0);
        if (!WriteResult(stream, result, Options, Claimer))
            return result;
        result.Ok = true;
    } catch (const std::exception& e) {
        // Whatever escaped the steps above (memory, mostly) fails this file only.
        Fail(result, std::string("failed: ") + e.what());
    }
    return result;
}
