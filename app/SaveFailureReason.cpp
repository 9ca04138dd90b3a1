#include "SaveFailureReason.h"

#include <QCoreApplication>

QString SaveFailureReason(const TFileError& Error)
{
    // Japanese first, like every text of the Japanese window, with the English
    // after it; the English window has the English alone.
    const char* Reason = nullptr;
    switch (Error.Fault()) {
    case TFileFault::DiskFull: Reason = QT_TRANSLATE_NOOP("SaveFailureReason", "保存先のディスクに空きがありません (disk full)"); break;
    case TFileFault::NoPermission: Reason = QT_TRANSLATE_NOOP("SaveFailureReason", "保存先に書き込む権限がありません (no permission)"); break;
    case TFileFault::ReadOnly: Reason = QT_TRANSLATE_NOOP("SaveFailureReason", "保存先は読み取り専用です (read-only file system)"); break;
    case TFileFault::NotFound: Reason = QT_TRANSLATE_NOOP("SaveFailureReason", "保存先のフォルダが見つかりません (folder not found)"); break;
    case TFileFault::TooLarge: Reason = QT_TRANSLATE_NOOP("SaveFailureReason", "ファイルが大きすぎて書き込めません (file too large)"); break;
    case TFileFault::NameTooLong: Reason = QT_TRANSLATE_NOOP("SaveFailureReason", "ファイル名が長すぎます (file name too long)"); break;
    case TFileFault::DeviceError: Reason = QT_TRANSLATE_NOOP("SaveFailureReason", "書き込み中に装置のエラーが起きました (I/O error)"); break;
    case TFileFault::Other: break;
    }
    // Any other fault in the system's own words.
    return Reason != nullptr ? QCoreApplication::translate("SaveFailureReason", Reason)
                             : QString::fromStdString(Error.Message());
}
