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

namespace {

using Bytes = std::vector<uint8_t>;

Bytes App1Payloads(const Bytes& F)
{
    Bytes out;
    if (F.size() < 2 || F[0] != 0xFF || F[1] != 0xD8)
        return out;
    size_t pos = 2;
    while (pos < F.size() && F[pos] == 0xFF) {
        while (pos < F.size() && F[pos] == 0xFF)
            ++pos;
        if (pos >= F.size())
            break;
        const uint8_t code = F[pos++];
        if (code == 0xDA)
            break;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;
        if (pos + 2 > F.size())
            break;
        const size_t length = size_t(F[pos]) << 8 | F[pos + 1];
        if (length < 2 || pos + length > F.size())
            break;
        if (code == 0xE1)
            out.insert(out.end(), F.begin() + long(pos + 2), F.begin() + long(pos + length));
        pos += length;
    }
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
