#include "SaveFailureReason.h"

#include <array>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct TReason {
    int SystemCode;
    const char* Text; // UTF-8
};

// Japanese first, like every text of the window, with the English after it.
constexpr const char* DiskFull = "保存先のディスクに空きがありません (disk full)";
constexpr const char* NoPermission = "保存先に書き込む権限がありません (no permission)";
constexpr const char* ReadOnly = "保存先は読み取り専用です (read-only file system)";
constexpr const char* NoFolder = "保存先のフォルダが見つかりません (folder not found)";
constexpr const char* TooLarge = "ファイルが大きすぎて書き込めません (file too large)";
constexpr const char* NameTooLong = "ファイル名が長すぎます (file name too long)";
constexpr const char* DeviceError = "書き込み中に装置のエラーが起きました (I/O error)";

#ifdef _WIN32
constexpr std::array Reasons{
    TReason{ERROR_DISK_FULL, DiskFull},          TReason{ERROR_HANDLE_DISK_FULL, DiskFull},
    TReason{ERROR_ACCESS_DENIED, NoPermission},  TReason{ERROR_WRITE_PROTECT, ReadOnly},
    TReason{ERROR_PATH_NOT_FOUND, NoFolder},     TReason{ERROR_FILE_NOT_FOUND, NoFolder},
    TReason{ERROR_FILENAME_EXCED_RANGE, NameTooLong},
};
#else
constexpr std::array Reasons{
    TReason{ENOSPC, DiskFull},      TReason{EDQUOT, DiskFull},   TReason{EACCES, NoPermission},
    TReason{EPERM, NoPermission},   TReason{EROFS, ReadOnly},    TReason{ENOENT, NoFolder},
    TReason{ENOTDIR, NoFolder},     TReason{EFBIG, TooLarge},    TReason{ENAMETOOLONG, NameTooLong},
    TReason{EIO, DeviceError},
};
#endif

} // namespace

QString SaveFailureReason(int SystemCode, const std::string& Text)
{
    if (SystemCode != 0) {
        for (const TReason& Reason : Reasons) {
            if (Reason.SystemCode == SystemCode)
                return QString::fromUtf8(Reason.Text);
        }
    }
    return QString::fromStdString(Text);
}
