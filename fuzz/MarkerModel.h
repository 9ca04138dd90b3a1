#pragma once
// A second, deliberately plain reading of the marker walk, on a byte array
// with indices instead of streams: what the extraction and the rewrite must
// give for any input. The fuzz targets hold the real routines against it.
// The next marker is found by the tests' own step (common/MarkerWalk.h), the
// one home of the stray-byte, fill-byte and FF 00 rules on that side.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/MarkerWalk.h"

namespace model {

using Bytes = std::vector<uint8_t>;

// How a walk ends: true, false, or the stream's read error.
enum class TOutcome { True, False, ReadError };

struct TWalk {
    TOutcome Outcome = TOutcome::False;
    Bytes Output;        // the extracted payloads, or the rewritten file
    size_t SosEnd = 0;   // with Outcome True: the index right after FF DA
};

// The new payload as segments of at most 65533 bytes.
inline Bytes Segments(const Bytes& Payload, uint8_t Marker)
{
    Bytes out;
    for (size_t at = 0; at < Payload.size();) {
        const size_t n = std::min<size_t>(Payload.size() - at, 65533);
        out.insert(out.end(), {0xFF, Marker, uint8_t((n + 2) >> 8), uint8_t((n + 2) & 0xFF)});
        out.insert(out.end(), Payload.begin() + at, Payload.begin() + at + n);
        at += n;
    }
    return out;
}

// Rewrite when Payload is given, extraction otherwise.
inline TWalk Walk(const Bytes& In, uint8_t Marker, const Bytes* Payload)
{
    TWalk w;
    const size_t n = In.size();
    if (n < 2 || In[0] != 0xFF || In[1] != 0xD8)
        return w;
    size_t pos = 2;
    if (Payload)
        w.Output = {0xFF, 0xD8};
    bool first = true;
    for (;;) {
        const markerwalk::TStep step = markerwalk::Step(In.data(), n, pos);
        if (!step.Found)
            return w;
        const uint8_t c = step.Code;
        pos = step.Next;
        if (Payload && first) {
            const Bytes s = Segments(*Payload, Marker);
            w.Output.insert(w.Output.end(), s.begin(), s.end());
            first = false;
        }
        if (markerwalk::IsStandalone(c) && c != Marker) {
            if (Payload)
                w.Output.insert(w.Output.end(), {0xFF, c});
            continue;
        }
        if (c == 0xDA && c != Marker) {
            w.Outcome = TOutcome::True;
            w.SosEnd = pos;
            if (Payload) {
                w.Output.insert(w.Output.end(), {0xFF, 0xDA});
                w.Output.insert(w.Output.end(), In.begin() + pos, In.end());
            }
            return w;
        }
        const size_t length = markerwalk::LengthField(In.data(), n, pos);
        if (length < 2)
            return w;
        const size_t body = pos + 2, end = pos + length;
        // Extraction copies the Marker segments and moves over the rest; the
        // rewrite moves over the Marker and APP0 segments and copies the rest.
        const bool copied = Payload ? (c != Marker && c != 0xE0) : c == Marker;
        if (copied) {
            if (end > n) {
                w.Outcome = TOutcome::ReadError;
                return w;
            }
            if (Payload)
                w.Output.insert(w.Output.end(), {0xFF, c, In[pos], In[pos + 1]});
            w.Output.insert(w.Output.end(), In.begin() + body, In.begin() + end);
        }
        pos = end;
    }
}

} // namespace model

namespace model {

inline bool IsExifPayload(const uint8_t* P, size_t Size)
{
    static const uint8_t upper[4] = {'E', 'X', 'I', 'F'};
    if (Size < 6)
        return false;
    for (int i = 0; i < 4; ++i)
        if ((P[i] & ~0x20) != upper[i])
            return false;
    return P[4] == 0 && P[5] == 0;
}

// Which APP1 segments make up an Exif block: one that starts with the
// identifier, and those that follow it directly while the one before was
// full (65533 bytes) and that do not start a new Exif block or an XMP packet.
class TExifBlocks {
public:
    // Any marker, in file order; true for an APP1 segment of an Exif block.
    bool Take(bool App1, const uint8_t* P, size_t Size)
    {
        static const char adobe[] = "http://ns.adobe.com/";
        const bool startsOther = IsExifPayload(P, Size) || (Size >= 20 && std::equal(adobe, adobe + 20, P));
        const bool continues = App1 && Open_ && !startsOther;
        if (!continues && !(App1 && IsExifPayload(P, Size))) {
            Open_ = false;
            return false;
        }
        if (!continues)
            ++Block_;
        Open_ = Size == 65533;
        return true;
    }
    int Block() const { return Block_; }

private:
    bool Open_ = false;
    int Block_ = 0;
};

// ExtractExifSegments when Payload is null, ReplaceExifSegments otherwise.
inline TWalk ExifWalk(const Bytes& In, const Bytes* Payload)
{
    TWalk w;
    const size_t n = In.size();
    if (n < 2 || In[0] != 0xFF || In[1] != 0xD8)
        return w;
    TExifBlocks exif;
    Bytes kept, others;
    size_t pos = 2;
    bool first = true;
    if (Payload)
        w.Output = {0xFF, 0xD8};
    for (;;) {
        const markerwalk::TStep step = markerwalk::Step(In.data(), n, pos);
        if (!step.Found)
            return w;
        const uint8_t c = step.Code;
        pos = step.Next;
        if (Payload && first) {
            const Bytes s = Segments(*Payload, 0xE1);
            w.Output.insert(w.Output.end(), s.begin(), s.end());
            first = false;
        }
        if (c != 0xE1)
            exif.Take(false, nullptr, 0);
        if (markerwalk::IsStandalone(c)) {
            others.insert(others.end(), {0xFF, c});
            continue;
        }
        if (c == 0xDA) {
            w.Outcome = TOutcome::True;
            w.SosEnd = pos;
            if (Payload) {
                if (!kept.empty() && !Payload->empty() && Payload->size() % 65533 == 0)
                    w.Output.insert(w.Output.end(), {0xFF, 0xE1, 0x00, 0x03, 0x00});
                w.Output.insert(w.Output.end(), kept.begin(), kept.end());
                w.Output.insert(w.Output.end(), others.begin(), others.end());
                w.Output.insert(w.Output.end(), {0xFF, 0xDA});
                w.Output.insert(w.Output.end(), In.begin() + pos, In.end());
            }
            return w;
        }
        const size_t length = markerwalk::LengthField(In.data(), n, pos);
        if (length < 2)
            return w;
        const size_t body = pos + 2, end = pos + length;
        const bool read = c == 0xE1 || (Payload && c != 0xE0);
        if (read && end > n) {
            w.Outcome = TOutcome::ReadError;
            return w;
        }
        if (c == 0xE1) {
            const bool isExif = exif.Take(true, In.data() + body, length - 2);
            if (!Payload && isExif && exif.Block() == 1)
                w.Output.insert(w.Output.end(), In.begin() + body, In.begin() + end);
            if (Payload && !isExif) {
                kept.insert(kept.end(), {0xFF, 0xE1});
                kept.insert(kept.end(), In.begin() + pos, In.begin() + end);
            }
        } else if (Payload && c != 0xE0) {
            others.insert(others.end(), {0xFF, c});
            others.insert(others.end(), In.begin() + pos, In.begin() + end);
        }
        pos = end;
    }
}

} // namespace model
