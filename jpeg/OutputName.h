#pragma once
// File-name rules shared by the window and the command-line tool: which names
// count as JPEG files, and the numbered names proposed for the output.

#include <functional>
#include <string>

// The text from the last "." of the last path component to the end, dot
// included; empty when that component has no dot. A backslash, a slash or a
// drive colon ends the backward search, so "x.jpg/photo" has no extension.
std::string ExtractFileExt(const std::string& FileName);

// True when the extension is ".jpg" or ".jpeg"; only the ASCII letters A-Z
// match their lower-case forms, every other byte must match exactly.
bool HasJpegExtension(const std::string& FileName);

// FileName with its extension replaced by "(" N ").jpg"; without an extension
// the suffix is appended. The result always ends in lower-case ".jpg".
std::string NumberedOutputName(const std::string& FileName, int N);

// Output names are numbered from 1 to this.
inline constexpr int MaxOutputNumber = 999;

// What a probe says of one candidate name.
enum class TNameProbe { Free, Taken, Stop };

// Offers NumberedOutputName(FileName, N) for N from 1 to MaxOutputNumber to
// Probe and returns the first one it calls Free; empty when it calls every one
// Taken, or as soon as it answers Stop.
std::string FirstFreeOutputName(const std::string& FileName,
                                const std::function<TNameProbe(const std::string&)>& Probe);
