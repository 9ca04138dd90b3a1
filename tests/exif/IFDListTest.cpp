// The IFD list: replacing by tag, sorting by tag, and the sizes the writer
// lays the block out from.

#include <gtest/gtest.h>

#include "exif/ExifBlock.h"

using exiftest::Ascii;
using exiftest::Long;
using exiftest::Tags;

// Builds small field lists in memory and checks positions, order and byte counts, with no file
// involved. Each test fills its own TIFDList, so no state passes between them. Adding keeps
// duplicates, replacing removes them, and both report the new field's index, or -1 for a null
// field. The sorting tests rest on the tag comparison that the last test checks by itself.
TEST(IFDList, AddOrReplace)
{
    struct TCase {
        const char* Name;
        std::vector<std::pair<uint16_t, uint16_t>> Before; // tag, type
        bool GiveField;
        // Index in the final list, after removals: in the third case two of three fields go, so
        // the new one lands at 1.
        int Result;
        std::vector<uint16_t> After;
    };
    // The new field is a LONG with tag 0x0100.
    const TCase Cases[] = {
        {"no field: -1, list unchanged", {{0x0100, ftLONG}, {0x0200, ftLONG}}, false, -1, {0x0100, 0x0200}},
        {"new tag is appended at the old count", {{0x0300, ftLONG}, {0x0200, ftLONG}}, true, 2, {0x0300, 0x0200, 0x0100}},
        {"two old fields with that tag both go", {{0x0100, ftLONG}, {0x0200, ftLONG}, {0x0100, ftLONG}}, true, 1,
         {0x0200, 0x0100}},
        {"a field of another type is replaced too", {{0x0100, ftASCII}, {0x0200, ftLONG}}, true, 1, {0x0200, 0x0100}},
        {"empty list", {}, true, 0, {0x0100}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TIFDList List;
        for (const auto& [Tag, Type] : C.Before)
            List.Add(Type == ftASCII ? Ascii(Tag, std::string("a\0", 2)) : Long(Tag, 1));
        const int Result = List.AddOrReplace(C.GiveField ? Long(0x0100, 77) : nullptr);
        EXPECT_EQ(Result, C.Result);
        EXPECT_EQ(Tags(List), C.After);
        // Without a field Result is -1, which is no index to read from.
        if (C.GiveField) {
            EXPECT_EQ(List.GetField(Result)->GetFieldType(), ftLONG);
            EXPECT_EQ(exiftest::Render(*List.GetField(Result)), "77");
        }
    }
}

TEST(IFDList, AddAppendsWithoutLookingAtTheTag)
{
    TIFDList List;
    EXPECT_EQ(List.Add(Long(5, 1)), 0);
    EXPECT_EQ(List.Add(Long(5, 2)), 1);
    EXPECT_EQ(List.Add(nullptr), -1);
    EXPECT_EQ(List.Count(), 2);
    // Both fields have tag 5, so only the value shows which one went: the second moves down to
    // index 0.
    List.Delete(0);
    EXPECT_EQ(exiftest::Render(*List.GetField(0)), "2");
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
}

TEST(IFDList, Sizes)
{
    TIFDList Empty;
    // A 2-byte entry count plus the 4-byte link to the next IFD.
    EXPECT_EQ(Empty.GetDirectorySize(), 6u);
    EXPECT_EQ(Empty.GetExtraDataSize(), 0u);
    EXPECT_EQ(Empty.GetTotalSize(), 6u);

    // An ASCII value of 5 bytes, a SHORT x3 (6 bytes) and a LONG x1 that
    // stands in its entry; nothing is rounded up.
    TIFDList List;
    List.Add(Ascii(0x010F, std::string("abcd\0", 5)));
    const uint16_t Shorts[3] = {1, 2, 3};
    List.Add(std::make_unique<TIFDField_SHORT>(0x0102, Shorts, 3, false));
    List.Add(Long(0x0100, 640));
    // 2 + 3 * 12 + 4 = 42; the extra data is 5 + 6 = 11, since the LONG adds nothing.
    EXPECT_EQ(List.GetDirectorySize(), 42u);
    EXPECT_EQ(List.GetExtraDataSize(), 11u);
    EXPECT_EQ(List.GetTotalSize(), 53u);
}

TEST(IFDList, SortsByUnsignedTag)
{
    TIFDList List;
    // Tags from 0x8000 up would be negative as signed 16-bit numbers and sort to the front.
    List.Add(Long(0x8825, 1));
    List.Add(Long(0x8769, 2));
    List.Add(Long(0x0132, 3));
    List.Add(Long(0x010F, 5));
    List.Sort();
    EXPECT_EQ(Tags(List), (std::vector<uint16_t>{0x010F, 0x0132, 0x8769, 0x8825}));
}

TEST(IFDList, EqualTagsKeepTheirOrderWhenSorted)
{
    // Enough fields that an unstable sort would mix them up.
    TIFDList List;
    const uint16_t Tags[3] = {0x8769, 0x0100, 0x0132};
    for (uint32_t I = 0; I < 300; ++I)
        List.Add(Long(Tags[I % 3], I));
    List.Sort();
    uint32_t Last[3] = {};
    for (int I = 0; I < List.Count(); ++I) {
        const auto* F = static_cast<const TIFDField_LONG*>(List.GetField(I));
        // Rank of the tag in sorted order, not its place in Tags; each group fills 100 consecutive
        // positions.
        const int Group = F->Tag == 0x0100 ? 0 : F->Tag == 0x0132 ? 1 : 2;
        EXPECT_EQ(Group, I / 100) << "at " << I;
        // A group's first field has no predecessor. At I = 200 the value is 0, which would fail
        // against the initial 0.
        if (I % 100 != 0) {
            EXPECT_GT(F->Values[0], Last[Group]) << "at " << I;
        }
        Last[Group] = F->Values[0];
    }
}

TEST(IFDList, CompareFieldTagsIsTheUnsignedDifference)
{
    const auto A = Long(0x8769, 0), B = Long(0x0100, 0);
    // The difference, 34409, doesn't fit a signed 16-bit result.
    EXPECT_EQ(CompareFieldTags(*A, *B), 0x8769 - 0x0100);
    EXPECT_EQ(CompareFieldTags(*B, *A), 0x0100 - 0x8769);
    EXPECT_EQ(CompareFieldTags(*A, *A), 0);
    const auto High = Long(0xFFFF, 0);
    EXPECT_GT(CompareFieldTags(*High, *A), 0);
}
