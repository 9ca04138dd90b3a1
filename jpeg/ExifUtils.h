#pragma once
// The one header that the desktop program and the command-line tool include:
// the Exif container and the file operations.

#include "exif/ExifData.h"
#include "platform/FileIO.h"
#include "segments/JpegSegments.h"
#include "jpeg/Removal.h"
#include "jpeg/Thumbnail.h"
