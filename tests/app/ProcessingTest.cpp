// Whole runs of the main window on real photos, the preview and its size
// label, the mended failure messages, and errors that reach the
// application's top-level handler.

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <QtGlobal>
#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <QBuffer>
#include <QCheckBox>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "Unit1.h"
#include "jpeg/ExifUtils.h"
#include "jpeg/ThumbnailAudit.h"
#include "platform/JpegImage.h"

using namespace Unit1Messages;

namespace {

// The Exif block of a JPEG file as our own reader sees it.
std::unique_ptr<TExifData> ReadExif(const QByteArray& Jpeg)
{
    TMemoryStream Stream;
    Stream.WriteBuffer(Jpeg.constData(), Jpeg.size());
    Stream.SetPosition(0);
    auto Exif = std::make_unique<TExifData>();
    Exif->LoadFromStream(Stream);
    return Exif;
}

QByteArray ThumbnailBytes(TExifData& Exif)
{
    return QByteArray(reinterpret_cast<const char*>(Exif.Thumbnail.Memory()), Exif.Thumbnail.Size());
}

// The value of a one-value LONG field, or -1 when the list has none.
int64_t LongValue(const TIFDList& List, uint16_t Tag)
{
    for (int I = 0; I < List.Count(); ++I) {
        const auto* Field = dynamic_cast<const TIFDField_LONG*>(List.GetField(I));
        if (Field != nullptr && Field->Tag == Tag && Field->Values.size() == 1)
            return Field->Values[0];
    }
    return -1;
}

// A JPEG whose Exif block holds Thumbnail as its thumbnail, and in IFD0 the
// given Orientation (none when 0).
bool JpegWithThumbnail(TMemoryStream& Stream, const QByteArray& Thumbnail, uint16_t Orientation = 0)
{
    TExifData Exif;
    static const char Make[] = "Test";
    Exif.IFD0.Add(std::make_unique<TIFDField_ASCII>(0x010F, Make, uint32_t(sizeof Make)));
    if (Orientation != 0)
        Exif.IFD0.Add(std::make_unique<TIFDField_SHORT>(0x0112, &Orientation, 1u, false));
    Exif.Thumbnail.WriteBuffer(Thumbnail.constData(), Thumbnail.size());
    TMemoryStream Payload;
    Exif.SaveToStream(Payload, false);
    const QByteArray Picture = SmallJpeg(64, 48);
    Stream.WriteBuffer(Picture.constData(), Picture.size());
    Stream.SetPosition(0);
    return ReplaceJpegSegment(Stream, Payload.Memory(), uint32_t(Payload.Size()), 0xE1);
}

// A JPEG padded after its end marker to exactly Size bytes; decoders stop at
// the end marker, so it still decodes.
QByteArray JpegOfSize(qsizetype Size)
{
    QByteArray Bytes = SmallJpeg(8, 8, 50);
    Bytes.append(QByteArray(Size - Bytes.size(), '\0'));
    return Bytes;
}

// A 32 x 16 JPEG in four solid quarters: red, green on top; blue, white below.
QByteArray QuarteredJpeg()
{
    QImage Picture(32, 16, QImage::Format_RGB32);
    Picture.fill(Qt::white);
    const QColor Quarters[] = {Qt::red, Qt::green, Qt::blue};
    for (int Q = 0; Q < 3; ++Q)
        for (int Y = 0; Y < 8; ++Y)
            for (int X = 0; X < 16; ++X)
                Picture.setPixelColor((Q % 2) * 16 + X, (Q / 2) * 8 + Y, Quarters[Q]);
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    Picture.save(&Buffer, "JPG", 95);
    return Bytes;
}

// The colour nearest to the pixel at (X, Y): one letter of "RGBW".
char CornerColour(const QImage& Picture, int X, int Y)
{
    const QColor C = Picture.pixelColor(X, Y);
    const auto Near = [&](int R, int G, int B) {
        return qAbs(C.red() - R) < 60 && qAbs(C.green() - G) < 60 && qAbs(C.blue() - B) < 60;
    };
    return Near(255, 0, 0) ? 'R' : Near(0, 255, 0) ? 'G' : Near(0, 0, 255) ? 'B' : Near(255, 255, 255) ? 'W' : '?';
}

// The colours of the four corners, top left, top right, bottom left, bottom
// right, each read a few pixels inside.
QString Corners(const QImage& Picture)
{
    const int R = Picture.width() - 3;
    const int B = Picture.height() - 3;
    const char Letters[] = {CornerColour(Picture, 2, 2), CornerColour(Picture, R, 2), CornerColour(Picture, 2, B),
                            CornerColour(Picture, R, B)};
    return QString::fromLatin1(Letters, 4);
}

// Mean difference per channel of two pictures of the same size, 0 to 255.
double MeanDifference(const QImage& A, const QImage& B)
{
    const QImage A32 = A.convertToFormat(QImage::Format_RGB32);
    const QImage B32 = B.convertToFormat(QImage::Format_RGB32);
    double Sum = 0;
    for (int Y = 0; Y < A32.height(); ++Y)
        for (int X = 0; X < A32.width(); ++X) {
            const QRgb P = A32.pixel(X, Y);
            const QRgb Q = B32.pixel(X, Y);
            Sum += qAbs(qRed(P) - qRed(Q)) + qAbs(qGreen(P) - qGreen(Q)) + qAbs(qBlue(P) - qBlue(Q));
        }
    return Sum / (3.0 * A32.width() * A32.height());
}

// A JPEG of random pixels: it compresses badly, so its size is about
// Width * Height bytes.
QByteArray NoiseJpeg(int Width, int Height)
{
    QImage Picture(Width, Height, QImage::Format_RGB32);
    QRandomGenerator Random(18);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Picture.setPixel(X, Y, Random.generate() | 0xFF000000u);
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    Picture.save(&Buffer, "JPG", 90);
    return Bytes;
}

#ifdef Q_OS_LINUX
// A file system of 4 KiB, or a read-only one, mounted over a folder for the
// life of this object. Needs root; it mounts in a mount namespace of this
// process alone, so nothing outside the test sees it.
struct TMount {
    enum TKind { Tiny, ReadOnly };
    QByteArray Where;
    bool Done = false;

