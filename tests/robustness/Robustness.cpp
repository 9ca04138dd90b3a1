/*
 * Damages photos in repeatable ways and sets up file systems on which writing fails. Truncations
 * and ExifFlips take their positions from the marker walk, through SosOffset and ExifPayload, and
 * work on copies of the photo. TTmpfs and TReadOnlyBind first ask PrivateMounts for a namespace,
 * report a failed mount through Why() instead of throwing, and unmount in their destructors.
 * FillUp writes until no space is left, so its folder should lie on a size-limited mount such as a
 * TTmpfs.
 */
#include "Robustness.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "common/MarkerWalk.h"

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace robust {

// The walk stops quietly where the structure breaks; SOS counts from its
// first FF, fill bytes included.
size_t SosOffset(const Bytes& File)
{
    const markerwalk::TWalk Walk = markerwalk::Walk(File);
    // 0 cannot be a real position, since SOI takes the first two bytes.
    return Walk.ReachedSos() ? Walk.Sos()->FirstFF : 0;
}

TRange ExifPayload(const Bytes& File)
{
    for (const markerwalk::TMarker& S : markerwalk::Walk(File).Markers) {
        const size_t Size = S.End - S.Begin;
        // The size is tested first so that memcmp stays inside the payload; a segment running past
        // the end has an empty one.
        if (S.Code == 0xE1 && Size >= 6 && std::memcmp(File.data() + S.Begin, "Exif\0\0", 6) == 0)
            return {S.Begin, Size};
    }
    return {};
}

std::vector<TVariant> Truncations(const Bytes& File)
{
    std::vector<size_t> Cuts;
    const size_t Sos = SosOffset(File);
    // Counts up to and including FF DA: with SOS at 600 this is 602, and the cuts fall at 100,
    // 200, 301, 401 and 501.
    const size_t Header = Sos > 0 ? Sos + 2 : std::min<size_t>(File.size(), 1024);
    for (size_t K = 1; K <= 5; ++K)
        Cuts.push_back(Header * K / 6);
    for (size_t K = 1; K <= 5; ++K)
        Cuts.push_back(File.size() * K / 6);
    std::sort(Cuts.begin(), Cuts.end());
    // The two series can coincide, so fewer than ten variants may come out: a file of at most 1024
    // bytes without SOS gives five at most.
    Cuts.erase(std::unique(Cuts.begin(), Cuts.end()), Cuts.end());
    std::vector<TVariant> Out;
    for (size_t Cut : Cuts)
        Out.push_back({"cut at " + std::to_string(Cut), Bytes(File.begin(), File.begin() + std::ptrdiff_t(Cut))});
    return Out;
}

std::vector<TVariant> ExifFlips(const Bytes& File)
{
    std::vector<TVariant> Out;
    const TRange Exif = ExifPayload(File);
    // Also keeps Span below from being 0, which would make the modulo undefined.
    if (Exif.Size <= 6)
        return Out;
    // Past the identifier, so that the block is still taken for Exif; the
    // first ones land in the header and the 0th IFD, where pointers live.
    const size_t From = Exif.Offset + 6;
    const size_t Size = Exif.Size - 6;
    for (unsigned Seed = 1; Seed <= 6; ++Seed) {
        // The generator is used without a distribution, so a seed gives the same positions on each
        // platform.
        std::mt19937 Random(Seed);
        const size_t Span = Seed <= 3 ? std::min<size_t>(Size, 256) : Size;
        Bytes Data = File;
        std::string Where;
        for (int I = 0; I < 8; ++I) {
            const size_t At = From + Random() % Span;
            // The mask is one random bit, joined by the top bit for odd seeds: bit 2 gives 0x84
            // with seed 1 and 0x04 with seed 2.
            Data[At] ^= uint8_t(1u << (Random() % 8)) | (Seed % 2 ? 0x80 : 0x00);
            Where += (Where.empty() ? "" : ",") + std::to_string(At);
        }
        Out.push_back({"flipped at " + Where, std::move(Data)});
    }
    return Out;
}

// File systems of the test's own need Linux; the damaged variants above are
// used on Windows too.
#ifndef _WIN32
bool PrivateMounts(std::string& Why)
{
    static int State = 0; // 0 not tried, 1 ready, -1 impossible
    static std::string Reason;
    // Tried once per process; later calls return the stored result and reason.
    if (State == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            Reason = std::string("unshare: ") + std::strerror(errno);
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            Reason = std::string("making mounts private: ") + std::strerror(errno);
        State = Reason.empty() ? 1 : -1;
    }
    Why = Reason;
    return State == 1;
}

TTmpfs::TTmpfs(const std::filesystem::path& Where, const std::string& Options) : Path_(Where), Options_(Options)
{
    std::filesystem::create_directories(Path_);
    if (!PrivateMounts(Why_))
        return;
    if (::mount("minipic-test", Path_.c_str(), "tmpfs", 0, Options_.c_str()) != 0) {
        Why_ = std::string("mount tmpfs: ") + std::strerror(errno);
        return;
    }
    Mounted_ = true;
}

TTmpfs::~TTmpfs()
{
    // A lazy unmount succeeds even while a file inside is still open.
    if (Mounted_)
        ::umount2(Path_.c_str(), MNT_DETACH);
}

bool TTmpfs::SetReadOnly(bool ReadOnly)
{
    // Leaving out MS_RDONLY is what makes the file system writable again.
    const unsigned long Flags = MS_REMOUNT | (ReadOnly ? MS_RDONLY : 0);
    return ::mount("minipic-test", Path_.c_str(), "tmpfs", Flags, Options_.c_str()) == 0;
}

TReadOnlyBind::TReadOnlyBind(const std::filesystem::path& Source, const std::filesystem::path& Where) : Where_(Where)
{
    if (!PrivateMounts(Why_))
        return;
    if (::mount(Source.c_str(), Where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        Why_ = std::string("bind mount: ") + std::strerror(errno);
        return;
    }
    // Set before the remount, so that the destructor detaches the bind even if making it read-only
    // fails. Linux ignores MS_RDONLY on the first bind call, hence the second step.
    Mounted_ = true;
    if (::mount(nullptr, Where.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        Why_ = std::string("read-only bind mount: ") + std::strerror(errno);
}

TReadOnlyBind::~TReadOnlyBind()
{
    if (Mounted_)
        ::umount2(Where_.c_str(), MNT_DETACH);
}

void FillUp(const std::filesystem::path& Folder)
{
    std::ofstream Out(Folder / "filler", std::ios::binary);
    const std::vector<char> Block(4096, 'x');
    // tmpfs takes whole pages; a last short write finds the final bytes.
    while (Out.write(Block.data(), std::streamsize(Block.size())))
        Out.flush();
    // The failed block write left the stream in an error state, in which put would do nothing.
    Out.clear();
    for (int I = 0; I < 4096 && Out.put('x'); ++I)
        Out.flush();
}
#endif

std::vector<std::string> Listing(const std::filesystem::path& Folder)
{
    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(Folder))
        Names.push_back(E.path().filename().string());
    // The iteration order is unspecified; sorting makes two listings comparable.
    std::sort(Names.begin(), Names.end());
    return Names;
}

} // namespace robust
