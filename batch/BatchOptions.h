#pragma once
// What a batch run does with each file: the settings the jobs read. The
// front ends fill them, minipic from its command line, the window from its
// controls.

#include <string>
#include <vector>

#include "jpeg/ThumbnailChoices.h"

enum class TOutputMode { NumberedBeside, NumberedInFolder, ExactFile, InPlace };

struct TBatchOptions {
    std::vector<std::string> Paths; // files and folders, UTF-8
    bool Recursive = false;
    int Size = DefaultThumbnailSize; // long side, as the window's default
    int Quality = DefaultThumbnailQuality;
    bool Strip = false;             // remove APP0/APP1 instead of a new thumbnail
    bool StripAll = false;          // with Strip: every block that says who, where, when or with what
    bool NoLocation = false;        // remove the location (GPS, place names) before the update or Strip
    bool Upright = false;           // turn the picture upright by its Orientation tag, losslessly
    bool UprightTrim = false;       // with Upright: cut the edge pixels that cannot be turned exactly
    bool Audit = false;             // only judge each thumbnail; nothing is written
    bool OnlyStale = false;         // update only the files the audit does not call ok
    bool Verify = false;            // with Strip: decode the whole picture first
    bool PreserveDate = false;      // each output gets its input's modification and access time
    TOutputMode Output = TOutputMode::NumberedBeside;
    std::string OutputFile;         // ExactFile
    std::string OutputFolder;       // NumberedInFolder
    int Jobs = 1;
    bool DryRun = false;
    bool Json = false;
    bool Verbose = false;
};
