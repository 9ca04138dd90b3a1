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

// Our messages name the step themselves ("cannot be opened", "cannot be
// written"), so only the reason is added; a read error is worth naming.
std::string Detail(const TFileError& Error)
{
    const std::string text = Error.Step == TFileStep::Read ? Error.Message() : Error.Text;
    return text.empty() ? "unknown error" : text;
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
    TFileError saveError;
    try {
        saved = SaveStreamToFile(Stream, Result.Output, saveError);
    } catch (const std::exception& e) {
        saveError = TFileError{TFileStep::None, 0, e.what()};
    }
    if (!saved) {
        if (claimed)
            Claimer.Release(Result.Output);
        Fail(Result, "cannot be written: " + Result.Output + ": " + Detail(saveError));
        return false;
    }
    return true;
}

constexpr const char* Undecodable = "cannot be decoded: ";
constexpr const char* UpdateFailed = "the Exif update failed: ";

// Runs one step, which fails the file itself when it answers false; what it
// throws fails the file with Prefix and the error's message.
template <class TStep>
bool Step(TFileResult& Result, const char* Prefix, TStep&& Body)
{
    try {
        return Body();
    } catch (const std::exception& e) {
        Fail(Result, Prefix + std::string(e.what()));
        return false;
    }
}

bool NoPicture(TFileResult& Result)
{
    Fail(Result, std::string(Undecodable) + "no picture");
    return false;
}

bool WalkFailed(TFileResult& Result)
{
    Fail(Result, std::string(UpdateFailed) + "the JPEG markers could not be walked to the picture data");
    return false;
}

// The removal needs no pixel: the header test makes sure the file is a JPEG
// picture that a decoder accepts, and the marker walk does the rest.
// --verify decodes the whole picture, for those who want the scan checked too.
bool StripExif(TMemoryStream& Stream, bool Verify, TFileResult& Result)
{
    return Step(Result, Undecodable, [&] {
               return (Verify ? IsDecodableJpeg(Stream) : IsJpegFrameReadable(Stream)) || NoPicture(Result);
           }) &&
           Step(Result, UpdateFailed, [&] {
               Stream.SetPosition(0);
               return DeleteExif(Stream) || WalkFailed(Result);
           });
}

// The thumbnail's own decode is the decode test: the picture is decoded once,
// also when smaller settings must be tried to fit the Exif block.
bool NewThumbnail(TMemoryStream& Stream, const TBatchOptions& Options, TFileResult& Result)
{
    TJpegImage picture;
    return Step(Result, Undecodable,
                [&] { return DecodePictureForThumbnail(Stream, Options.Size, picture) || NoPicture(Result); }) &&
           Step(Result, UpdateFailed, [&] {
               if (!UpdateThumbnail(Stream, picture, Options.Size, Options.Quality, &Result.Used)) {
                   if (!Result.Used.NoRoom)
                       return WalkFailed(Result);
                   Fail(Result, std::string(UpdateFailed) +
                                    "the Exif data leave no room for a thumbnail in one APP1 segment (65533 bytes)");
                   return false;
               }
               Result.Thumbnail = ReadThumbnailInfo(Stream);
               if (Result.Thumbnail.Present)
                   return true;
               Fail(Result, std::string(UpdateFailed) + "the result holds no thumbnail");
               return false;
           });
}

} // namespace

bool LoadInput(const TInputItem& Item, TMemoryStream& Stream, TFileResult& Result)
{
    Result.Input = Item.FileName;
    std::string error;
    TFileError loadError;
    if (!Item.Error.empty())
        error = Item.Error;
    else if (!HasJpegExtension(Item.FileName))
        error = "not a JPEG name (.jpg or .jpeg)";
    else if (!LoadFileToStream(Stream, Item.FileName, loadError))
        error = "cannot be opened: " + Detail(loadError);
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

        // With --only-stale the audit's decode is the decode test, and a file
        // whose thumbnail shows its picture is left untouched.
        if (Options.OnlyStale) {
            if (!Step(result, Undecodable, [&] {
                    result.Audit = AuditThumbnail(stream);
                    return true;
                }))
                return result;
            if (result.Audit->Class == TAuditClass::Ok) {
                result.Ok = true;
                return result;
            }
        }

        if (Options.Strip) {
            if (!StripExif(stream, Options.Verify, result))
                return result;
        } else if (!NewThumbnail(stream, Options, result)) {
            return result;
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
