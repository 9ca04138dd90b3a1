/*
 * Keeps the fields of a directory in one vector of owning pointers and works out the bytes they
 * take when written. An index is a position in that vector, so deleting, replacing or sorting can
 * change which field it names.
 */
#include "exif/IFDList.h"

#include <algorithm>

int CompareFieldTags(const TCustomIFDField& A, const TCustomIFDField& B)
{
    // Both tags widen to int first, so the difference cannot wrap.
    return static_cast<int>(A.Tag) - static_cast<int>(B.Tag);
}

int TIFDList::Add(std::unique_ptr<TCustomIFDField> Field)
{
    if (!Field)
        return -1;
    Items_.push_back(std::move(Field));
    return Count() - 1;
}

TCustomIFDField* TIFDList::GetField(int Index) const
{
    // A negative index becomes a huge size_t, so at() throws for it too.
    return Items_.at(static_cast<size_t>(Index)).get();
}

void TIFDList::Delete(int Index)
{
    // erase() on an iterator outside the vector is undefined, hence the check.
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("TIFDList::Delete: index out of range");
    Items_.erase(Items_.begin() + Index);
}

int TIFDList::AddOrReplace(std::unique_ptr<TCustomIFDField> Field)
{
    if (!Field)
        return -1;
    const uint16_t Tag = Field->Tag;
    // Erasing comes before appending, or the new field would match too. It lands at the end, not
    // in the old place: replacing the first of three fields returns 2.
    std::erase_if(Items_, [Tag](const auto& F) { return F->Tag == Tag; });
    return Add(std::move(Field));
}

void TIFDList::Sort(TFieldCompare Compare)
{
    // Stable, so that a tag that occurred twice keeps its loaded order.
    std::stable_sort(Items_.begin(), Items_.end(),
                     [Compare](const auto& A, const auto& B) { return Compare(*A, *B) < 0; });
}

void TIFDList::Clear()
{
    Items_.clear();
}

uint32_t TIFDList::GetDirectorySize() const
{
    // Three fields give 2 + 36 + 4 = 42 bytes.
    return 2 + 12 * static_cast<uint32_t>(Items_.size()) + 4;
}

uint32_t TIFDList::GetExtraDataSize() const
{
    uint32_t Total = 0;
    for (const auto& F : Items_) {
        // A value of up to 4 bytes fits in its entry: sizes 4 and 10 add 10.
        const uint32_t Size = F->GetDataSize();
        if (Size > 4)
            Total += Size;
    }
    return Total;
}

uint32_t TIFDList::GetTotalSize() const
{
    return GetDirectorySize() + GetExtraDataSize();
}
