#pragma once
// Turns the PATH arguments into the list of files to process.

#include <string>
#include <vector>

struct TInputItem {
    std::string FileName; // UTF-8, as given or as found in a folder
    std::string Error;    // set when the path already failed (missing, unreadable folder)
    bool Folder = false;  // with Error: the path is a folder that cannot be read
};

// Files stay as given, extension test included (a non-JPEG name fails later
// with its own message). A folder contributes its regular files with a JPEG
// extension, sorted by name, and with Recursive those of its sub-folders
// (symbolic links to folders are not followed). A name reached twice is
// kept once. The whole list is made before any file is written, so our own
// outputs never join the batch.
std::vector<TInputItem> CollectInputs(const std::vector<std::string>& Paths, bool Recursive);
