#pragma once
// The second line of the save-failure message: why the file layer could not
// write the result, in the user's words.

#include <string>

#include <QString>

// A short reason for the system error SystemCode (errno; GetLastError on
// Windows) as the file layer reported it: a full disk, no permission, a
// read-only file system, a missing folder, and a few more. For any other
// code the file layer's own Text; empty when there is none.
QString SaveFailureReason(int SystemCode, const std::string& Text);