    TMount(const QString& Folder, TKind Kind, QString& Why) : Where(QFile::encodeName(Folder))
    {
        static const bool OwnNamespace =
            unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        Done = OwnNamespace
            && mount("tmpfs", Where.constData(), "tmpfs", Kind == ReadOnly ? MS_RDONLY : 0, "size=4k") == 0;
        if (!Done)
            Why = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~TMount()
    {
        if (Done)
            umount2(Where.constData(), MNT_DETACH);
    }
    TMount(const TMount&) = delete;
    TMount& operator=(const TMount&) = delete;
};
#endif

// Digits grouped by threes from the right with Separator.
QString Grouped(qint64 Value, const QString& Separator)
{
    QString Digits = QString::number(Value);
    for (qsizetype I = Digits.size() - 3; I > 0; I -= 3)
        Digits.insert(I, Separator);
    return Digits;
}

} // namespace

class TProcessingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TFakeInteraction> User;
    std::unique_ptr<TForm1> Form;
    std::unique_ptr<QTemporaryDir> Dir;

    QString InDir(const QString& Name) const { return Dir->filePath(Name); }

    QStringList FilesInDir() const { return QDir(Dir->path()).entryList(QDir::Files, QDir::Name); }

    void SelectSizeItem(int Index)
    {
        Form->RadioGroup_MinipicSize->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)[Index]->click();
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init()
    {
        User = std::make_unique<TFakeInteraction>();
        Form = std::make_unique<TForm1>(*User);
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(Dir->isValid());
        qobject_cast<TMinipicApplication*>(qApp)->SetInteraction(User.get());
    }

    void cleanup()
    {
        qobject_cast<TMinipicApplication*>(qApp)->SetInteraction(nullptr);
        Form.reset();
        User.reset();
        Dir.reset();
    }

