#pragma once
// minipic --audit: which photos carry a thumbnail that no longer shows them.
// Reads each file, writes nothing.

#include <string>

#include "cli/FileCollector.h"
#include "cli/ProcessFile.h"

// Loads and judges one file. Never throws: a file that cannot be read or
// decoded comes back failed with its reason, every other one Ok with Audit set.
TFileResult AuditFile(const TInputItem& Item);

// The report line of a judged file: "name: stale (similarity 0.21 < 0.70)".
std::string AuditLine(const TFileResult& Result);

// The JSON object of one judged file, as one line: input, class ("ok",
// "stale", "missing", "mismatch", or "failed"), similarity (null when the
// thumbnail was not compared), the thumbnail's and the picture's sizes (null
// when unknown), the reason that decided and the error of a failed file.
std::string AuditJson(const TFileResult& Result);
