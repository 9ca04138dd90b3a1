// Loading a photo while its file calls fail one after the other, and while
// the file changes under the reader: the load either delivers the whole file
// or fails and leaves the caller's stream as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FaultControl.h"
#include "common/TestUtil.h"
#include "platform/FileIO.h"

namespace fs = std::filesystem;
using testutil::Bytes;

namespace {

const Bytes Prefix{7, 8, 9};

Bytes Content()
{
    Bytes B(50000);
    for (size_t I = 0; I < B.size(); ++I)
        B[I] = uint8_t(I * 7 + 3);
    return B;
}

struct TLoad {
    bool Ok = false;
    Bytes Stream;
    std::string Error;
};

TLoad Load(const fs::path& Name)
{
    TMemoryStream S;
    S.WriteBuffer(Prefix.data(), int64_t(Prefix.size()));
    TLoad R;
    R.Ok = LoadFileToStream(S, testutil::Utf8(Name), &R.Error);
    R.Stream = testutil::StreamBytes(S);
    return R;
}

// Runs Load with the N-th call on Dir's files failing, for every N the load
// reaches; Check sees each result. Returns how many faults were injected.
template <typename TCheck>
long EveryCall(const fs::path& Dir, const fs::path& Name, faults::TKind Kind, TCheck Check)
{
    const faults::TControl Control = faults::Control();
    long Injected = 0;
    for (long N = 1;; ++N) {
        Control.Arm(Dir.c_str(), N, int(Kind));
        const TLoad R = Load(Name);
        const long Calls = Control.Calls();
        const long Fired = Control.Fired();
        Control.Disarm();
        if (Calls < N) {
            EXPECT_EQ(Fired, 0);
            break;
        }
        Injected += Fired;
        Check(N, R);
        if (N > 10000) {
            ADD_FAILURE() << "the load never ends";
            break;
        }
    }
    return Injected;
}

} // namespace

TEST(LoadFaults, EveryFailingCallFailsTheLoadAndLeavesTheStream)
{
    ASSERT_TRUE(faults::Control().Loaded());
    testutil::TTempDir Dir;
    const fs::path Name = Dir / "photo.jpg";
    const Bytes Original = Content();
    testutil::WriteFile(Name, Original);
    const Bytes Whole = testutil::Concat({Prefix, Original});

    for (const faults::TKind Kind : {faults::TKind::Eio, faults::TKind::Enospc, faults::TKind::ShortEio, faults::TKind::Short}) {
        SCOPED_TRACE(faults::KindName(Kind));
        bool ReadErrorSeen = false;
        const long Injected = EveryCall(Dir.Path(), Name, Kind, [&](long N, const TLoad& R) {
            SCOPED_TRACE("call " + std::to_string(N));
            if (Kind == faults::TKind::Short) {
                // A short count is no error: the rest is read.
                EXPECT_TRUE(R.Ok) << R.Error;
            }
            if (R.Ok) {
                EXPECT_EQ(R.Stream, Whole);
            } else {
                EXPECT_EQ(R.Stream, Prefix);
                EXPECT_FALSE(R.Error.empty());
                ReadErrorSeen = ReadErrorSeen || R.Error.rfind("read error: ", 0) == 0;
            }
        });
        EXPECT_GT(Injected, 0);
        if (Kind != faults::TKind::Short) {
            EXPECT_TRUE(ReadErrorSeen) << "no fault met the read itself";
        }
    }
}

namespace {
fs::path Changing;
void Shrink() { fs::resize_file(Changing, fs::file_size(Changing) / 2); }
void Grow()
{
    std::ofstream Out(Changing, std::ios::binary | std::ios::app);
    Out << "more";
}
} // namespace

// The file shrinks or grows at each step of the load in turn: each load
// delivers the file as it was when it was opened or as it was afterwards, or
// fails with "the file changed while it was read"; never a mix of the two.
TEST(LoadFaults, AFileThatChangesWhileReadFailsTheLoad)
{
    ASSERT_TRUE(faults::Control().Loaded());
    const struct {
        const char* Name;
        void (*Change)();
    } Cases[] = {{"shrinks", Shrink}, {"grows", Grow}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        testutil::TTempDir Dir;
        Changing = Dir / "photo.jpg";
        testutil::WriteFile(Changing, Content());
        faults::Control().SetHook(C.Change);
        bool ChangedSeen = false;
        EveryCall(Dir.Path(), Changing, faults::TKind::Hook, [&](long N, const TLoad& R) {
            SCOPED_TRACE("change before call " + std::to_string(N));
            const Bytes After = testutil::ReadFile(Changing);
            testutil::WriteFile(Changing, Content()); // for the next round
            if (R.Ok) {
                EXPECT_TRUE(R.Stream == testutil::Concat({Prefix, Content()}) || R.Stream == testutil::Concat({Prefix, After}));
            } else {
                EXPECT_EQ(R.Error, "the file changed while it was read");
                EXPECT_EQ(R.Stream, Prefix);
                ChangedSeen = true;
            }
        });
        faults::Control().SetHook(nullptr);
        EXPECT_TRUE(ChangedSeen);
    }
}
