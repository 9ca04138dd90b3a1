#pragma once
// The lossless transform of a JPEG picture (libjpeg-turbo's TurboJPEG API):
// the DCT blocks are moved and turned, nothing is decoded and encoded again.

#include <cstdint>
#include <string>
#include <vector>

// What turns a picture stored as Orientation N (2 to 8) upright.
enum class TJpegTurn { FlipHorizontal, Rotate180, FlipVertical, Transpose, Rotate90, Transverse, Rotate270 };

struct TJpegTransformInfo {
    int Width = 0, Height = 0;       // the picture as stored
    int McuWidth = 0, McuHeight = 0; // its block size
    int CutWidth = 0, CutHeight = 0; // the pixels of the stored width and height a trim cuts (0 when exact)
};

// The turn for an Orientation value; false for 1 and for values outside 2..8.
bool TurnForOrientation(int Orientation, TJpegTurn& Turn);

// Reads the picture's size and block size, and which of its pixels a turn
// cannot move exactly (edge blocks that are not whole). False with Error set
// when the header cannot be read.
bool InspectJpegTurn(const uint8_t* Data, size_t Size, TJpegTurn Turn, TJpegTransformInfo& Info, std::string& Error);

// Out gets the turned picture: SOI, its tables, frame, scans and EOI, without
// any other marker. With Trim the edge blocks that cannot be turned are cut;
// without it such a picture is refused. False with Error set on failure.
bool TransformJpeg(const uint8_t* Data, size_t Size, TJpegTurn Turn, bool Trim, std::vector<uint8_t>& Out,
                   std::string& Error);
