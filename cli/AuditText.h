#pragma once
// What minipic --audit prints for a judged file.

#include <string>

#include "batch/ProcessFile.h"

// The report line of a judged file: "name: stale (similarity 0.21 < 0.70)".
std::string AuditLine(const TFileResult& Result);

// The JSON object of one judged file, as one line: input, class ("ok",
// "stale", "missing", "mismatch", or "failed"), similarity (null when the
// thumbnail was not compared), the thumbnail's and the picture's sizes (null
// when unknown), the reason that decided and the error of a failed file,
// and every picture of the photo judged (kind, where, width, height, class,
// similarity, reason; empty for a failed file). The class is the photo's:
// the worst of its pictures'.
std::string AuditJson(const TFileResult& Result);
