#include "batch/ProcessFile.h"

#include <exception>

#include "batch/PathText.h"
#include "jpeg/ExifUtils.h"
#include "jpeg/OutputName.h"
#include "jpeg/ThumbnailAudit.h"
#include "platform/JpegImage.h"

namespace {

// Cause, when given, is the reason alone, without the step and the name.
TFileResult& Fail(TFileResult& Result, TFailStep Step, std::string Reason, std::string Cause = {})
{
    Result.Ok = false;
    Result.Failed = Step;
    Result.Cause = Cause.empty() ? Reason : std::move(Cause);
    Result.Error = std::move(Reason);
    return Result;
}

// Our messages name the step themselves ("cannot be opened", "cannot be
// written"), so only the reason is added; a read error is worth naming.
std::string Detail(const TFileError& Error)
{
    const std::string Text = Error.Step == TFileStep::Read ? Error.Message() : Error.Text;
    return Text.empty() ? "unknown error" : Text;
}

// Where a numbered output of Input goes: beside it, or into the output folder.
std::string NumberingBase(const std::string& Input, const TBatchOptions& Options)
{
    if (Options.Output != TOutputMode::NumberedInFolder)
        return Input;
    return PathToUtf8(Utf8ToPath(Options.OutputFolder) / Utf8ToPath(Input).filename());
}

// Finds the output name (claiming it) and saves, with Times when given; the
// claim is given back when the save fails, so no empty file stays behind.
bool WriteResult(TMemoryStream& Stream, TFileResult& Result, const TBatchOptions& Options, TOutputClaimer& Claimer,
                 const TFileTimes* Times)
{
    std::string Error;
    bool Claimed = false;
    // A claim fails for want of a name, or because the folder refused the file.
    const auto ClaimFailed = [&Result, &Error] {
        Fail(Result, Result.FileError.SystemCode != 0 || Result.FileError.Step != TFileStep::None ? TFailStep::Write
                                                                                                 : TFailStep::NoOutputName,
             Error, Result.FileError.Text.empty() ? std::string() : Result.FileError.Text);
        return false;
    };
    switch (Options.Output) {
    case TOutputMode::InPlace:
        Result.Output = Result.Input;
        break;
    case TOutputMode::ExactFile:
        if (!Claimer.ClaimExact(Options.OutputFile, Error, &Result.FileError))
            return ClaimFailed();
        Result.Output = Options.OutputFile;
        Claimed = true;
        break;
    case TOutputMode::NumberedBeside:
    case TOutputMode::NumberedInFolder:
        if (!Claimer.ClaimNumbered(NumberingBase(Result.Input, Options), Result.Output, Error, &Result.FileError))
            return ClaimFailed();
        Claimed = true;
        break;
    }
    if (Options.DryRun)
        return true;
    bool Saved = false;
    TFileError SaveError;
    try {
        Saved = SaveStreamToFile(Stream, Result.Output, SaveError, Times);
    } catch (const std::exception& E) {
        SaveError = TFileError{TFileStep::None, 0, E.what()};
    }
    if (!Saved) {
        if (Claimed)
            Claimer.Release(Result.Output);
        Result.FileError = SaveError;
        Fail(Result, TFailStep::Write, "cannot be written: " + Result.Output + ": " + Detail(SaveError), Detail(SaveError));
        return false;
    }
    return true;
}

constexpr const char* Undecodable = "cannot be decoded: ";
constexpr const char* UpdateFailed = "the Exif update failed: ";

// Runs one step, which fails the file itself when it answers false; what it
// throws fails the file as Kind, with Prefix and the error's message.
template <class TStep>
bool Step(TFileResult& Result, TFailStep Kind, const char* Prefix, TStep&& Body)
{
    try {
        return Body();
    } catch (const std::exception& E) {
        Fail(Result, Kind, Prefix + std::string(E.what()));
        return false;
    }
}

bool NoPicture(TFileResult& Result, TFailStep Kind)
{
    Fail(Result, Kind, std::string(Undecodable) + "no picture");
    return false;
}

// A thumbnail made from a damaged picture shows its grey remains in place
// of what may be the only whole view of the photo left: it is refused.
bool RefuseDamaged(TFileResult& Result, TJpegDamage Damage)
{
    Fail(Result, TFailStep::Damaged, std::string("not updated: ") + DamageReason(Damage) +
                     "; the photo is damaged and keeps its thumbnail, since a new one would show the damage "
                     "(--strip still removes its Exif block)",
         DamageReason(Damage));
    return false;
}

bool WalkFailed(TFileResult& Result)
{
    Fail(Result, TFailStep::UpdateFailed, std::string(UpdateFailed) + "the JPEG markers could not be walked to the picture data");
    return false;
}

// The removal needs no pixel: the header test makes sure the file is a JPEG
// picture that a decoder accepts, and the marker walk does the rest.
// --verify decodes the whole picture, for those who want the scan checked too.
bool StripExif(TMemoryStream& Stream, bool Verify, bool All, TFileResult& Result)
{
    const TFailStep Kind = DecodeFailure(Stream);
    return Step(Result, Kind, Undecodable, [&] {
               return (Verify ? IsDecodableJpeg(Stream) : IsJpegFrameReadable(Stream)) || NoPicture(Result, Kind);
           }) &&
           Step(Result, TFailStep::UpdateFailed, UpdateFailed, [&] {
               Stream.SetPosition(0);
               return RemoveMetadata(Stream, All ? TRemoval::All : TRemoval::Exif, &Result.Removal) ||
                      WalkFailed(Result);
           });
}

bool RemoveLocationOf(TMemoryStream& Stream, TFileResult& Result)
{
    std::string Error;
    const TFailStep Kind = DecodeFailure(Stream);
    return Step(Result, Kind, Undecodable, [&] { return IsJpegFrameReadable(Stream) || NoPicture(Result, Kind); }) &&
           Step(Result, TFailStep::UpdateFailed, UpdateFailed, [&] {
               if (RemoveLocation(Stream, Error, &Result.Removal))
                   return true;
               Fail(Result, TFailStep::UpdateFailed, "the location cannot be removed: " + Error);
               return false;
           });
}

bool TurnPictureUpright(TMemoryStream& Stream, bool Trim, TFileResult& Result)
{
    std::string Error;
    const TFailStep Kind = DecodeFailure(Stream);
    return Step(Result, Kind, Undecodable, [&] { return IsJpegFrameReadable(Stream) || NoPicture(Result, Kind); }) &&
           Step(Result, TFailStep::UpdateFailed, UpdateFailed, [&] {
               if (TurnUpright(Stream, Trim, Result.Upright, Error))
                   return true;
               Fail(Result, TFailStep::UpdateFailed, "cannot be turned upright: " + Error);
               return false;
           });
}

// The thumbnail's own decode is the decode test: the picture is decoded once,
// also when smaller settings must be tried to fit the Exif block.
bool NewThumbnail(TMemoryStream& Stream, const TBatchOptions& Options, TFileResult& Result)
{
    TJpegImage Picture;
    const TFailStep Kind = DecodeFailure(Stream);
    return Step(Result, Kind, Undecodable,
                [&] { return DecodePictureForThumbnail(Stream, Options.Size, Picture) || NoPicture(Result, Kind); }) &&
           (Picture.Damage() == TJpegDamage::None || RefuseDamaged(Result, Picture.Damage())) &&
           Step(Result, TFailStep::UpdateFailed, UpdateFailed, [&] {
               if (!UpdateThumbnail(Stream, Picture, Options.Size, Options.Quality, &Result.Used)) {
                   if (!Result.Used.NoRoom)
                       return WalkFailed(Result);
                   Fail(Result, TFailStep::NoRoom, std::string(UpdateFailed) +
                                    "the Exif data leave no room for a thumbnail in one APP1 segment (65533 bytes)");
                   return false;
               }
               Result.Thumbnail = ReadThumbnailInfo(Stream);
               if (Result.Thumbnail.Present)
                   return true;
               Fail(Result, TFailStep::UpdateFailed, std::string(UpdateFailed) + "the result holds no thumbnail");
               return false;
           });
}

} // namespace

