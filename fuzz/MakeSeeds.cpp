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
    Bytes out;
    for (const markerwalk::TMarker& m : markerwalk::Walk(F).Markers)
        if (m.Code == 0xE1)
            out.insert(out.end(), F.begin() + long(m.Begin), F.begin() + long(m.End));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR FILE...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path file = argv[i];
        std::ifstream in(file, std::ios::binary);
        const Bytes content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const Bytes payload = App1Payloads(content);
        if (payload.empty())
            continue;
        const auto name = file.parent_path().filename().string() + "_" + file.stem().string() + ".app1";
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%d payloads written to %s\n", written, dir.c_str());
    return 0;
}
