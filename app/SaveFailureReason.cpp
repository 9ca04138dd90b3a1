#include "SaveFailureReason.h"

QString SaveFailureReason(const TFileError& Error)
{
    // Japanese first, like every text of the window, with the English after it.
    switch (Error.Fault()) {
    case TFileFault::DiskFull: return QStringLiteral("保存先のディスクに空きがありません (disk full)");
    case TFileFault::NoPermission: return QStringLiteral("保存先に書き込む権限がありません (no permission)");
    case TFileFault::ReadOnly: return QStringLiteral("保存先は読み取り専用です (read-only file system)");
    case TFileFault::NotFound: return QStringLiteral("保存先のフォルダが見つかりません (folder not found)");
    case TFileFault::TooLarge: return QStringLiteral("ファイルが大きすぎて書き込めません (file too large)");
    case TFileFault::NameTooLong: return QStringLiteral("ファイル名が長すぎます (file name too long)");
    case TFileFault::DeviceError: return QStringLiteral("書き込み中に装置のエラーが起きました (I/O error)");
    case TFileFault::Other: break;
    }
    return QString::fromStdString(Error.Message());
}
