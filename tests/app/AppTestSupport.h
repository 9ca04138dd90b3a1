#pragma once
// What the window tests share: an interaction that answers from a script, a
// test entry point with the program's own application object, and small
// file and JPEG fixtures.

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QMimeData>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include "Interaction.h"
#include "MinipicApplication.h"
#include "common/MarkerWalk.h"

// Plays the user: records every message, dialog and address, and answers the
// file dialogs with DialogAnswer (cancel unless a test says otherwise).
class TFakeInteraction final : public TInteraction {
public:
    QStringList Messages;
    std::vector<TFileDialogSettings> Dialogs;
    std::function<std::optional<QString>(const TFileDialogSettings&)> DialogAnswer;
    std::vector<QUrl> OpenedUrls;
    std::optional<QString> FolderAnswer; // the folder dialog's answer (cancel by default)
    QStringList FolderStarts;            // where each folder dialog started
    QStringList Questions;               // every confirmation asked
    bool ConfirmAnswer = false;          // the answer to each of them
    QStringList ErrorTexts; // the headlines of the error reports
    QStringList Errors;     // their details: the errors' own texts
    bool GoOnAfterError = true;

    void ShowMessage(QWidget*, const QString& Text) override { Messages << Text; }

    std::optional<QString> ExecuteFileDialog(QWidget*, const TFileDialogSettings& Dialog) override
    {
        Dialogs.push_back(Dialog);
        return DialogAnswer ? DialogAnswer(Dialog) : std::nullopt;
    }

    void OpenUrl(const QUrl& Address) override { OpenedUrls.push_back(Address); }

    std::optional<QString> ExecuteFolderDialog(QWidget*, const QString& Start) override
    {
        FolderStarts << Start;
        return FolderAnswer;
    }

    bool Confirm(QWidget*, const QString& Text) override
    {
        Questions << Text;
        return ConfirmAnswer;
    }

    bool ReportError(const TErrorReport& Report) override
    {
        ErrorTexts << Report.Text;
        Errors << Report.Details;
        return GoOnAfterError;
    }
};

// A dialog answer: the user confirms the proposed name.
inline std::optional<QString> AcceptProposal(const TFileDialogSettings& Dialog)
{
    return Dialog.FileName;
}

inline std::string Utf8(const QString& Text)
{
    return Text.toUtf8().toStdString();
}

inline bool WriteBytes(const QString& FileName, const QByteArray& Bytes)
{
    QFile File(FileName);
    return File.open(QIODevice::WriteOnly | QIODevice::Truncate) && File.write(Bytes) == Bytes.size();
}

inline QByteArray ReadBytes(const QString& FileName)
{
    QFile File(FileName);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// A small baseline JPEG (JFIF) of a colour gradient, encoded by Qt.
inline QByteArray SmallJpeg(int Width, int Height, int Quality = 75)
{
    QImage Picture(Width, Height, QImage::Format_RGB32);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Picture.setPixel(X, Y, qRgb(X * 255 / Width, Y * 255 / Height, 128));
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    Picture.save(&Buffer, "JPG", Quality);
    return Bytes;
}

// The marker codes of a JPEG file from SOI up to and including SOS; ScanAt,
// when given, receives the offset of the SOS marker. The walk stops quietly
// where the structure breaks.
inline std::vector<int> MarkersBeforeScan(const QByteArray& Jpeg, qsizetype* ScanAt = nullptr)
{
    std::vector<int> Codes;
    const markerwalk::TWalk Result = markerwalk::Walk(Jpeg);
    if (Result.End == markerwalk::TEnd::NoSoi)
        return Codes;
    Codes.push_back(0xD8);
    for (const markerwalk::TMarker& Marker : Result.Markers)
        Codes.push_back(Marker.Code);
    if (ScanAt != nullptr && Result.ReachedSos())
        *ScanAt = qsizetype(Result.Sos()->Offset);
    return Codes;
}

// Delivers a drop of the given local files the way the desktop does: drag
// enter, then drop; the window handles the names once the drop is over.
inline bool DropFiles(QWidget* Window, const QStringList& FileNames)
{
    QMimeData Data;
    QList<QUrl> Urls;
    for (const QString& Name : FileNames)
        Urls << QUrl::fromLocalFile(Name);
    Data.setUrls(Urls);
    const QPointF Where(240, 150);
    QDragEnterEvent Enter(Where.toPoint(), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window, &Enter);
    if (!Enter.isAccepted())
        return false;
    QDropEvent Drop(Where, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window, &Drop);
    QCoreApplication::sendPostedEvents();
    return Drop.isAccepted();
}

inline QString CorpusDir()
{
    // Made absolute once, before a test changes the current folder: on
    // Windows the build's path has no drive and would follow the current one.
    static const QString Dir = QFileInfo(QStringLiteral(MINIPIC_CORPUS_DIR)).absoluteFilePath();
    return Dir;
}

// The named corpus photo (a path below the corpus folder), or an empty string after failing (under CI) or
// skipping the calling test.
#define REQUIRE_CORPUS_PHOTO(Var, Name)                                                   \
    const QString Var = CorpusDir() + QStringLiteral("/") + QString(Name);                 \
    do {                                                                                  \
        if (!QFile::exists(Var)) {                                                        \
            if (std::getenv("CI"))                                                        \
                QFAIL(qPrintable(QStringLiteral("corpus photo missing: ") + Var));       \
            QSKIP(qPrintable(QStringLiteral("corpus photo missing: ") + Var));           \
        }                                                                                 \
    } while (0)

// On Windows the tests draw with the fonts of a folder of the build machine
// (see tests/CMakeLists.txt), which has none of Windows' own: the Japanese
// one from there stands in for the Japanese UI font the window asks for.
#ifdef Q_OS_WIN
#define MINIPIC_TEST_FONTS() QFont::insertSubstitution(QStringLiteral("Yu Gothic UI"), QStringLiteral("Noto Sans CJK JP"))
#else
#define MINIPIC_TEST_FONTS() (void)0
#endif

// The test's entry point, with the program's application object (title,
// icon and the top-level error handler) instead of a plain QApplication.
#define MINIPIC_TEST_MAIN(TestClass)                                                      \
    int main(int argc, char** argv)                                                       \
    {                                                                                     \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                               \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                      \
        MINIPIC_TEST_FONTS();                                                             \
        TMinipicApplication Application(argc, argv);                                      \
        TestClass Test;                                                                   \
        return QTest::qExec(&Test, argc, argv);                                           \
    }