    void thumbnailRun()
    {
        REQUIRE_CORPUS_PHOTO(Photo, "Canon_40D.jpg");
        QVERIFY(QFile::copy(Photo, InDir("Canon_40D.jpg")));
        const QByteArray Original = ReadBytes(Photo);
        const QSize PhotoSize = QImageReader(Photo).size();
        QVERIFY(PhotoSize.width() > PhotoSize.height()); // a landscape photo

        SelectSizeItem(0); // 240 pixels
        User->DialogAnswer = AcceptProposal;
        Form->ProcessFile(Utf8(InDir("Canon_40D.jpg")));

        QCOMPARE(User->Messages, QStringList());
        QCOMPARE(User->Dialogs.size(), size_t(1));
        QCOMPARE(FilesInDir(), QStringList({"Canon_40D(1).jpg", "Canon_40D.jpg"}));
        QCOMPARE(ReadBytes(InDir("Canon_40D.jpg")), Original); // the input is never written

        const QByteArray Output = ReadBytes(InDir("Canon_40D(1).jpg"));
        const std::vector<int> Markers = MarkersBeforeScan(Output);
        QVERIFY(Markers.size() > 2);
        QCOMPARE(Markers[1], 0xE1); // the new Exif block right after SOI
        QVERIFY(std::count(Markers.begin(), Markers.end(), 0xE0) == 0);

        const auto Exif = ReadExif(Output);
        QCOMPARE(LongValue(Exif->ExifIFD, 0xA002), int64_t(PhotoSize.width()));
        QCOMPARE(LongValue(Exif->ExifIFD, 0xA003), int64_t(PhotoSize.height()));
        const QByteArray Thumbnail = ThumbnailBytes(*Exif);
        const QImage ThumbnailPicture = QImage::fromData(Thumbnail, "JPG");
        const QSize Expected(240, 240 * PhotoSize.height() / PhotoSize.width());
        QCOMPARE(ThumbnailPicture.size(), Expected);

        // The preview shows that thumbnail at its own size, centred.
        const QPixmap Preview = Form->Image1->pixmap();
        QCOMPARE(Preview.size(), Expected);
        QCOMPARE(Preview.toImage().convertToFormat(QImage::Format_RGB32),
                 ThumbnailPicture.convertToFormat(QImage::Format_RGB32));
        const QImage Shown = Form->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(Shown.size(), QSize(240, 240));
        // Centred: an odd margin may put the extra pixel on either side.
        const QImage Thumb32 = ThumbnailPicture.convertToFormat(QImage::Format_RGB32);
        const int Left = (240 - Expected.width()) / 2;
        const int Top = (240 - Expected.height()) / 2;
        bool Found = false;
        for (int X : {Left, 240 - Expected.width() - Left})
            for (int Y : {Top, 240 - Expected.height() - Top})
                Found = Found || Shown.copy(QRect(QPoint(X, Y), Expected)) == Thumb32;
        QVERIFY2(Found, "the preview is not drawn at its own size in the middle");

        QCOMPARE(Form->Label_DataSize->text(), " " + Grouped(Thumbnail.size(), ",") + " bytes ");
        QCOMPARE(Form->Label_DataSize->geometry().right() + 1, 462);
    }

    void removalRun()
    {
        REQUIRE_CORPUS_PHOTO(Photo, "Canon_40D.jpg");
        QVERIFY(QFile::copy(Photo, InDir("x.jpg")));
        const QByteArray Original = ReadBytes(Photo);

        // An earlier run leaves a preview and a size.
        Form->ProcessFile(Utf8(InDir("x.jpg")));
        QVERIFY(!Form->Image1->pixmap().isNull());
        const QString EarlierSize = Form->Label_DataSize->text();
        QVERIFY(EarlierSize != " 0 bytes ");

        Form->CheckBox_DeleteExif->click();
        User->DialogAnswer = AcceptProposal;
        Form->ProcessFile(Utf8(InDir("x.jpg")));
        QCOMPARE(User->Messages, QStringList());
        const QByteArray Output = ReadBytes(InDir("x(1).jpg"));
        const std::vector<int> Markers = MarkersBeforeScan(Output);
        QVERIFY(Markers.size() > 2);
        QCOMPARE(Markers.back(), 0xDA);
        for (int Code : Markers)
            QVERIFY2(Code != 0xE0 && Code != 0xE1, qPrintable(QString::number(Code, 16)));
        // The picture data is copied as it was.
        qsizetype ScanOut = 0;
        qsizetype ScanIn = 0;
        MarkersBeforeScan(Output, &ScanOut);
        MarkersBeforeScan(Original, &ScanIn);
        QVERIFY(ScanOut > 0 && ScanIn > 0);
        QCOMPARE(Output.mid(ScanOut), Original.mid(ScanIn));

        // No thumbnail in the result: the size of the earlier one goes too.
        QVERIFY(Form->Image1->pixmap().isNull());
        QCOMPARE(Form->Label_DataSize->text(), QStringLiteral(" 0 bytes "));
        QCOMPARE(Form->Label_DataSize->geometry().right() + 1, 462);
    }

    // The check box removes all Exif data but what decides how the picture
    // is shown: a photo stored turned keeps its Orientation, and nothing else.
    void removalKeepsTheOrientationOfATurnedPhoto()
    {
        REQUIRE_CORPUS_PHOTO(Photo, "orientation/landscape_6.jpg");
        QVERIFY(QFile::copy(Photo, InDir("t.jpg")));
        Form->CheckBox_DeleteExif->click();
        User->DialogAnswer = AcceptProposal;
        Form->ProcessFile(Utf8(InDir("t.jpg")));
        QCOMPARE(User->Messages, QStringList());
        const auto Exif = ReadExif(ReadBytes(InDir("t(1).jpg")));
        QVERIFY(Exif);
        QCOMPARE(ShownOrientation(*Exif), 6);
        QCOMPARE(Exif->Thumbnail.Size(), 0);
        QCOMPARE(Exif->GPSIFD.Count(), 0);
        for (int I = 0; I < Exif->IFD0.Count(); ++I)
            QVERIFY2(Exif->IFD0.GetField(I)->Tag != 0x010F && Exif->IFD0.GetField(I)->Tag != 0x0132,
                     "a camera or a date is left");
    }

