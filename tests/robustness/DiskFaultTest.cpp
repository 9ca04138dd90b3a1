// Saving when the disk will not take the file: a full file system, one
// without a free inode, a read-only file system and a read-only folder, each
// for a new name and for the name of the file itself (an in-place save). The
// save reports the system's reason, the file that was there keeps every byte,
// and no temporary file stays behind.
//
// The file systems are real: tmpfs and bind mounts in a mount namespace of
// this process's own (tests run as root, which permission bits do not stop).

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Robustness.h"
#include "platform/FileIO.h"

namespace fs = std::filesystem;
using robust::Bytes;

namespace {

Bytes Pattern(size_t Size, uint8_t Seed)
{
    Bytes B(Size);
    for (size_t I = 0; I < Size; ++I)
        B[I] = uint8_t(I * 131 + Seed);
    return B;
}

bool Save(const Bytes& Content, const fs::path& Name, std::string& Error)
{
    TMemoryStream S;
    testutil::Fill(S, Content);
    return SaveStreamToFile(S, testutil::Utf8(Name), &Error);
}

const Bytes Original = Pattern(20000, 1);

// The mounts of one case; they go before the scratch folder they live in.
struct TDisk {
    std::unique_ptr<robust::TTmpfs> Tmpfs;
    std::unique_ptr<robust::TReadOnlyBind> Bind;
    std::string Why;

    // A tmpfs at Where that holds photo.jpg.
    bool Mount(const fs::path& Where, const char* Options)
    {
        Tmpfs = std::make_unique<robust::TTmpfs>(Where, Options);
        Why = Tmpfs->Why();
        if (!Tmpfs->Mounted())
            return false;
        testutil::WriteFile(Where / "photo.jpg", Original);
        return testutil::ReadFile(Where / "photo.jpg") == Original;
    }
};

// Makes Folder a place that holds photo.jpg and will not take a save.
struct TFault {
    const char* Name;
    const char* Reason; // what the system says
    std::function<bool(const fs::path& Folder, const fs::path& Scratch, TDisk& Disk)> Prepare;
};

const TFault Faults[] = {
    {"full file system", "No space left on device",
     [](const fs::path& F, const fs::path&, TDisk& D) {
         if (!D.Mount(F, "size=256k,mode=0755"))
             return false;
         robust::FillUp(F);
         return true;
     }},
    {"no free inode", "No space left on device",
     // The root folder and photo.jpg take both.
     [](const fs::path& F, const fs::path&, TDisk& D) { return D.Mount(F, "size=1m,nr_inodes=2,mode=0755"); }},
    {"read-only file system", "Read-only file system",
     [](const fs::path& F, const fs::path&, TDisk& D) {
         if (!D.Mount(F, "size=1m,mode=0755"))
             return false;
         D.Why = "cannot remount read-only";
         return D.Tmpfs->SetReadOnly(true);
     }},
    {"read-only folder", "Read-only file system",
     // An ordinary folder of the disk, bound read-only onto the place of the test.
     [](const fs::path& F, const fs::path& Scratch, TDisk& D) {
         const fs::path Real = Scratch / "real";
         fs::create_directories(Real);
         fs::create_directories(F);
         testutil::WriteFile(Real / "photo.jpg", Original);
         D.Bind = std::make_unique<robust::TReadOnlyBind>(Real, F);
         D.Why = D.Bind->Why();
         return D.Bind->Mounted() && D.Why.empty();
     }},
};

} // namespace

TEST(DiskFaults, SaveFailsCleanlyAndTheOldFileKeepsEveryByte)
{
    REQUIRE_MOUNTS();
    for (const TFault& Fault : Faults) {
        for (const char* Target : {"photo.jpg", "photo(1).jpg"}) {
            SCOPED_TRACE(std::string(Fault.Name) + ", saving to " + Target);
            testutil::TTempDir Scratch;
            TDisk Disk;
            const fs::path Folder = Scratch / "disk";
            ASSERT_TRUE(Fault.Prepare(Folder, Scratch.Path(), Disk)) << Disk.Why;
            const auto Before = robust::Listing(Folder);

            std::string Error;
            EXPECT_FALSE(Save(Pattern(100000, 2), Folder / Target, Error));
            EXPECT_NE(Error.find(Fault.Reason), std::string::npos) << Error;
            EXPECT_EQ(testutil::ReadFile(Folder / "photo.jpg"), Original);
            EXPECT_EQ(robust::Listing(Folder), Before) << "a temporary file was left behind";
        }
    }
}

// The control: with room on the disk, the same in-place save goes through
// and leaves only the new file.
TEST(DiskFaults, InPlaceSaveWithRoomReplacesTheFile)
{
    REQUIRE_MOUNTS();
    testutil::TTempDir Scratch;
    TDisk Disk;
    ASSERT_TRUE(Disk.Mount(Scratch / "disk", "size=1m,mode=0755")) << Disk.Why;
    std::string Error;
    const Bytes Content = Pattern(100000, 2);
    EXPECT_TRUE(Save(Content, Scratch / "disk" / "photo.jpg", Error)) << Error;
    EXPECT_EQ(testutil::ReadFile(Scratch / "disk" / "photo.jpg"), Content);
    EXPECT_EQ(robust::Listing(Scratch / "disk"), std::vector<std::string>{"photo.jpg"});
}
