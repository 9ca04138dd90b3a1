#pragma once
// Why a file of the folder window failed, in the user's language, made from
// the kind of failure the batch engine reports (never from its English line).

#include <QString>

#include "batch/ProcessFile.h"

// The reason for Step, with the system's error of Error where the step has
// one (opening, writing): "保存できません：保存先に書き込む権限がありません".
QString FailureText(TFailStep Step, const TFileError& Error);
