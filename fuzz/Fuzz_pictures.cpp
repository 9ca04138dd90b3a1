// The readers of a photo's other pictures on arbitrary bytes: the Photoshop
// resource walk, the MPF index, the maker notes' pictures, through
// ListPhotoPictures and on their own. None throws or reads outside its
// bytes; every picture listed lies where the list says; Photoshop resources
// written back read back the same.

#include <algorithm>
#include <cstring>

#include "FuzzCheck.h"
#include "jpeg/PhotoPictures.h"
#include "segments/MpfIndex.h"
#include "segments/PhotoshopResources.h"

namespace {

using fuzz::Bytes;

void CheckResources(const Bytes& Data)
{
    const auto Resources = ReadImageResources(Data.data(), Data.size());
    if (!Resources)
        return;
    uint64_t End = 0;
    for (const TImageResource& R : *Resources) {
        FUZZ_CHECK(R.At == End && R.At < R.DataAt && R.DataAt + R.DataSize <= Data.size() && R.End <= Data.size());
        End = R.End;
        // Its own data put back change nothing but its padding byte (written
        // as a zero, and added where the last one was missing).
        const Bytes Same(Data.begin() + int64_t(R.DataAt), Data.begin() + int64_t(R.DataAt + R.DataSize));
        Bytes Back = WithResourceData(Data, R, Same);
        FUZZ_CHECK(Back.size() >= Data.size() && Back.size() <= Data.size() + 1);
        Bytes Was(Data.begin(), Data.begin() + int64_t(R.End));
        if (R.DataSize % 2 != 0 && R.DataAt + R.DataSize < R.End) {
            FUZZ_CHECK(Back[R.DataAt + R.DataSize] == 0);
            Back[R.DataAt + R.DataSize] = Was[R.DataAt + R.DataSize];
        }
        FUZZ_CHECK(std::equal(Was.begin(), Was.end(), Back.begin()));
    }
}

void CheckMpf(const Bytes& Data)
{
    const auto Index = ReadMpfIndex(Data.data(), Data.size());
    if (!Index)
        return;
    for (const TMpfEntry& E : Index->Entries)
        FUZZ_CHECK(uint64_t(E.EntryAt) + 16 <= Data.size());
}

void CheckFile(const Bytes& In)
{
    TMemoryStream S;
    fuzz::Fill(S, In.data(), In.size());
    const auto Pictures = ListPhotoPictures(S);
    FUZZ_CHECK(fuzz::Content(S) == In && S.GetPosition() == 0);
    for (const TPhotoPicture& P : Pictures) {
        // The Exif thumbnail is listed as the block holds it; the others only as JPEG files.
        FUZZ_CHECK(P.Kind == TPictureKind::ExifThumbnail || (P.Jpeg.size() >= 4 && P.Jpeg[0] == 0xFF && P.Jpeg[1] == 0xD8));
        if (P.Rebuild == TPictureRebuild::InPlace) {
            FUZZ_CHECK(P.FileAt >= 0 && uint64_t(P.FileAt) + P.Jpeg.size() <= In.size());
            FUZZ_CHECK(std::memcmp(In.data() + P.FileAt, P.Jpeg.data(), P.Jpeg.size()) == 0);
        }
    }

    // The resources written anew read back as they were written.
    const Bytes Data = ExtractPhotoshopResources(S);
    CheckResources(Data);
    if (Data.empty())
        return;
    Bytes Changed = Data;
    Changed.push_back(0x5A);
    TMemoryStream Edited;
    fuzz::Fill(Edited, In.data(), In.size());
    if (ReplacePhotoshopResources(Edited, Changed)) {
        FUZZ_CHECK(Edited.GetPosition() == 0);
        FUZZ_CHECK(ExtractPhotoshopResources(Edited) == Changed);
    } else {
        FUZZ_CHECK(fuzz::Content(Edited) == In);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const Bytes In(Data, Data + Size);
    CheckFile(In);
    // The same bytes as one resource block's data and as one MPF payload.
    CheckResources(In);
    CheckMpf(In);
    return 0;
}
