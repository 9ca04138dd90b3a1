// fuzz_make_seeds OUTDIR FILE...
// Writes, for every JPEG file given, the payloads of its APP1 segments before
// SOS joined in file order (what the Exif reader gets) to OUTDIR, named after
// the file's folder and name. Files without APP1 give nothing.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/MarkerWalk.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The walk stops quietly where the structure breaks; the payloads read in
// full up to there are kept.
Bytes App1Payloads(const Bytes& F)
{
    Bytes Out;
    for (const markerwalk::TMarker& M : markerwalk::Walk(F).Markers)
        if (M.Code == 0xE1)
            Out.insert(Out.end(), F.begin() + long(M.Begin), F.begin() + long(M.End));
    return Out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR FILE...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path Dir = argv[1];
    std::filesystem::create_directories(Dir);
    int Written = 0;
    for (int I = 2; I < argc; ++I) {
        const std::filesystem::path File = argv[I];
        std::ifstream In(File, std::ios::binary);
        const Bytes Content{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
        const Bytes Payload = App1Payloads(Content);
        if (Payload.empty())
            continue;
        const auto Name = File.parent_path().filename().string() + "_" + File.stem().string() + ".app1";
        std::ofstream Out(Dir / Name, std::ios::binary | std::ios::trunc);
        Out.write(reinterpret_cast<const char*>(Payload.data()), std::streamsize(Payload.size()));
        if (!Out) {
            std::fprintf(stderr, "cannot write %s\n", (Dir / Name).c_str());
            return 1;
        }
        ++Written;
    }
    std::printf("%d payloads written to %s\n", Written, Dir.c_str());
    return 0;
}
