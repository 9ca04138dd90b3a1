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
    Bytes b(50000);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i * 7 + 3);
    return b;
}

struct TLoad {
    bool Ok = false;
    Bytes Stream;
    std::string Error;
};

TLoad Load(const fs::path& Name)
{
    TMemoryStream s;
    s.WriteBuffer(Prefix.data(), int64_t(Prefix.size()));
    TLoad r;
    r.Ok = LoadFileToStream(s, testutil::Utf8(Name), &r.Error);
    r.Stream = testutil::StreamBytes(s);
    return r;
}

// Runs Load with the N-th call on Dir's files failing, for every N the load
// reaches; Check sees each result. Returns how many faults were injected.
template <typename TCheck>
long EveryCall(const fs::path& Dir, const fs::path& Name, faults::TKind Kind, TCheck Check)
{
    const faults::TControl control = faults::Control();
    long injected = 0;
    for (long n = 1;; ++n) {
        control.Arm(Dir.c_str(), n, int(Kind));
        const TLoad r = Load(Name);
        const long calls = control.Calls();
        const long fired = control.Fired();
        control.Disarm();
        if (calls < n) {
            EXPECT_EQ(fired, 0);
            break;
        }
        injected += fired;
        Check(n, r);
        if (n > 10000) {
            ADD_FAILURE() << "the load never ends";
            break;
        }
    }
    return injected;
}

} // namespace

TEST(LoadFaults, EveryFailingCallFailsTheLoadAndLeavesTheStream)
{
    ASSERT_TRUE(faults::Control().Loaded());
    testutil::TTempDir dir;
    const fs::path name = dir / "photo.jpg";
    const Bytes content = Content();
    testutil::WriteFile(name, content);
    const Bytes whole = testutil::Concat({Prefix, content});

    for (const faults::TKind kind : {faults::TKind::Eio, faults::TKind::Enospc, faults::TKind::ShortEio, faults::TKind::Short}) {
        SCOPED_TRACE(faults::KindName(kind));
        bool readErrorSeen = false;
        const long injected = EveryCall(dir.Path(), name, kind, [&](long N, const TLoad& R) {
            SCOPED_TRACE("call " + std::to_string(N));
            if (kind == faults::TKind::Short) {
                // A short count is no error: the rest is read.
                EXPECT_TRUE(R.Ok) << R.Error;
            }
            if (R.Ok) {
                EXPECT_EQ(R.Stream, whole);
            } else {
                EXPECT_EQ(R.Stream, Prefix);
                EXPECT_FALSE(R.Error.empty());
                readErrorSeen = readErrorSeen || R.Error.rfind("read error: ", 0) == 0;
            }
        });
        EXPECT_GT(injected, 0);
        if (kind != faults::TKind::Short) {
            EXPECT_TRUE(readErrorSeen) << "no fault met the read itself";
        }
    }
}

namespace {
fs::path Changing;
void Shrink() { fs::resize_file(Changing, fs::file_size(Changing) / 2); }
void Grow()
{
    std::ofstream out(Changing, std::ios::binary | std::ios::app);
    out << "more";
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
    } cases[] = {{"shrinks", Shrink}, {"grows", Grow}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testutil::TTempDir dir;
        Changing = dir / "photo.jpg";
        testutil::WriteFile(Changing, Content());
        faults::Control().SetHook(c.Change);
        bool changedSeen = false;
        EveryCall(dir.Path(), Changing, faults::TKind::Hook, [&](long N, const TLoad& R) {
            SCOPED_TRACE("change before call " + std::to_string(N));
            const Bytes after = testutil::ReadFile(Changing);
            testutil::WriteFile(Changing, Content()); // for the next round
            if (R.Ok) {
                EXPECT_TRUE(R.Stream == testutil::Concat({Prefix, Content()}) || R.Stream == testutil::Concat({Prefix, after}));
            } else {
                EXPECT_EQ(R.Error, "the file changed while it was read");
                EXPECT_EQ(R.Stream, Prefix);
                changedSeen = true;
            }
        });
        faults::Control().SetHook(nullptr);
        EXPECT_TRUE(changedSeen);
    }
}
