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
    const markerwalk::TWalk walk = markerwalk::Walk(File);
    return walk.ReachedSos() ? walk.Sos()->FirstFF : 0;
}

TRange ExifPayload(const Bytes& File)
{
    for (const markerwalk::TMarker& s : markerwalk::Walk(File).Markers) {
        const size_t size = s.End - s.Begin;
        if (s.Code == 0xE1 && size >= 6 && std::memcmp(File.data() + s.Begin, "Exif\0\0", 6) == 0)
            return {s.Begin, size};
    }
    return {};
}

std::vector<TVariant> Truncations(const Bytes& File)
{
    std::vector<size_t> cuts;
    const size_t sos = SosOffset(File);
    const size_t header = sos > 0 ? sos + 2 : std::min<size_t>(File.size(), 1024);
    for (size_t k = 1; k <= 5; ++k)
        cuts.push_back(header * k / 6);
    for (size_t k = 1; k <= 5; ++k)
        cuts.push_back(File.size() * k / 6);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<TVariant> out;
    for (size_t cut : cuts)
        out.push_back({"cut at " + std::to_string(cut), Bytes(File.begin(), File.begin() + std::ptrdiff_t(cut))});
    return out;
}

std::vector<TVariant> ExifFlips(const Bytes& File)
{
    std::vector<TVariant> out;
    const TRange exif = ExifPayload(File);
    if (exif.Size <= 6)
        return out;
    // Past the identifier, so that the block is still taken for Exif; the
    // first ones land in the header and the 0th IFD, where pointers live.
    const size_t from = exif.Offset + 6;
    const size_t size = exif.Size - 6;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        const size_t span = seed <= 3 ? std::min<size_t>(size, 256) : size;
        Bytes data = File;
        std::string where;
        for (int i = 0; i < 8; ++i) {
            const size_t at = from + random() % span;
            data[at] ^= uint8_t(1u << (random() % 8)) | (seed % 2 ? 0x80 : 0x00);
            where += (where.empty() ? "" : ",") + std::to_string(at);
        }
        out.push_back({"flipped at " + where, std::move(data)});
    }
    return out;
}

// File systems of the test's own need Linux; the damaged variants above are
// used on Windows too.
#ifndef _WIN32
bool PrivateMounts(std::string& Why)
{
    static int state = 0; // 0 not tried, 1 ready, -1 impossible
    static std::string reason;
    if (state == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            reason = std::string("unshare: ") + std::strerror(errno);
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            reason = std::string("making mounts private: ") + std::strerror(errno);
        state = reason.empty() ? 1 : -1;
    }
    Why = reason;
    return state == 1;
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
    if (Mounted_)
        ::umount2(Path_.c_str(), MNT_DETACH);
}

bool TTmpfs::SetReadOnly(bool ReadOnly)
{
    const unsigned long flags = MS_REMOUNT | (ReadOnly ? MS_RDONLY : 0);
    return ::mount("minipic-test", Path_.c_str(), "tmpfs", flags, Options_.c_str()) == 0;
}

TReadOnlyBind::TReadOnlyBind(const std::filesystem::path& Source, const std::filesystem::path& Where) : Where_(Where)
{
    if (!PrivateMounts(Why_))
        return;
    if (::mount(Source.c_str(), Where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        Why_ = std::string("bind mount: ") + std::strerror(errno);
        return;
    }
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
    std::ofstream out(Folder / "filler", std::ios::binary);
    const std::vector<char> block(4096, 'x');
    // tmpfs takes whole pages; a last short write finds the final bytes.
    while (out.write(block.data(), std::streamsize(block.size())))
        out.flush();
    out.clear();
    for (int i = 0; i < 4096 && out.put('x'); ++i)
        out.flush();
}
#endif

std::vector<std::string> Listing(const std::filesystem::path& Folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace robust
