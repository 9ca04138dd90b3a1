// The window's command line: --version and --help, and a file named there
// processed exactly as a drop of that file would be.

#include <memory>

#include <QImageReader>
#include <QLabel>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "CommandLine.h"
#include "Unit1.h"

using namespace Unit1Messages;

// Checks that a file named on the command line ends in the same result as a drop of that file on
// the window. The parsing tests compare ParseStartArguments with a table of expected results. The
// window tests hand files to OpenStartFiles, deliver the posted events, then read what the
// scripted user recorded. Where a drop serves as the reference, it runs first in a window of its
// own. Each test gets a fresh temporary folder and must leave the process-wide current folder and
// interaction as the next test expects them.
class TStartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> Dir;
    QString OldCurrent;

    // One window with its own scripted user, as the program builds it.
    struct TRun {
        // Must stay declared before Form: members are built in this order and destroyed in
        // reverse, so the reference Form receives refers to a live user throughout.
        TFakeInteraction User;
        TForm1 Form{User};
        TRun() { User.DialogAnswer = AcceptProposal; }
    };

private slots:
    void init()
    {
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(Dir->isValid());
        OldCurrent = QDir::currentPath();
    }

    void cleanup()
    {
        // Leaves the temporary folder before Dir.reset() removes it, as some systems refuse to
        // delete a folder that is current.
        QDir::setCurrent(OldCurrent);
        // The users are locals of the test functions and are gone by now, even after a failed
        // check, so the application must not keep a pointer to one.
        qobject_cast<TMinipicApplication*>(qApp)->SetInteraction(nullptr);
        Dir.reset();
    }

    void parse_data()
    {
        QTest::addColumn<QStringList>("Arguments");
        QTest::addColumn<bool>("Version");
        QTest::addColumn<bool>("Help");
        QTest::addColumn<QStringList>("Files");
        QTest::addColumn<bool>("Error");

        const QString Cwd = QDir::currentPath() + QLatin1Char('/');
        QTest::newRow("nothing") << QStringList() << false << false << QStringList() << false;
        QTest::newRow("version") << QStringList{"--version"} << true << false << QStringList() << false;
        QTest::newRow("help") << QStringList{"--help"} << false << true << QStringList() << false;
        QTest::newRow("short help") << QStringList{"-h"} << false << true << QStringList() << false;
        // An absolute path of the system ("/" here, a drive on Windows).
        const QString Root = QDir::rootPath();
        QTest::newRow("absolute file") << QStringList{Root + "photos/a.jpg"} << false << false
                                       << QStringList{Root + "photos/a.jpg"} << false;
        QTest::newRow("relative file made absolute") << QStringList{"sub/a.JPG"} << false << false
                                                     << QStringList{Cwd + "sub/a.JPG"} << false;
        QTest::newRow("after -- a dash is a name") << QStringList{"--", "--version"} << false << false
                                                   << QStringList{Cwd + "--version"} << false;
        // An error does not empty the list: the name after the bad option is still expected in
        // Files.
        QTest::newRow("unknown option") << QStringList{"--bogus", "a.jpg"} << false << false
                                        << QStringList{Cwd + "a.jpg"} << true;
        // Two names are no parsing error; they are refused later, when OpenStartFiles gets them.
        QTest::newRow("two files") << QStringList{Root + "a.jpg", Root + "b.jpg"} << false << false
                                   << QStringList{Root + "a.jpg", Root + "b.jpg"} << false;
    }

    void parse()
    {
        QFETCH(QStringList, Arguments);
        const TStartArguments Result = ParseStartArguments(Arguments);
        QTEST(Result.Version, "Version");
        QTEST(Result.Help, "Help");
        QTEST(Result.Files, "Files");
        QFETCH(bool, Error);
        // The table says only whether there is an error. Its text must quote the first argument,
        // so a new error row has to put the offending one in front.
        QCOMPARE(!Result.Error.isEmpty(), Error);
        if (Error)
            QVERIFY2(Result.Error.contains(Arguments.front()), qPrintable(Result.Error));
    }

    void versionIsTheProjects()
    {
        QCOMPARE(VersionText(), QStringLiteral("update-minipic " MINIPIC_VERSION));
    }

    // The photo named on the command line (relative to the current folder,
    // as a shell gives it) ends as the same drop does: same preview, same
    // size label, same output bytes under the same proposed name.
    void fileArgumentShowsTheResult()
    {
        REQUIRE_CORPUS_PHOTO(Photo, "Canon_40D.jpg");
        // Two folders keep the outputs apart, so both runs can be offered the same free name,
        // Canon_40D(1).jpg.
        QDir(Dir->path()).mkdir("started");
        QDir(Dir->path()).mkdir("dropped");
        const QString Started = Dir->filePath("started/Canon_40D.jpg");
        const QString Dropped = Dir->filePath("dropped/Canon_40D.jpg");
        QVERIFY(QFile::copy(Photo, Started));
        QVERIFY(QFile::copy(Photo, Dropped));

        TRun ByDrop;
        QVERIFY(DropFiles(&ByDrop.Form, {Dropped}));
        QCOMPARE(ByDrop.User.Messages, QStringList());

        TRun ByArgument;
        qobject_cast<TMinipicApplication*>(qApp)->SetInteraction(&ByArgument.User);
        // Must come before the parsing, which makes a relative name absolute against the folder
        // current at that moment.
        QVERIFY(QDir::setCurrent(Dir->filePath("started")));
        const TStartArguments Start = ParseStartArguments({"Canon_40D.jpg"});
        ByArgument.Form.show();
        OpenStartFiles(ByArgument.Form, Start.Files);
        // Nothing before the event loop runs: the window shows first.
        QVERIFY(ByArgument.User.Dialogs.empty());
        // Delivers the queued work without an event loop; the whole run is over when this returns,
        // so the checks can follow directly.
        QCoreApplication::sendPostedEvents();

        QCOMPARE(ByArgument.User.Messages, QStringList());
        QCOMPARE(ByArgument.User.Errors, QStringList());
        QCOMPARE(ByArgument.User.Dialogs.size(), size_t(1));
        QCOMPARE(ByArgument.User.Dialogs[0].FileName, Dir->filePath("started/Canon_40D(1).jpg"));

        const QByteArray Output = ReadBytes(Dir->filePath("started/Canon_40D(1).jpg"));
        QVERIFY(!Output.isEmpty());
        QCOMPARE(Output, ReadBytes(Dir->filePath("dropped/Canon_40D(1).jpg")));

        const QPixmap Preview = ByArgument.Form.Image1->pixmap();
        QVERIFY(!Preview.isNull());
        const QSize PhotoSize = QImageReader(Photo).size(); // a landscape photo
        // Integer arithmetic, multiplied first: a 300 x 200 photo gives 180 * 200 / 300 = 120,
        // while 200 / 300 alone would be 0.
        QCOMPARE(Preview.size(), QSize(180, 180 * PhotoSize.height() / PhotoSize.width())); // the default long side
        QCOMPARE(Preview.toImage(), ByDrop.Form.Image1->pixmap().toImage());
        // Keeps the comparison below from passing on two labels that both report nothing.
        QVERIFY(ByArgument.Form.Label_DataSize->text() != " 0 bytes ");
        QCOMPARE(ByArgument.Form.Label_DataSize->text(), ByDrop.Form.Label_DataSize->text());
    }

    // Several names get what several dropped files get.
    void twoFilesAreRefusedLikeADrop()
    {
        TRun Run;
        // Neither file exists, and still OneFileOnly is the sole message expected: the number of
        // names decides, before a missing file is reported.
        const TStartArguments Start = ParseStartArguments({Dir->filePath("a.jpg"), Dir->filePath("b.jpg")});
        OpenStartFiles(Run.Form, Start.Files);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(Run.User.Messages, QStringList{OneFileOnly});
        QVERIFY(Run.User.Dialogs.empty());
    }

    // A missing file reports what a dropped missing file reports.
    void missingFileIsReportedLikeADrop()
    {
        auto* Application = qobject_cast<TMinipicApplication*>(qApp);
        TRun ByDrop;
        Application->SetInteraction(&ByDrop.User);
        QVERIFY(DropFiles(&ByDrop.Form, {Dir->filePath("gone.jpg")}));
        // Either list may hold the report, but one must, or the comparisons below would match
        // empty lists with empty lists.
        QVERIFY(!(ByDrop.User.Messages + ByDrop.User.Errors).isEmpty());

        TRun ByArgument;
        Application->SetInteraction(&ByArgument.User);
        OpenStartFiles(ByArgument.Form, {Dir->filePath("gone.jpg")});
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ByArgument.User.Messages, ByDrop.User.Messages);
        QCOMPARE(ByArgument.User.Errors, ByDrop.User.Errors);
        QVERIFY(ByArgument.User.Dialogs.empty());
        // Neither run may leave a file behind, such as an empty output.
        QCOMPARE(QDir(Dir->path()).entryList(QDir::Files), QStringList());
    }
};

MINIPIC_TEST_MAIN(TStartTest)
#include "StartTest.moc"
