#pragma once
// The audit of one file: does its thumbnail still show its picture? Reads the
// file, writes nothing.

#include "batch/FileCollector.h"
#include "batch/ProcessFile.h"

// The long side of the small picture that AuditFile makes for a window.
inline constexpr int AuditPictureSide = 160;

// Which judged files also bring their pictures (see TAuditPictures): none,
// those whose thumbnail needs attention (the ones a window lists first), or all.
enum class TAuditPicturesFor { None, Attention, All };

// Loads and judges one file. Never throws: a file that cannot be read or
// decoded comes back failed with its reason, every other one Ok with Audit
// set, and with Pictures as asked for, made from the audit's own decode.
TFileResult AuditFile(const TInputItem& Item, TAuditPicturesFor Pictures = TAuditPicturesFor::None);
