#pragma once
// Writing an edited Exif container back into its photo, as the update does.

#include "exif/ExifData.h"
#include "platform/Stream.h"

// Gives Exif what every block needs where it lacks an IFD, places what its
// maker note addresses behind the picture data, and stores it as the Exif
// block of the JPEG in Stream (ReplaceExifSegments: XMP and the other
// segments stay). False when the markers do not walk; Stream then keeps its
// content.
bool WriteExifBack(TMemoryStream& Stream, TExifData& Exif);
