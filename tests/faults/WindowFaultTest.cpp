// The window's open and save with the N-th file call on the photo's folder
// failing, for every N the drop reaches: the photo is never changed unless it
// is the chosen output and the new file is complete, no temporary file stays,
// and a failure shows one message (the load error, with no save offered, or
// the save error).

#include <QDir>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "FaultControl.h"
#include "Unit1.h"

// The form and the fake user are shared by both data rows, so each round must clear the photo's
// folder and the recorded messages itself. A drop without faults first supplies the expected
// output bytes and folder listing, and the faulty rounds are judged against those.
class TWindowFaultTest : public QObject {
    Q_OBJECT

    TFakeInteraction User;
    // Declared after User, which it is constructed with, so it is destroyed first even when
    // cleanupTestCase has not reset it.
    std::unique_ptr<TForm1> Form;

private slots:
    void initTestCase()
    {
        // A failed check in initTestCase makes Qt Test skip the test functions, so no round runs
        // without fault control.
        QVERIFY(faults::Control().Loaded());
        Form = std::make_unique<TForm1>(User);
        qobject_cast<TMinipicApplication*>(qApp)->SetInteraction(&User);
    }

    void cleanupTestCase()
    {
        qobject_cast<TMinipicApplication*>(qApp)->SetInteraction(nullptr);
        Form.reset();
    }

    void everyFailingCallKeepsThePhoto_data()
    {
        QTest::addColumn<bool>("OverThePhoto");
        QTest::newRow("save under the proposed name") << false;
        QTest::newRow("save over the photo itself") << true;
    }

    void everyFailingCallKeepsThePhoto()
    {
        QFETCH(bool, OverThePhoto);
        REQUIRE_CORPUS_PHOTO(Photo, "Canon_40D.jpg");
        const QByteArray Original = ReadBytes(Photo);
        QTemporaryDir Dir;
        QVERIFY(Dir.isValid());
        const QString Input = Dir.filePath("photo.jpg");
        const QString Output = OverThePhoto ? Input : Dir.filePath("photo(1).jpg");
        User.DialogAnswer = [&](const TFileDialogSettings&) { return std::optional<QString>(Output); };
        // Hidden entries are included so that a leftover temporary file shows even when its name
        // starts with a dot. The fixed sort order lets two listings be compared directly.
        const auto Listing = [&] { return QDir(Dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name); };
        // A successful round leaves a new file or a replaced photo behind. Deleting everything and
        // writing the original again gives each N the same starting point.
        const auto Reset = [&] {
            for (const QString& Name : Listing())
                QFile::remove(Dir.filePath(Name));
            QVERIFY(WriteBytes(Input, Original));
            User.Messages.clear();
            User.Errors.clear();
            User.ErrorTexts.clear();
            User.Dialogs.clear();
        };

        Reset();
        QVERIFY(DropFiles(Form.get(), {Input}));
        QCOMPARE(User.Messages, QStringList());
        const QByteArray Expected = ReadBytes(Output);
        // The output must differ from the original, or a replaced photo could not be told from an
        // untouched one when saving over it.
        QVERIFY(Expected.size() > 2 && Expected != Original);
        const QStringList Done = Listing();
        const QStringList Untouched{"photo.jpg"};

        const faults::TControl Control = faults::Control();
        const std::string Folder = Utf8(Dir.path());
        for (const faults::TKind Kind : {faults::TKind::Eio, faults::TKind::Enospc, faults::TKind::ShortEio, faults::TKind::Short}) {
            long Injected = 0;
            // The loop finds its own end: if a drop makes 12 calls, rounds 1 to 12 reach their
            // fault, and round 13 counts only 12 calls and stops.
            for (long N = 1;; ++N) {
                Reset();
                Control.Arm(Folder.c_str(), N, int(Kind));
                QVERIFY(DropFiles(Form.get(), {Input}));
                const long Calls = Control.Calls();
                Injected += Control.Fired();
                Control.Disarm();
                if (Calls < N)
                    break;
                QVERIFY(N < 5000);
                const QString Where = QStringLiteral("%1 at call %2: ").arg(faults::KindName(Kind)).arg(N);
                const QStringList Shown = User.Messages + User.Errors;
                // A fault may strike a call whose failure does not matter. Then nothing is shown,
                // and the result must equal the one from the drop without faults.
                if (Shown.isEmpty()) {
                    QVERIFY2(ReadBytes(Output) == Expected, qPrintable(Where + "success with a wrong output"));
                    QCOMPARE(Listing(), Done);
                } else {
                    QVERIFY2(Shown.size() == 1, qPrintable(Where + Shown.join(" | ")));
                    QVERIFY2(ReadBytes(Input) == Original, qPrintable(Where + "the photo changed"));
                    // This holds for both rows: under the new name, a failed save may not leave a
                    // partial output beside the photo either.
                    QVERIFY2(Listing() == Untouched, qPrintable(Where + Listing().join(", ")));
                    // The number of dialogs tells the phases apart: a failed load comes before any
                    // save dialog, a failed save after exactly one.
                    if (Shown[0] == Unit1Messages::ReadFailed)
                        QVERIFY2(User.Dialogs.empty(), qPrintable(Where + "a save was offered after a failed load"));
                    else
                        QVERIFY2(Shown[0].startsWith(Unit1Messages::SaveFailed) && User.Dialogs.size() == 1, qPrintable(Where + Shown[0]));
                }
                if (Kind == faults::TKind::Short)
                    QVERIFY2(Shown.isEmpty(), qPrintable(Where + "a short count is no error"));
                if (Kind == faults::TKind::ShortEio && N == 1)
                    QVERIFY2(Shown == QStringList{Unit1Messages::ReadFailed}, qPrintable(Where + Shown.join(" | ")));
            }
            // Without this check the test would pass even if no fault had ever been injected.
            QVERIFY2(Injected > 0, faults::KindName(Kind));
            qInfo("%s, %s: %ld faults", OverThePhoto ? "over the photo" : "new name", faults::KindName(Kind), Injected);
        }
    }
};

MINIPIC_TEST_MAIN(TWindowFaultTest)
#include "WindowFaultTest.moc"
