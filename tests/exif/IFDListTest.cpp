// The IFD list: replacing by tag, sorting by tag, and the sizes the writer
// lays the block out from.

#include <gtest/gtest.h>

#include "exif/ExifBlock.h"

using exiftest::Ascii;
using exiftest::Long;
using exiftest::Tags;

TEST(IFDList, AddOrReplace)
{
    struct TCase {
        const char* Name;
        std::vector<std::pair<uint16_t, uint16_t>> Before; // tag, type
        bool GiveField;
        int Result;
        std::vector<uint16_t> After;
    };
    // The new field is a LONG with tag 0x0100.
    const TCase cases[] = {
        {"no field: -1, list unchanged", {{0x0100, ftLONG}, {0x0200, ftLONG}}, false, -1, {0x0100, 0x0200}},
        {"new tag is appended at the old count", {{0x0300, ftLONG}, {0x0200, ftLONG}}, true, 2, {0x0300, 0x0200, 0x0100}},
        {"two old fields with that tag both go", {{0x0100, ftLONG}, {0x0200, ftLONG}, {0x0100, ftLONG}}, true, 1,
         {0x0200, 0x0100}},
        {"a field of another type is replaced too", {{0x0100, ftASCII}, {0x0200, ftLONG}}, true, 1, {0x0200, 0x0100}},
        {"empty list", {}, true, 0, {0x0100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TIFDList list;
        for (const auto& [tag, type] : c.Before)
            list.Add(type == ftASCII ? Ascii(tag, std::string("a\0", 2)) : Long(tag, 1));
        const int result = list.AddOrReplace(c.GiveField ? Long(0x0100, 77) : nullptr);
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(Tags(list), c.After);
        if (c.GiveField) {
            EXPECT_EQ(list.GetField(result)->GetFieldType(), ftLONG);
            EXPECT_EQ(exiftest::Render(*list.GetField(result)), "77");
        }
    }
}

TEST(IFDList, AddAppendsWithoutLookingAtTheTag)
{
    TIFDList list;
    EXPECT_EQ(list.Add(Long(5, 1)), 0);
    EXPECT_EQ(list.Add(Long(5, 2)), 1);
    EXPECT_EQ(list.Add(nullptr), -1);
    EXPECT_EQ(list.Count(), 2);
    list.Delete(0);
    EXPECT_EQ(exiftest::Render(*list.GetField(0)), "2");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(IFDList, Sizes)
{
    TIFDList empty;
    EXPECT_EQ(empty.GetDirectorySize(), 6u);
    EXPECT_EQ(empty.GetExtraDataSize(), 0u);
    EXPECT_EQ(empty.GetTotalSize(), 6u);

    // An ASCII value of 5 bytes, a SHORT x3 (6 bytes) and a LONG x1 that
    // stands in its entry; nothing is rounded up.
    TIFDList list;
    list.Add(Ascii(0x010F, std::string("abcd\0", 5)));
    const uint16_t shorts[3] = {1, 2, 3};
    list.Add(std::make_unique<TIFDField_SHORT>(0x0102, shorts, 3, false));
    list.Add(Long(0x0100, 640));
    EXPECT_EQ(list.GetDirectorySize(), 42u);
    EXPECT_EQ(list.GetExtraDataSize(), 11u);
    EXPECT_EQ(list.GetTotalSize(), 53u);
}

TEST(IFDList, SortsByUnsignedTag)
{
    TIFDList list;
    list.Add(Long(0x8825, 1));
    list.Add(Long(0x8769, 2));
    list.Add(Long(0x0132, 3));
    list.Add(Long(0x010F, 5));
    list.Sort();
    EXPECT_EQ(Tags(list), (std::vector<uint16_t>{0x010F, 0x0132, 0x8769, 0x8825}));
}

TEST(IFDList, EqualTagsKeepTheirOrderWhenSorted)
{
    // Enough fields that an unstable sort would mix them up.
    TIFDList list;
    const uint16_t tags[3] = {0x8769, 0x0100, 0x0132};
    for (uint32_t i = 0; i < 300; ++i)
        list.Add(Long(tags[i % 3], i));
    list.Sort();
    uint32_t last[3] = {};
    for (int i = 0; i < list.Count(); ++i) {
        const auto* f = static_cast<const TIFDField_LONG*>(list.GetField(i));
        const int group = f->Tag == 0x0100 ? 0 : f->Tag == 0x0132 ? 1 : 2;
        EXPECT_EQ(group, i / 100) << "at " << i;
        if (i % 100 != 0) {
            EXPECT_GT(f->Values[0], last[group]) << "at " << i;
        }
        last[group] = f->Values[0];
    }
}

TEST(IFDList, CompareFieldTagsIsTheUnsignedDifference)
{
    const auto a = Long(0x8769, 0), b = Long(0x0100, 0);
    EXPECT_EQ(CompareFieldTags(*a, *b), 0x8769 - 0x0100);
    EXPECT_EQ(CompareFieldTags(*b, *a), 0x0100 - 0x8769);
    EXPECT_EQ(CompareFieldTags(*a, *a), 0);
    const auto high = Long(0xFFFF, 0);
    EXPECT_GT(CompareFieldTags(*high, *a), 0);
}
