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

class TWindowFaultTest : public QObject {
    Q_OBJECT

    TFakeInteraction User;
    std::unique_ptr<TForm1> Form;

private slots:
    void initTestCase()
    {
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
        const QByteArray original = ReadBytes(Photo);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString input = dir.filePath("photo.jpg");
        const QString output = OverThePhoto ? input : dir.filePath("photo(1).jpg");
        User.DialogAnswer = [&](const TFileDialogSettings&) { return std::optional<QString>(output); };
        const auto listing = [&] { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name); };
        const auto reset = [&] {
            for (const QString& name : listing())
                QFile::remove(dir.filePath(name));
            QVERIFY(WriteBytes(input, original));
            User.Messages.clear();
            User.Errors.clear();
            User.ErrorTexts.clear();
            User.Dialogs.clear();
        };

        reset();
        QVERIFY(DropFiles(Form.get(), {input}));
        QCOMPARE(User.Messages, QStringList());
        const QByteArray expected = ReadBytes(output);
        QVERIFY(expected.size() > 2 && expected != original);
        const QStringList done = listing();
        const QStringList untouched{"photo.jpg"};

        const faults::TControl control = faults::Control();
        const std::string folder = Utf8(dir.path());
        for (const faults::TKind kind : {faults::TKind::Eio, faults::TKind::Enospc, faults::TKind::ShortEio, faults::TKind::Short}) {
            long injected = 0;
            for (long n = 1;; ++n) {
                reset();
                control.Arm(folder.c_str(), n, int(kind));
                QVERIFY(DropFiles(Form.get(), {input}));
                const long calls = control.Calls();
                injected += control.Fired();
                control.Disarm();
                if (calls < n)
                    break;
                QVERIFY(n < 5000);
                const QString where = QStringLiteral("%1 at call %2: ").arg(faults::KindName(kind)).arg(n);
                const QStringList shown = User.Messages + User.Errors;
                if (shown.isEmpty()) {
                    QVERIFY2(ReadBytes(output) == expected, qPrintable(where + "success with a wrong output"));
                    QCOMPARE(listing(), done);
                } else {
                    QVERIFY2(shown.size() == 1, qPrintable(where + shown.join(" | ")));
                    QVERIFY2(ReadBytes(input) == original, qPrintable(where + "the photo changed"));
                    QVERIFY2(listing() == untouched, qPrintable(where + listing().join(", ")));
                    if (shown[0] == Unit1Messages::ReadFailed)
                        QVERIFY2(User.Dialogs.empty(), qPrintable(where + "a save was offered after a failed load"));
                    else
                        QVERIFY2(shown[0].startsWith(Unit1Messages::SaveFailed) && User.Dialogs.size() == 1, qPrintable(where + shown[0]));
                }
                if (kind == faults::TKind::Short)
                    QVERIFY2(shown.isEmpty(), qPrintable(where + "a short count is no error"));
                if (kind == faults::TKind::ShortEio && n == 1)
                    QVERIFY2(shown == QStringList{Unit1Messages::ReadFailed}, qPrintable(where + shown.join(" | ")));
            }
            QVERIFY2(injected > 0, faults::KindName(kind));
            qInfo("%s, %s: %ld faults", OverThePhoto ? "over the photo" : "new name", faults::KindName(kind), injected);
        }
    }
};

MINIPIC_TEST_MAIN(TWindowFaultTest)
#include "WindowFaultTest.moc"
