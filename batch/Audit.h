#pragma once
// The audit of one file: does its thumbnail still show its picture? Reads the
// file, writes nothing.

#include "batch/FileCollector.h"
#include "batch/ProcessFile.h"

// The long side of the small picture that AuditFile makes for a window.
inline constexpr int AuditPictureSide = 160;

// Loads and judges one file. Never throws: a file that cannot be read or
// decoded comes back failed with its reason, every other one Ok with Audit
// set. With MakePictures the result also carries the small picture and the
// embedded thumbnail (see TAuditPictures), from the audit's own decode.
TFileResult AuditFile(const TInputItem& Item, bool MakePictures = false);
