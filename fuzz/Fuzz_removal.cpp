// The removals on arbitrary JPEG bytes: the Exif removal, the removal of
// every personal block, the removal of the location (with the Photoshop and
// IPTC parser under it) and the lossless turn. Each either succeeds with what
// it promises or fails and leaves the bytes as they were.

#include <algorithm>
#include <string>

#include "FuzzCheck.h"
#include "exif/ExifData.h"
#include "jpeg/Removal.h"
#include "jpeg/ThumbnailAudit.h"
#include "jpeg/Upright.h"
#include "segments/PhotoshopResources.h"

namespace {

using fuzz::Bytes;

Bytes BytesOf(TMemoryStream& S)
{
    return Bytes(S.Memory(), S.Memory() + S.Size());
}

bool Allowed(const std::string& Kind, TRemoval Removal, bool KeptValues)
{
    if (Kind == "Exif")
        return KeptValues;
    if (Removal == TRemoval::All)
        return Kind == "ICC profile" || Kind == "Adobe";
    // The Exif removal takes every APP0 and APP1 segment.
    return Kind != "JFIF" && Kind != "XMP" && Kind != "extended XMP";
}

void CheckRemoval(const Bytes& In, TRemoval Removal)
{
    TMemoryStream S;
    fuzz::Fill(S, In.data(), In.size());
    TRemovalReport Report;
    bool Done = false;
    try {
        Done = RemoveMetadata(S, Removal, &Report);
    } catch (const EReadError&) {
    }
    if (!Done) {
        FUZZ_CHECK(BytesOf(S) == In);
        return;
    }
    for (const TBlockBytes& B : ListMetadataBlocks(S))
        FUZZ_CHECK(Allowed(B.Kind, Removal, !Report.KeptValues.empty()));
}

void CheckLocation(const Bytes& In)
{
    TMemoryStream S;
    fuzz::Fill(S, In.data(), In.size());
    std::string Error;
    bool Done = false;
    try {
        Done = RemoveLocation(S, Error);
    } catch (const EReadError&) {
    }
    if (!Done) {
        FUZZ_CHECK(BytesOf(S) == In);
        return;
    }
    // Once removed, nothing is left to remove.
    const Bytes Once = BytesOf(S);
    TRemovalReport Again;
    FUZZ_CHECK(RemoveLocation(S, Error, &Again));
    FUZZ_CHECK(Again.Removed.empty());
    FUZZ_CHECK(BytesOf(S) == Once);
}

void CheckUpright(const Bytes& In)
{
    TMemoryStream S;
    fuzz::Fill(S, In.data(), In.size());
    TUprightOutcome Outcome;
    std::string Error;
    bool Done = false;
    try {
        Done = TurnUpright(S, true, Outcome, Error);
    } catch (const EReadError&) {
    }
    if (!Done || !Outcome.Turned) {
        FUZZ_CHECK(BytesOf(S) == In);
        return;
    }
    TExifData Exif;
    S.SetPosition(0);
    FUZZ_CHECK(Exif.LoadFromStream(S));
    FUZZ_CHECK(ShownOrientation(Exif) == 1);
}

// The payload parser alone: what it changes parses again and has nothing
// more to remove.
void CheckIptc(const Bytes& In)
{
    if (!IsPhotoshopPayload(In.data(), In.size()))
        return;
    const auto Place = [](uint8_t Record, uint8_t Dataset) { return Record == 2 && Dataset >= 90 && Dataset <= 101; };
    std::vector<uint8_t> Payload = In;
    const TIptcEdit First = RemoveIptcDatasets(Payload, Place);
    if (First != TIptcEdit::Changed) {
        FUZZ_CHECK(Payload == In);
        return;
    }
    FUZZ_CHECK(Payload.size() < In.size());
    FUZZ_CHECK(RemoveIptcDatasets(Payload, Place) == TIptcEdit::Unchanged);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const Bytes In(Data, Data + Size);
    CheckIptc(In);
    CheckRemoval(In, TRemoval::Exif);
    CheckRemoval(In, TRemoval::All);
    CheckLocation(In);
    CheckUpright(In);
    return 0;
}