    // A photo whose picture data end at half: its thumbnail may be the only
    // whole view left, so the window asks before it makes a new one from
    // the damage (No by default); the removal needs no question.
    void damagedPhotoAsksFirst()
    {
        const QByteArray Whole = SmallJpeg(320, 240);
        qsizetype ScanAt = 0;
        MarkersBeforeScan(Whole, &ScanAt);
        QVERIFY(ScanAt > 0);
        const QByteArray Damaged = Whole.left((ScanAt + Whole.size()) / 2);
        QVERIFY(WriteBytes(InDir("cut.jpg"), Damaged));
        User->DialogAnswer = AcceptProposal;

        User->ConfirmAnswer = false;
        Form->ProcessFile(Utf8(InDir("cut.jpg")));
        QCOMPARE(User->Questions.size(), 1);
        QVERIFY2(User->Questions[0].startsWith(Unit1Messages::Translated(Unit1Messages::DataEndEarly)),
                 qPrintable(User->Questions[0]));
        QCOMPARE(User->Dialogs.size(), size_t(0));
        QCOMPARE(User->Messages, QStringList());
        QCOMPARE(FilesInDir(), QStringList({"cut.jpg"}));
        QVERIFY(Form->Image1->pixmap().isNull());

        User->ConfirmAnswer = true;
        Form->ProcessFile(Utf8(InDir("cut.jpg")));
        QCOMPARE(User->Questions.size(), 2);
        QCOMPARE(User->Dialogs.size(), size_t(1));
        QCOMPARE(FilesInDir(), QStringList({"cut(1).jpg", "cut.jpg"}));
        QVERIFY(ThumbnailBytes(*ReadExif(ReadBytes(InDir("cut(1).jpg")))).size() > 0);
        QCOMPARE(ReadBytes(InDir("cut.jpg")), Damaged);

        Form->CheckBox_DeleteExif->click();
        Form->ProcessFile(Utf8(InDir("cut.jpg")));
        QCOMPARE(User->Questions.size(), 2);
        QCOMPARE(FilesInDir(), QStringList({"cut(1).jpg", "cut(2).jpg", "cut.jpg"}));
    }

    void cancelKeepsPreviewAndWritesNothing()
    {
        REQUIRE_CORPUS_PHOTO(Photo, "Nikon_D70.jpg");
        QVERIFY(QFile::copy(Photo, InDir("n.jpg")));
        Form->ProcessFile(Utf8(InDir("n.jpg")));
        QCOMPARE(User->Dialogs.size(), size_t(1));
        QCOMPARE(FilesInDir(), QStringList({"n.jpg"}));
        const QPixmap Preview = Form->Image1->pixmap();
        QCOMPARE(qMax(Preview.width(), Preview.height()), 180); // the default size
        QVERIFY(Form->Label_DataSize->text() != " 0 bytes ");
    }

    void failedEditIsNotOffered_data()
    {
        QTest::addColumn<bool>("Removal");
        QTest::addColumn<QString>("Message");
        QTest::newRow("thumbnail mode") << false << UpdateFailed;
        QTest::newRow("removal mode") << true << DeleteFailed;
    }

    void failedEditIsNotOffered()
    {
        // An APP0 segment whose length field reads 0: the decoder reads over
        // it and its payload with a warning, the segment walk gives up.
        QFETCH(bool, Removal);
        QFETCH(QString, Message);
        QByteArray Jpeg = SmallJpeg(40, 30);
        QCOMPARE(MarkersBeforeScan(Jpeg)[1], 0xE0);
        Jpeg[4] = 0;
        Jpeg[5] = 0;
        QVERIFY(WriteBytes(InDir("odd.jpg"), Jpeg));

        Form->CheckBox_DeleteExif->setChecked(Removal);
        User->DialogAnswer = AcceptProposal;
        Form->ProcessFile(Utf8(InDir("odd.jpg")));
        QCOMPARE(User->Messages, QStringList({Message}));
        QVERIFY(User->Dialogs.empty());
        QCOMPARE(FilesInDir(), QStringList({"odd.jpg"}));
        QVERIFY(User->Errors.isEmpty());
    }

