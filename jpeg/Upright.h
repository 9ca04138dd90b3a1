#pragma once
// Turning a photo's picture upright by its Orientation tag without
// re-encoding it, for viewers, web services and printers that ignore the tag.

#include <string>

#include "platform/Stream.h"

struct TUprightOutcome {
    int Orientation = 1;             // the tag as it was
    bool Turned = false;             // false: the photo was upright already
    int CutWidth = 0, CutHeight = 0; // pixels of the stored width and height that the trim cut
};

// Turns the picture of the JPEG in Stream as its Orientation tag (2 to 8)
// says, losslessly, and sets the tag to 1; the Exif block's thumbnail is the
// caller's to make anew. Every other segment and what follows the picture
// stay (an MPF index is mended for the picture's new length). A photo
// already upright comes back unchanged. A picture whose width or height (as
// the turn needs them) is not a whole number of its blocks cannot be turned
// exactly: without Trim it is refused, and Error says how many pixels a trim
// would cut; with Trim those edge pixels are cut. False with Error set on
// any failure; Stream then keeps its content. Position 0 after.
bool TurnUpright(TMemoryStream& Stream, bool Trim, TUprightOutcome& Outcome, std::string& Error);
