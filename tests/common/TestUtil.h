#pragma once
// Helpers shared by the core tests: byte fixtures, corpus discovery, temporary folders.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Stream.h"

namespace testutil {

using Bytes = std::vector<uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> Parts)
{
    Bytes out;
    for (const auto& p : Parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One marker segment: FF code, big-endian length, payload.
inline Bytes Segment(uint8_t Code, const Bytes& Payload)
{
    const size_t length = Payload.size() + 2;
    Bytes out{0xFF, Code, uint8_t(length >> 8), uint8_t(length & 0xFF)};
    out.insert(out.end(), Payload.begin(), Payload.end());
    return out;
}

// Jpeg with a Huffman table that libjpeg refuses ("Bogus Huffman table
// definition": 16 x 255 codes) put in front of its last end-of-image marker:
// the header up to the scan is sound, only a whole decode meets the fault.
inline Bytes WithBadTableAfterScan(const Bytes& Jpeg)
{
    size_t eoi = Jpeg.size();
    while (eoi >= 2 && !(Jpeg[eoi - 2] == 0xFF && Jpeg[eoi - 1] == 0xD9))
        --eoi;
    if (eoi < 2)
        return {};
    Bytes table{0x00};
    table.insert(table.end(), 16, 0xFF);
    Bytes out(Jpeg.begin(), Jpeg.begin() + std::ptrdiff_t(eoi - 2));
    const Bytes dht = Segment(0xC4, table);
    out.insert(out.end(), dht.begin(), dht.end());
    out.insert(out.end(), Jpeg.begin() + std::ptrdiff_t(eoi - 2), Jpeg.end());
    return out;
}

// The bytes of a literal, embedded NULs included (without the final one).
template <size_t N>
Bytes Text(const char (&S)[N])
{
    return Bytes(S, S + N - 1);
}
inline Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }

// UTF-8 names to paths and back, the way the program's routines take them.
inline std::filesystem::path FromUtf8(const std::string& S)
{
    return std::filesystem::path(std::u8string(S.begin(), S.end()));
}
inline std::string Utf8(const std::filesystem::path& P)
{
    const auto s = P.u8string();
    return std::string(s.begin(), s.end());
}

inline Bytes StreamBytes(TMemoryStream& S)
{
    return Bytes(S.Memory(), S.Memory() + S.Size());
}

inline void Fill(TMemoryStream& S, const Bytes& B)
{
    S.Clear();
    S.WriteBuffer(B.data(), int64_t(B.size()));
    S.SetPosition(0);
}

inline Bytes ReadFile(const std::filesystem::path& P)
{
    std::ifstream in(P, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& P, const Bytes& B)
{
    std::ofstream out(P, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size()));
}

inline std::filesystem::path CorpusDir()
{
#ifdef MINIPIC_CORPUS_DIR
    return MINIPIC_CORPUS_DIR;
#else
    return "../shared/corpus";
#endif
}

// Every photo of the corpus (recursively), sorted. Fails the calling test when
// the corpus is missing under CI; skips quietly only on a developer's machine.
inline std::vector<std::filesystem::path> CorpusPhotos(bool IncludeDamaged = false)
{
    std::vector<std::filesystem::path> out;
    const auto dir = CorpusDir();
    if (!std::filesystem::is_directory(dir))
        return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file())
            continue;
        const auto ext = e.path().extension().string();
        if (ext != ".jpg" && ext != ".jpeg")
            continue;
        const bool damaged = e.path().parent_path().filename() == "invalid" || e.path().filename() == "corrupted.jpg";
        if (damaged && !IncludeDamaged)
            continue;
        out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

#define REQUIRE_CORPUS(photos)                                                          \
    do {                                                                                \
        if ((photos).empty()) {                                                         \
            if (std::getenv("CI"))                                                      \
                FAIL() << "corpus not found at " << testutil::CorpusDir();              \
            GTEST_SKIP() << "corpus not found at " << testutil::CorpusDir();            \
        }                                                                               \
    } while (0)

// A fresh folder under the system's temporary folder, removed with the object.
class TTempDir {
public:
    TTempDir()
    {
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = std::filesystem::temp_directory_path() / ("minipic-test-" + std::to_string(rd()));
            if (std::filesystem::create_directory(candidate)) {
                Path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder");
    }
    ~TTempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(Path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(Path_, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return Path_; }
    std::filesystem::path operator/(const std::string& Name) const { return Path_ / FromUtf8(Name); }

private:
    std::filesystem::path Path_;
};

} // namespace testutil
