/*
 * Turns a failure step, and the system error that came with it, into one sentence for the user.
 * FailureText picks the sentence by step; the path, open and write steps also take a reason from
 * the error, through OpenReason here or through SaveFailureReason. The Japanese literals are
 * marked for the translation tool where they stand and looked up at run time by Tr, so with no
 * translation installed they are shown as written.
 */
#include "FailureText.h"

#include <QCoreApplication>

#include "SaveFailureReason.h"

namespace {

// The context has to be the one given in the QT_TRANSLATE_NOOP marks; under another one the lookup
// finds nothing and returns the source text.
QString Tr(const char* Text)
{
    return QCoreApplication::translate("FailureText", Text);
}

// Why a file could not be read, by the system's error.
QString OpenReason(const TFileError& Error)
{
    switch (Error.Fault()) {
    case TFileFault::NoPermission: return Tr(QT_TRANSLATE_NOOP("FailureText", "読み取る権限がありません"));
    case TFileFault::NotFound: return Tr(QT_TRANSLATE_NOOP("FailureText", "ファイルが見つかりません"));
    case TFileFault::DeviceError: return Tr(QT_TRANSLATE_NOOP("FailureText", "読み込み中に装置のエラーが起きました"));
    default: break;
    }
    // Any other fault in the system's own words.
    return QString::fromStdString(Error.Message());
}

} // namespace

QString FailureText(TFailStep Step, const TFileError& Error)
{
    switch (Step) {
    case TFailStep::None: return {};
    case TFailStep::Folder: return Tr(QT_TRANSLATE_NOOP("FailureText", "フォルダの中を読み込めません"));
    case TFailStep::Path:
    case TFailStep::Open: {
        const QString Reason = OpenReason(Error);
        // With an empty system message the longer sentence would end in a bare colon, so the one
        // without a reason is used.
        return Reason.isEmpty() ? Tr(QT_TRANSLATE_NOOP("FailureText", "写真を開けません"))
                                : Tr(QT_TRANSLATE_NOOP("FailureText", "写真を開けません：%1")).arg(Reason);
    }
    case TFailStep::NotJpegName: return Tr(QT_TRANSLATE_NOOP("FailureText", "名前が JPEG ファイルのもの (.jpg, .jpeg) ではありません"));
    case TFailStep::Empty: return Tr(QT_TRANSLATE_NOOP("FailureText", "ファイルが空です"));
    case TFailStep::NotJpeg: return Tr(QT_TRANSLATE_NOOP("FailureText", "JPEG ファイルではありません"));
    case TFailStep::Undecodable: return Tr(QT_TRANSLATE_NOOP("FailureText", "JPEG の画像が壊れていて読み込めません"));
    case TFailStep::Damaged:
        return Tr(QT_TRANSLATE_NOOP("FailureText", "写真が壊れているため、今のサムネイルを残しました"));
    case TFailStep::NoRoom:
        return Tr(QT_TRANSLATE_NOOP("FailureText", "Exif 情報が大きすぎて、サムネイルを入れる余地がありません"));
    case TFailStep::UpdateFailed: return Tr(QT_TRANSLATE_NOOP("FailureText", "サムネイルの更新に失敗しました"));
    case TFailStep::NoOutputName:
        return Tr(QT_TRANSLATE_NOOP("FailureText", "保存する名前がありません：(1) から (999) まで使われています"));
    case TFailStep::Write: return Tr(QT_TRANSLATE_NOOP("FailureText", "保存できません：%1")).arg(SaveFailureReason(Error));
    case TFailStep::Other: break;
    }
    // Other ends here, and so does a step without a case above, so only None gives an empty text.
    return Tr(QT_TRANSLATE_NOOP("FailureText", "処理に失敗しました"));
}
