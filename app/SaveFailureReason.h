#pragma once
// The second line of the save-failure message: why the file layer could not
// write the result, in the user's words.

#include <QString>

#include "platform/FileIO.h"

// A short reason for the kind of system error behind Error: a full disk, no
// permission, a read-only file system, a missing folder, and a few more. For
// any other error the file layer's own message; empty when there is none.
QString SaveFailureReason(const TFileError& Error);
