/*
 * Recognises JPEG file names and proposes numbered output names by string work alone; whether a
 * name is free is left to the caller's Probe. Both tasks share one backward search for the
 * extension's dot.
 */
#include "jpeg/OutputName.h"

namespace {

char AsciiLower(char C)
{
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

bool EqualsAsciiNoCase(const std::string& A, const char* Lower)
{
    std::string::size_type I = 0;
    for (; I < A.size(); ++I) {
        // Testing for the terminator first keeps the index inside Lower when A is longer.
        if (Lower[I] == '\0' || AsciiLower(A[I]) != Lower[I])
            return false;
    }
    // Rejects a mere prefix: ".jp" leaves 'g' unmatched in ".jpg".
    return Lower[I] == '\0';
}

// Index of the dot that starts the extension, or npos.
std::string::size_type ExtensionStart(const std::string& FileName)
{
    for (std::string::size_type I = FileName.size(); I > 0; --I) {
        const char C = FileName[I - 1];
        if (C == '.')
            return I - 1;
        if (C == '\\' || C == '/' || C == ':')
            break;
    }
    return std::string::npos;
}

} // namespace

std::string ExtractFileExt(const std::string& FileName)
{
    const auto Start = ExtensionStart(FileName);
    return Start == std::string::npos ? std::string() : FileName.substr(Start);
}

bool HasJpegExtension(const std::string& FileName)
{
    const std::string Ext = ExtractFileExt(FileName);
    return EqualsAsciiNoCase(Ext, ".jpg") || EqualsAsciiNoCase(Ext, ".jpeg");
}

std::string NumberedOutputName(const std::string& FileName, int N)
{
    const auto Start = ExtensionStart(FileName);
    // "a.b/photo" is kept whole, while "photo.jpeg" with N = 2 becomes "photo(2).jpg".
    std::string Result = Start == std::string::npos ? FileName : FileName.substr(0, Start);
    Result += '(';
    Result += std::to_string(N);
    Result += ").jpg";
    return Result;
}

std::string FirstFreeOutputName(const std::string& FileName,
                                const std::function<TNameProbe(const std::string&)>& Probe)
{
    for (int N = 1; N <= MaxOutputNumber; ++N) {
        std::string Candidate = NumberedOutputName(FileName, N);
        switch (Probe(Candidate)) {
        case TNameProbe::Free: return Candidate;
        // Leaves only the switch; the loop goes on to the next number.
        case TNameProbe::Taken: break;
        case TNameProbe::Stop: return std::string();
        }
    }
    return std::string();
}
