// The main window on damaged, hostile and non-regular files, dropped as a
// user drops them: one report (the program's "ERROR: " message box, or the
// decoder's message through the top-level error handler), no save dialog,
// and nothing new on disk.

#include <filesystem>
#include <fstream>

#include <QTemporaryDir>

#include <QtGlobal>
#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

#include "AppTestSupport.h"
#include "Unit1.h"
#include "platform/FileIO.h"
#include "platform/JpegImage.h"

namespace {

QByteArray ToQt(const TMemoryStream& S)
{
    // Copies the bytes, so the result does not depend on the stream's lifetime.
    return QByteArray(reinterpret_cast<const char*>(S.Memory()), S.Size());
}

// A small picture of our own encoder, its frame header claiming Width x Height.
QByteArray HostileFrame(bool Progressive, uint16_t Width, uint16_t Height)
{
    TJpegImage P;
    P.SetWidth(17);
    P.SetHeight(9);
    P.SetProgressiveEncoding(Progressive);
    TMemoryStream S;
    P.SaveToStream(S);
    QByteArray B = ToQt(S);
    // Walks the segments from behind SOI. The bound of 9 covers the marker, length, precision,
    // height and width of a frame header, so the writes below stay in range.
    for (qsizetype Pos = 2; Pos + 9 <= B.size();) {
        const uchar Code = uchar(B[Pos + 1]);
        // SOF0 or SOF2, for baseline or progressive encoding. Only the claimed size changes, high
        // byte first: 65500 is 0xFFDC, stored as FF DC. The scan data remains that of a 17 x 9
        // picture.
        if (Code == 0xC0 || Code == 0xC2) {
            B[Pos + 5] = char(Height >> 8);
            B[Pos + 6] = char(Height & 0xFF);
            B[Pos + 7] = char(Width >> 8);
            B[Pos + 8] = char(Width & 0xFF);
            break;
        }
        // The length field counts its own two bytes but not the marker's, so a length of 16 moves
        // Pos by 18. The uchar casts keep bytes above 0x7F from turning negative.
        Pos += 2 + (uchar(B[Pos + 2]) << 8 | uchar(B[Pos + 3]));
    }
    return B;
}

} // namespace

class TWindowDamagedTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TFakeInteraction> User;
    // Built on *User, so it is created after User and destroyed before it.
    std::unique_ptr<TForm1> Form;
    std::unique_ptr<QTemporaryDir> Dir;

    QString InDir(const QString& Name) const { return Dir->filePath(Name); }
    // QDir::System is needed for pipes and other special files to be listed.
    QStringList Listing() const { return QDir(Dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name); }

private slots:
    void init()
    {
        User = std::make_unique<TFakeInteraction>();
        User->DialogAnswer = AcceptProposal;
        Form = std::make_unique<TForm1>(*User);
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(Dir->isValid());
        // The application shares the form's fake, so that reports from either are counted
        // together.
        qobject_cast<TMinipicApplication*>(qApp)->SetInteraction(User.get());
    }

    void cleanup()
    {
        // The application was given a raw pointer, which must be withdrawn before User is
        // destroyed.
        qobject_cast<TMinipicApplication*>(qApp)->SetInteraction(nullptr);
        Form.reset();
        User.reset();
        Dir.reset();
    }

    void turnedDownWithOneReportAndNothingWritten_data()
    {
        // Kind selects the file to build and also names it. A Report starting with "ERROR: " must
        // equal the message box text; any other non-empty one must occur in the decoder's message.
        QTest::addColumn<QString>("Kind");
        QTest::addColumn<QString>("Report"); // the message box, or part of the decoder's message
        QTest::newRow("frame of 65500 x 65500") << "huge" << "JPEG image too large: 65500 x 65500";
        QTest::newRow("progressive 16384 x 16384 from a few hundred bytes") << "thin" << "too large for its data";
        // An empty Report accepts either way of reporting, whatever the decoder's wording.
        QTest::newRow("photo cut inside its header") << "cut" << "";
        QTest::newRow("empty file") << "empty" << Unit1Messages::ReadFailed;
#ifdef Q_OS_LINUX
        // Devices and pipes under a photo's name: Linux's.
        QTest::newRow("/dev/zero behind a .jpg name") << "zero" << Unit1Messages::ReadFailed;
        QTest::newRow("pipe") << "pipe" << Unit1Messages::ReadFailed;
#endif
        QTest::newRow("larger than 1 GiB") << "big" << Unit1Messages::ReadFailed;
    }

    void turnedDownWithOneReportAndNothingWritten()
    {
        QFETCH(QString, Kind);
        QFETCH(QString, Report);
        const QString Name = InDir(Kind + ".jpg");
        const std::string Path = Name.toStdString();
        if (Kind == "huge")
            QVERIFY(WriteBytes(Name, HostileFrame(false, 65500, 65500)));
        else if (Kind == "thin")
            QVERIFY(WriteBytes(Name, HostileFrame(true, 16384, 16384)));
        else if (Kind == "cut") {
            REQUIRE_CORPUS_PHOTO(Photo, "Canon_40D.jpg");
            QFile In(Photo);
            QVERIFY(In.open(QIODevice::ReadOnly));
            QVERIFY(WriteBytes(Name, In.readAll().left(1000)));
        } else if (Kind == "empty")
            QVERIFY(WriteBytes(Name, QByteArray()));
#ifdef Q_OS_LINUX
        else if (Kind == "zero")
            std::filesystem::create_symlink("/dev/zero", Path);
        else if (Kind == "pipe")
            QCOMPARE(mkfifo(Path.c_str(), 0600), 0);
#endif
        else if (Kind == "big") {
            std::ofstream(Path).close();
            // Extends the file to one byte over the limit without writing its content.
            std::filesystem::resize_file(Path, uintmax_t(MaxLoadFileSize) + 1);
        }
        // Taken after the input file is made, so that a difference later can only come from the
        // drop.
        const QStringList Before = Listing();

        QVERIFY(DropFiles(Form.get(), {Name}));

        // Exactly one report in total also makes the index 0 accesses below valid: if Errors is
        // empty, Messages holds one entry.
        QCOMPARE(User->Messages.size() + User->Errors.size(), 1);
        if (Report.startsWith("ERROR: "))
            QCOMPARE(User->Messages, QStringList({Report}));
        else if (!User->Errors.isEmpty())
            QVERIFY2(User->Errors[0].contains(Report), qPrintable(User->Errors[0]));
        else
            QVERIFY2(Report.isEmpty() && User->Messages[0].startsWith("ERROR: "), qPrintable(User->Messages[0]));
        QVERIFY(User->Dialogs.empty());
        QCOMPARE(Listing(), Before);
    }
};

MINIPIC_TEST_MAIN(TWindowDamagedTest)
#include "WindowDamagedTest.moc"
