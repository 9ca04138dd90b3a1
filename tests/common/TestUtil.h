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
    Bytes Out;
    for (const auto& P : Parts)
        Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

// One marker segment: FF code, big-endian length, payload.
inline Bytes Segment(uint8_t Code, const Bytes& Payload)
{
    const size_t Length = Payload.size() + 2;
    Bytes Out{0xFF, Code, uint8_t(Length >> 8), uint8_t(Length & 0xFF)};
    Out.insert(Out.end(), Payload.begin(), Payload.end());
    return Out;
}

// Jpeg with a Huffman table that libjpeg refuses ("Bogus Huffman table
// definition": 16 x 255 codes) put in front of its last end-of-image marker:
// the header up to the scan is sound, only a whole decode meets the fault.
inline Bytes WithBadTableAfterScan(const Bytes& Jpeg)
{
    size_t Eoi = Jpeg.size();
    while (Eoi >= 2 && !(Jpeg[Eoi - 2] == 0xFF && Jpeg[Eoi - 1] == 0xD9))
        --Eoi;
    if (Eoi < 2)
        return {};
    Bytes Table{0x00};
    Table.insert(Table.end(), 16, 0xFF);
    Bytes Out(Jpeg.begin(), Jpeg.begin() + std::ptrdiff_t(Eoi - 2));
    const Bytes Dht = Segment(0xC4, Table);
    Out.insert(Out.end(), Dht.begin(), Dht.end());
    Out.insert(Out.end(), Jpeg.begin() + std::ptrdiff_t(Eoi - 2), Jpeg.end());
    return Out;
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
    const auto S = P.u8string();
    return std::string(S.begin(), S.end());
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
    std::ifstream In(P, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& P, const Bytes& B)
{
    std::ofstream Out(P, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size()));
}

// N bytes of file content that no two seeds share.
inline Bytes Pattern(size_t N, uint8_t Seed = 0)
{
    Bytes B(N);
    for (size_t I = 0; I < N; ++I)
        B[I] = uint8_t(Seed + I * 13);
    return B;
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::filesystem::path& Dir)
{
    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(Dir))
        Names.push_back(Utf8(E.path().filename()));
    std::sort(Names.begin(), Names.end());
    return Names;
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
    std::vector<std::filesystem::path> Out;
    const auto Dir = CorpusDir();
    if (!std::filesystem::is_directory(Dir))
        return Out;
    for (const auto& E : std::filesystem::recursive_directory_iterator(Dir)) {
        if (!E.is_regular_file())
            continue;
        const auto Ext = E.path().extension().string();
        if (Ext != ".jpg" && Ext != ".jpeg")
            continue;
        const bool Damaged = E.path().parent_path().filename() == "invalid" || E.path().filename() == "corrupted.jpg";
        if (Damaged && !IncludeDamaged)
            continue;
        Out.push_back(E.path());
    }
    std::sort(Out.begin(), Out.end());
    return Out;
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
    // A new folder in Base (the system's temporary folder by default).
    explicit TTempDir(const std::filesystem::path& Base = std::filesystem::temp_directory_path())
    {
        std::random_device Rd;
        for (int Attempt = 0; Attempt < 100; ++Attempt) {
            auto Candidate = Base / ("minipic-test-" + std::to_string(Rd()));
            if (std::filesystem::create_directory(Candidate)) {
                Path_ = Candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder");
    }
    ~TTempDir()
    {
        std::error_code Ec;
        std::filesystem::permissions(Path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, Ec);
        std::filesystem::remove_all(Path_, Ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return Path_; }
    std::filesystem::path operator/(const std::string& Name) const { return Path_ / FromUtf8(Name); }

private:
    std::filesystem::path Path_;
};

} // namespace testutil
