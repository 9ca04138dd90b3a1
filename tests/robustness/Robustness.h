#pragma once
// Helpers of the robustness tests: damaged variants of a photo, and file
// systems that are full or read-only, mounted in a mount namespace of the
// test process's own so that nothing outside it sees them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TestUtil.h"

namespace robust {

using testutil::Bytes;

// Where the marker walk reaches the SOS marker (its FF), or 0 when it does not.
size_t SosOffset(const Bytes& File);

// The first APP1 payload before SOS whose identifier is "Exif": its offset and size.
struct TRange {
    size_t Offset = 0;
    size_t Size = 0;
};
TRange ExifPayload(const Bytes& File);

// One damaged variant of a photo and what was done to it.
struct TVariant {
    std::string Name;
    Bytes Data;
};

// The photo cut at ten points: five inside the marker segments before SOS
// (where a cut breaks the structure) and five spread over the whole file.
std::vector<TVariant> Truncations(const Bytes& File);

// The photo with bytes of its Exif block flipped: a few seeds, each flipping
// a handful of bytes at positions drawn over the block. None without Exif.
std::vector<TVariant> ExifFlips(const Bytes& File);

// A mount namespace of this process's own, made once; false (with Why) when
// the system does not allow it.
bool PrivateMounts(std::string& Why);

// A tmpfs mounted at a fresh folder of the test's temporary folder, with the
// mount options given (size=64k, nr_inodes=3, ...). Unmounted on destruction.
class TTmpfs {
public:
    TTmpfs(const std::filesystem::path& Where, const std::string& Options);
    ~TTmpfs();
    TTmpfs(const TTmpfs&) = delete;
    TTmpfs& operator=(const TTmpfs&) = delete;
    bool Mounted() const { return Mounted_; }
    const std::string& Why() const { return Why_; }
    const std::filesystem::path& Path() const { return Path_; }
    // Remounts read-only (or back to read-write).
    bool SetReadOnly(bool ReadOnly);

private:
    std::filesystem::path Path_;
    std::string Options_;
    bool Mounted_ = false;
    std::string Why_;
};

// Folder Source bound read-only onto Where (a folder that exists). Unmounted
// on destruction.
class TReadOnlyBind {
public:
    TReadOnlyBind(const std::filesystem::path& Source, const std::filesystem::path& Where);
    ~TReadOnlyBind();
    TReadOnlyBind(const TReadOnlyBind&) = delete;
    TReadOnlyBind& operator=(const TReadOnlyBind&) = delete;
    bool Mounted() const { return Mounted_; }
    const std::string& Why() const { return Why_; }

private:
    std::filesystem::path Where_;
    bool Mounted_ = false;
    std::string Why_;
};

// Fills the file system that holds Folder to the last byte with a file named
// "filler"; the free space left afterwards is 0.
void FillUp(const std::filesystem::path& Folder);

// The names in Folder, sorted.
std::vector<std::string> Listing(const std::filesystem::path& Folder);

} // namespace robust

// Mounting needs a private mount namespace; as root it is normally there.
// Outside CI a machine without it skips; under CI the test fails, since the
// check would otherwise go missing unnoticed.
#define REQUIRE_MOUNTS()                                                                 \
    do {                                                                                 \
        std::string MountWhy;                                                                \
        if (!robust::PrivateMounts(MountWhy)) {                                              \
            if (std::getenv("CI"))                                                       \
                FAIL() << "cannot mount file systems for this test: " << MountWhy;          \
            GTEST_SKIP() << "cannot mount file systems for this test: " << MountWhy;        \
        }                                                                                \
    } while (0)