    // Each way a file can fail after a good one: by its name, by a read that
    // gives nothing, by an edit that does not succeed, by a decoder error
    // that reaches the top-level handler.
    void failedFileClearsPreview_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QByteArray>("Bytes");
        QTest::addColumn<bool>("ViaHandler");
        QByteArray NoSegmentWalk = SmallJpeg(40, 30);
        NoSegmentWalk[4] = 0; // APP0 length 0: the decoder reads on, the update gives up
        NoSegmentWalk[5] = 0;
        QTest::newRow("not a JPEG name") << "x.png" << SmallJpeg(40, 30) << false;
        QTest::newRow("empty file") << "empty.jpg" << QByteArray() << false;
        QTest::newRow("update fails") << "odd.jpg" << NoSegmentWalk << false;
        QTest::newRow("decoder error") << "broken.jpg" << QByteArray("this is no JPEG file at all") << true;
    }

    void failedFileClearsPreview()
    {
        QFETCH(QString, Name);
        QFETCH(QByteArray, Bytes);
        QFETCH(bool, ViaHandler);
        QVERIFY(WriteBytes(InDir("good.jpg"), SmallJpeg(64, 48)));
        Form->ProcessFile(Utf8(InDir("good.jpg")));
        QVERIFY(!Form->Image1->pixmap().isNull());
        QVERIFY(Form->Label_DataSize->text() != " 0 bytes ");

        QVERIFY(WriteBytes(InDir(Name), Bytes));
        QVERIFY(DropFiles(Form.get(), {InDir(Name)}));
        QCOMPARE(User->Errors.size(), ViaHandler ? 1 : 0);
        QCOMPARE(User->Messages.size(), ViaHandler ? 0 : 1);
        QVERIFY(Form->Image1->pixmap().isNull());
        QCOMPARE(Form->Label_DataSize->text(), QStringLiteral(" 0 bytes "));
        QCOMPARE(Form->Label_DataSize->geometry().right() + 1, 462);
    }

    // A maker note so large that the asked thumbnail does not fit beside it
    // in one APP1 segment: a smaller one is made and the window says so; with
    // no room at all, an error and nothing offered.
    void oversizedExifBlock_data()
    {
        QTest::addColumn<int>("NoteSize");
        QTest::addColumn<bool>("NoRoom");
        QTest::newRow("smaller thumbnail") << 63000 << false;
        QTest::newRow("no room") << 65500 << true;
    }

    void oversizedExifBlock()
    {
        QFETCH(int, NoteSize);
        QFETCH(bool, NoRoom);
        TExifData Exif;
        const QByteArray Note(NoteSize, 'n');
        Exif.ExifIFD.Add(std::make_unique<TIFDField_UNDEFINED>(0x927C, Note.constData(), uint32_t(Note.size())));
        TMemoryStream Payload, Stream;
        Exif.SaveToStream(Payload, false);
        QImage Picture(480, 360, QImage::Format_RGB32);
        for (int Y = 0; Y < Picture.height(); ++Y)
            for (int X = 0; X < Picture.width(); ++X)
                Picture.setPixel(X, Y, qRgb((X * 37 + Y * 11) % 256, (X * Y) % 256, (X ^ Y) % 256));
        QByteArray Jpeg;
        QBuffer Buffer(&Jpeg);
        Buffer.open(QIODevice::WriteOnly);
        QVERIFY(Picture.save(&Buffer, "JPG", 95));
        Stream.WriteBuffer(Jpeg.constData(), Jpeg.size());
        Stream.SetPosition(0);
        QVERIFY(ReplaceJpegSegment(Stream, Payload.Memory(), uint32_t(Payload.Size()), 0xE1));
        QVERIFY(WriteBytes(InDir("big.jpg"), QByteArray(reinterpret_cast<const char*>(Stream.Memory()), Stream.Size())));

        User->DialogAnswer = AcceptProposal;
        Form->ProcessFile(Utf8(InDir("big.jpg")));
        QVERIFY(User->Errors.isEmpty());
        if (NoRoom) {
            QCOMPARE(User->Messages, QStringList({NoRoomForThumbnail}));
            QVERIFY(User->Dialogs.empty());
            QCOMPARE(FilesInDir(), QStringList({"big.jpg"}));
            return;
        }
        const QRegularExpressionMatch Used =
            QRegularExpression(QStringLiteral("\\((\\d+) px, Q(\\d+)\\) $")).match(Form->Label_DataSize->text());
        QVERIFY2(Used.hasMatch(), qPrintable(Form->Label_DataSize->text()));
        const int Size = Used.captured(1).toInt();
        QVERIFY(Size < Form->GetThumbnailSize() || Used.captured(2).toInt() < Form->GetThumbnailQuality());
        QCOMPARE(User->Messages, QStringList({ThumbnailLowered.arg(Form->GetThumbnailSize())
                                                  .arg(Form->GetThumbnailQuality())
                                                  .arg(Size)
                                                  .arg(Used.captured(2))}));
        const QPixmap Preview = Form->Image1->pixmap();
        QCOMPARE(qMax(Preview.width(), Preview.height()), Size);
        QCOMPARE(FilesInDir(), QStringList({"big(1).jpg", "big.jpg"}));
    }

    void saveFailureGivesReason_data()
    {
        QTest::addColumn<QString>("Kind");
        QTest::addColumn<QString>("Reason");
        QTest::newRow("missing folder") << "missing" << "保存先のフォルダが見つかりません (folder not found)";
        QTest::newRow("read-only file") << "read-only file" << "保存先に書き込む権限がありません (no permission)";
#ifdef Q_OS_LINUX
        // Folder rights and file systems of our own: Linux's.
        QTest::newRow("no permission") << "permission" << "保存先に書き込む権限がありません (no permission)";
        QTest::newRow("read-only file system") << "read-only" << "保存先は読み取り専用です (read-only file system)";
        QTest::newRow("full disk") << "full" << "保存先のディスクに空きがありません (disk full)";
#endif
    }

    void saveFailureGivesReason()
    {
        QFETCH(QString, Kind);
        QFETCH(QString, Reason);
        // Big enough not to fit the smallest file system.
        QVERIFY(WriteBytes(InDir("x.jpg"), NoiseJpeg(160, 120)));
        const QString Folder = InDir("target");
        QVERIFY(QDir().mkdir(Folder));
#ifdef Q_OS_LINUX
        std::optional<TMount> Mounted;
        const auto SaveAs = [](unsigned User) { setfsuid(User); };
        const bool Root = geteuid() == 0;
#else
        const auto SaveAs = [](unsigned) {};
        const bool Root = false;
#endif
        bool AsNobody = false;
        // Others may pass through the test's folder, as through a home folder.
        QVERIFY(QFile::setPermissions(Dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadOther | QFile::ExeOther));
        if (Kind == "missing") {
            QVERIFY(QDir().rmdir(Folder));
        } else if (Kind == "permission") {
            // Root passes every permission check: it saves with the file
            // system rights of nobody instead.
            QVERIFY(QFile::setPermissions(Folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                                      | QFile::ExeOther));
            AsNobody = Root;
        } else if (Kind == "read-only file") {
            QVERIFY(WriteBytes(Folder + QStringLiteral("/x(1).jpg"), "kept"));
            QVERIFY(QFile::setPermissions(Folder + QStringLiteral("/x(1).jpg"), QFile::ReadOwner | QFile::ReadOther));
            AsNobody = Root;
#ifndef Q_OS_LINUX
            // Windows refuses to write or replace a read-only file; Wine run
            // by root marks it so and writes it all the same.
            if (QFile Probe(Folder + QStringLiteral("/x(1).jpg")); Probe.open(QIODevice::Append))
                QSKIP("this system writes read-only files (Wine run by root)");
#endif
        } else {
#ifdef Q_OS_LINUX
            QString Why;
            Mounted.emplace(Folder, Kind == "read-only" ? TMount::ReadOnly : TMount::Tiny, Why);
            if (!Mounted->Done)
                QSKIP(qPrintable(QStringLiteral("cannot mount a file system of our own here: ") + Why));
#endif
        }
        const QString Target = Folder + QStringLiteral("/x(1).jpg");
        User->DialogAnswer = [&](const TFileDialogSettings&) -> std::optional<QString> {
            if (AsNobody)
                SaveAs(65534);
            return Target;
        };
        Form->ProcessFile(Utf8(InDir("x.jpg")));
        if (AsNobody)
            SaveAs(0);

        QCOMPARE(User->Messages, QStringList({SaveFailed + QStringLiteral("\r\n") + Reason}));
        QCOMPARE(User->Messages[0].split(QStringLiteral("\r\n")).first(), SaveFailed);
        // Nothing written, no temporary file left.
        const QStringList Left = QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (Kind == "read-only file") {
            QCOMPARE(Left, QStringList({"x(1).jpg"}));
            QCOMPARE(ReadBytes(Target), QByteArray("kept"));
        } else {
            QVERIFY(!QFile::exists(Target));
            QCOMPARE(Left, QStringList());
        }
    }

    void dataSizeLabel_data()
    {
        QTest::addColumn<QLocale>("Locale");
        QTest::addColumn<int>("Size");
        QTest::addColumn<QString>("Caption");
        const QLocale English(QLocale::English, QLocale::UnitedStates);
        const QLocale German(QLocale::German, QLocale::Germany);
        QTest::newRow("999, English") << English << 999 << " 999 bytes ";
        QTest::newRow("999, German") << German << 999 << " 999 bytes ";
        QTest::newRow("12345, English") << English << 12345 << " 12,345 bytes ";
        QTest::newRow("12345, German") << German << 12345 << " 12.345 bytes ";
        QTest::newRow("1000, German") << German << 1000 << " 1.000 bytes ";
    }

    void dataSizeLabel()
    {
        QFETCH(QLocale, Locale);
        QFETCH(int, Size);
        QFETCH(QString, Caption);
        const QLocale Before;
        QLocale::setDefault(Locale);
        TMemoryStream Stream;
        QVERIFY(JpegWithThumbnail(Stream, JpegOfSize(Size)));
        Form->ShowThumbnailPreview(Stream);
        QLocale::setDefault(Before);
        QCOMPARE(Form->Label_DataSize->text(), Caption);
        QCOMPARE(Form->Label_DataSize->geometry().right() + 1, 462);
        QCOMPARE(Form->Image1->pixmap().size(), QSize(8, 8));
    }

    void previewFollowsOrientation_data()
    {
        QTest::addColumn<int>("Orientation");
        QTest::addColumn<QSize>("Size");
        QTest::addColumn<QString>("Corners"); // top left, top right, bottom left, bottom right
        // The stored thumbnail is R G / B W, 32 x 16.
        QTest::newRow("none") << 0 << QSize(32, 16) << "RGBW";
        QTest::newRow("1 as stored") << 1 << QSize(32, 16) << "RGBW";
        QTest::newRow("2 mirrored") << 2 << QSize(32, 16) << "GRWB";
        QTest::newRow("3 upside down") << 3 << QSize(32, 16) << "WBGR";
        QTest::newRow("4 flipped") << 4 << QSize(32, 16) << "BWRG";
        QTest::newRow("5 transposed") << 5 << QSize(16, 32) << "RBGW";
        QTest::newRow("6 quarter clockwise") << 6 << QSize(16, 32) << "BRWG";
        QTest::newRow("7 transversed") << 7 << QSize(16, 32) << "WGBR";
        QTest::newRow("8 quarter anticlockwise") << 8 << QSize(16, 32) << "GWRB";
        QTest::newRow("9 out of range") << 9 << QSize(32, 16) << "RGBW";
    }

    void previewFollowsOrientation()
    {
        QFETCH(int, Orientation);
        QFETCH(QSize, Size);
        QFETCH(QString, Corners);
        TMemoryStream Stream;
        const QByteArray Thumbnail = QuarteredJpeg();
        QCOMPARE(::Corners(QImage::fromData(Thumbnail, "JPG")), QStringLiteral("RGBW"));
        QVERIFY(JpegWithThumbnail(Stream, Thumbnail, uint16_t(Orientation)));
        const QByteArray Before(reinterpret_cast<const char*>(Stream.Memory()), Stream.Size());

        Form->ShowThumbnailPreview(Stream);
        const QImage Preview = Form->Image1->pixmap().toImage();
        QCOMPARE(Preview.size(), Size);
        QCOMPARE(::Corners(Preview), Corners);
        // Only the preview turns: the file keeps its thumbnail as stored.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(Stream.Memory()), Stream.Size()), Before);
        QCOMPARE(Form->Label_DataSize->text(), FormatDataSize(Thumbnail.size()));
    }

    void portraitPhotosPreviewUpright()
    {
        // One scene stored in all eight orientations: every preview
        // must look like the one stored upright, and its saved thumbnail
        // must stay in the stored pixel order.
        QImage Upright;
        for (int Orientation = 1; Orientation <= 8; ++Orientation) {
            const QString Name = QStringLiteral("portrait_%1.jpg").arg(Orientation);
            REQUIRE_CORPUS_PHOTO(Photo, QStringLiteral("orientation/") + Name);
            QVERIFY(QFile::copy(Photo, InDir(Name)));
            User->DialogAnswer = AcceptProposal;
            Form->ProcessFile(Utf8(InDir(Name)));
            QCOMPARE(User->Messages, QStringList());
            const QImage Preview = Form->Image1->pixmap().toImage();
            QCOMPARE(Preview.size(), QSize(135, 180));
            // Each photo shows its own number in the middle (a mean difference
            // near 17); the scene mirrored either way differs by 38 and more.
            if (Orientation == 1)
                Upright = Preview;
            QVERIFY2(MeanDifference(Preview, Upright) < 25,
                     qPrintable(Name + QStringLiteral(": %1").arg(MeanDifference(Preview, Upright))));

            const auto Exif = ReadExif(ReadBytes(InDir(QStringLiteral("portrait_%1(1).jpg").arg(Orientation))));
            const QImage Stored = QImage::fromData(ThumbnailBytes(*Exif), "JPG");
            QCOMPARE(Stored.size(), Orientation >= 5 ? QSize(180, 135) : QSize(135, 180));
        }
    }

    void undecodableThumbnailEscapes()
    {
        TMemoryStream Stream;
        QVERIFY(JpegWithThumbnail(Stream, QByteArray(600, 'x')));
        Form->Image1->setPixmap(QPixmap(8, 8));
        QVERIFY_THROWS_EXCEPTION(EJpegError, Form->ShowThumbnailPreview(Stream));
        QVERIFY(Form->Image1->pixmap().isNull());
        QCOMPARE(Form->Label_DataSize->text(), QStringLiteral(" 0 bytes "));
    }

    void corruptJpegReachesTopLevelHandler()
    {
        QVERIFY(WriteBytes(InDir("broken.jpg"), "this is no JPEG file at all"));
        Form->Image1->setPixmap(QPixmap(8, 8)); // stands for an earlier result
        User->DialogAnswer = AcceptProposal;

        QVERIFY(DropFiles(Form.get(), {InDir("broken.jpg")}));

        QCOMPARE(User->ErrorTexts, QStringList({ReadFailed}));
        QCOMPARE(User->Errors.size(), 1);
        QVERIFY2(User->Errors[0].contains("JPEG"), qPrintable(User->Errors[0]));
        QVERIFY(User->Messages.isEmpty());
        QVERIFY(User->Dialogs.empty());
        QVERIFY(Form->Image1->pixmap().isNull());
        QVERIFY(!qobject_cast<TMinipicApplication*>(qApp)->Terminated());

        // The user went on: the next file is processed as usual.
        QVERIFY(WriteBytes(InDir("good.jpg"), SmallJpeg(40, 30)));
        Form->ProcessFile(Utf8(InDir("good.jpg")));
        QCOMPARE(FilesInDir(), QStringList({"broken.jpg", "good(1).jpg", "good.jpg"}));
    }

    void decodeErrorBox()
    {
        // A PNG named .jpg: the report says in Japanese that the JPEG file
        // could not be read, and keeps the decoder's words for the details.
        QImage Png(8, 8, QImage::Format_RGB32);
        Png.fill(Qt::gray);
        QVERIFY(Png.save(InDir("png.jpg"), "PNG"));
        QVERIFY(DropFiles(Form.get(), {InDir("png.jpg")}));
        QCOMPARE(User->ErrorTexts, QStringList({ReadFailed}));
        QCOMPARE(User->Errors.size(), 1);
        QVERIFY2(User->Errors[0].startsWith("Not a JPEG file"), qPrintable(User->Errors[0]));

        const std::unique_ptr<QMessageBox> Box = MakeErrorBox({ReadFailed, User->Errors[0]}, Form.get());
        QCOMPARE(Box->windowTitle(), QStringLiteral("Update Minipic"));
        QCOMPARE(Box->text(), ReadFailed);
        QCOMPARE(Box->detailedText(), User->Errors[0]);
        QVERIFY(!Box->informativeText().contains(User->Errors[0]));
        QCOMPARE(Box->defaultButton()->text(), QStringLiteral("続行 (&Continue)"));
        Box->show();
        QVERIFY(QTest::qWaitForWindowExposed(Box.get()));
        // The headline stands above the explanation, and no line is wrapped:
        // each fits its label whole, so each sentence ends its own line.
        QLabel* Headline = nullptr;
        QLabel* Explanation = nullptr;
        for (QLabel* Label : Box->findChildren<QLabel*>()) {
            if (Label->text() == Box->text())
                Headline = Label;
            else if (Label->text() == Box->informativeText())
                Explanation = Label;
        }
        QVERIFY(Headline != nullptr && Explanation != nullptr);
        QVERIFY(Headline->isVisible() && Explanation->isVisible());
        QVERIFY(Headline->geometry().bottom() <= Explanation->geometry().top());
        for (QLabel* Label : {Headline, Explanation}) {
            for (const QString& Line : Label->text().split(QLatin1Char('\n')))
                QVERIFY2(Label->fontMetrics().horizontalAdvance(Line) <= Label->contentsRect().width(),
                         qPrintable(Line));
        }
        QVERIFY(Explanation->text().split(QLatin1Char('\n')).first().endsWith(QStringLiteral("。")));
    }

    // Last: ending the program stops every event loop of this process.
    void endingAfterAnError()
    {
        QVERIFY(WriteBytes(InDir("broken.jpg"), "this is no JPEG file at all"));
        User->GoOnAfterError = false;
        QMetaObject::invokeMethod(Form.get(), [this] { Form->ProcessFile(Utf8(InDir("broken.jpg"))); },
                                  Qt::QueuedConnection);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(User->Errors.size(), 1);
        QVERIFY(qobject_cast<TMinipicApplication*>(qApp)->Terminated());
    }
};

MINIPIC_TEST_MAIN(TProcessingTest)
#include "ProcessingTest.moc"
