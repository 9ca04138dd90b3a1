#pragma once
// The fields of one image file directory, in order, owned by the list.

#include <cstdint>
#include <memory>
#include <vector>

#include "exif/IFDField.h"

// Negative when A sorts first: the tags compared as unsigned 16-bit numbers.
int CompareFieldTags(const TCustomIFDField& A, const TCustomIFDField& B);

using TFieldCompare = int (*)(const TCustomIFDField& A, const TCustomIFDField& B);

class TIFDList {
public:
    TIFDList() = default;
    TIFDList(TIFDList&&) = default;
    TIFDList& operator=(TIFDList&&) = default;

    int Count() const { return static_cast<int>(Items_.size()); }

    // Appends without looking at the tag; the index of the new field, or -1
    // when no field is given.
    int Add(std::unique_ptr<TCustomIFDField> Field);
    // Index from 0 to Count() - 1.
    TCustomIFDField* GetField(int Index) const;
    // Frees the field at Index.
    void Delete(int Index);
    // Frees every field with the same tag (whatever its type), then appends.
    // The new index, or -1 (list unchanged) when no field is given.
    int AddOrReplace(std::unique_ptr<TCustomIFDField> Field);
    // Ascending by Compare; fields that compare equal keep their order.
    void Sort(TFieldCompare Compare = CompareFieldTags);
    void Clear();

    // Entry count, entries and next-IFD link.
    uint32_t GetDirectorySize() const;
    // The values that stand outside their entries.
    uint32_t GetExtraDataSize() const;
    uint32_t GetTotalSize() const;

private:
    std::vector<std::unique_ptr<TCustomIFDField>> Items_;
};