TFailStep DecodeFailure(TMemoryStream& Stream)
{
    const auto* Bytes = static_cast<const uint8_t*>(Stream.Memory());
    const bool Soi = Stream.Size() >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xD8;
    return Soi ? TFailStep::Undecodable : TFailStep::NotJpeg;
}

bool LoadInput(const TInputItem& Item, TMemoryStream& Stream, TFileResult& Result, TFileTimes* Times)
{
    Result.Input = Item.FileName;
    std::string Error;
    std::string Cause;
    TFailStep Kind = TFailStep::None;
    if (!Item.Error.empty()) {
        Error = Item.Error;
        Kind = Item.Folder ? TFailStep::Folder : TFailStep::Path;
    } else if (!HasJpegExtension(Item.FileName)) {
        Error = "not a JPEG name (.jpg or .jpeg)";
        Kind = TFailStep::NotJpegName;
    } else if (!LoadFileToStream(Stream, Item.FileName, Result.FileError, Times)) {
        Cause = Detail(Result.FileError);
        Error = "cannot be opened: " + Cause;
        Kind = TFailStep::Open;
    } else if (Stream.Size() == 0) {
        Error = "cannot be decoded: the file is empty";
        Kind = TFailStep::Empty;
    }
    if (Error.empty())
        return true;
    Fail(Result, Kind, Error, Cause);
    return false;
}

TFileResult ProcessFile(const TInputItem& Item, const TBatchOptions& Options, TOutputClaimer& Claimer)
{
    TFileResult Result;
    Result.Input = Item.FileName;
    try {
        TMemoryStream Stream;
        TFileTimes Times;
        if (!LoadInput(Item, Stream, Result, &Times))
            return Result;

        // With --only-stale the audit's decode is the decode test, and a file
        // whose thumbnail shows its picture is left untouched.
        if (Options.OnlyStale) {
            if (!Step(Result, DecodeFailure(Stream), Undecodable, [&] {
                    Result.Audit = AuditPhoto(Stream, Result.OtherPictures);
                    return true;
                }))
                return Result;
            if (Result.Audit->Class == TAuditClass::Ok) {
                Result.Ok = true;
                return Result;
            }
            if (Result.Audit->Class == TAuditClass::Damaged) {
                RefuseDamaged(Result, Result.Audit->Damage);
                return Result;
            }
        }

        // First, so that the new thumbnail shows the turned picture.
        if (Options.Upright && !TurnPictureUpright(Stream, Options.UprightTrim, Result))
            return Result;
        // Needs no pixel either; --strip-all removes the location with the rest.
        if (Options.NoLocation && !Options.StripAll && !RemoveLocationOf(Stream, Result))
            return Result;
        if (Options.Strip) {
            if (!StripExif(Stream, Options.Verify, Options.StripAll, Result))
                return Result;
        } else if (!NewThumbnail(Stream, Options, Result)) {
            return Result;
        }

        Stream.SetPosition(0);
        if (!WriteResult(Stream, Result, Options, Claimer, Options.PreserveDate ? &Times : nullptr))
            return Result;
        Result.Ok = true;
    } catch (const std::exception& E) {
        // Whatever escaped the steps above (memory, mostly) fails this file only.
        Fail(Result, TFailStep::Other, std::string("failed: ") + E.what());
    }
    return Result;
}
