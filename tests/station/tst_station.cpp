// SPDX-License-Identifier: GPL-3.0-or-later
// The station's settings, the station log, which keeps every frame once and queues it for each
// server, and the sender that delivers the queue.
#include "configurationfile.h"
#include "framebuckets.h"
#include "historytesting.h"
#include "sidsrequest.h"
#include "sidssender.h"
#include "sidsserver.h"
#include "stationlog.h"
#include "stationsettings.h"
#include "stationtesting.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QThread>

#include <thread>
#include <vector>

using namespace tovrin3;
using namespace tovrin3::station;
using namespace tovrin3::testing;

namespace {

using Answer = SidsServer::Answer;
constexpr int Frames = 3;

QByteArray bodyOf(const QString &digits, qint64 time)
{
    return (digits + u'@' + QString::number(time)).toUtf8();
}

const QString Server = QStringLiteral("http://127.0.0.1:9/t");
const QString Frame = QStringLiteral("900140010C6A00A503");
const std::vector<Reception> OneFrame{{Frame, Noon, QStringLiteral("a"), {}, false}};

const QueueRequest Queue{{Server}, bodyOf};

// Every row of the two summary tables, as text, in key order.
QStringList summaryRows(QSqlDatabase database)
{
    QStringList rows;
    for (const QString &table : {u"frame_buckets"_qs, u"bucket_sources"_qs}) {
        QSqlQuery query(database);
        query.exec(u"SELECT * FROM %1 ORDER BY 1, 2"_qs.arg(table));
        while (query.next()) {
            QStringList values{table};
            for (int column = 0; column < query.record().count(); ++column)
                values.append(query.value(column).toString());
            rows.append(values.join(u'|'));
        }
    }
    return rows;
}

// The bodies of `count` sure frames 20 s apart, logged at the station and queued for the server;
// none when they could not be.
QSet<QByteArray> queueFrames(const StationHome &home, const QString &key, int count)
{
    std::vector<Reception> receptions;
    QSet<QByteArray> bodies;
    for (int frame = 0; frame < count; ++frame) {
        receptions.push_back(reception(Noon + frame * 20'000, frameDigits(frame)));
        bodies.insert(bodyOf(receptions.back().digits, receptions.back().receivedMs));
    }
    const QueueRequest queue{{key}, bodyOf};
    return logReceptions(home.logPath(), receptions, &queue) ? bodies : QSet<QByteArray>{};
}

// Starts the sender and waits until it has drained the queue.
bool drain(SidsSender &sender)
{
    QSignalSpy drained(&sender, &SidsSender::drained);
    sender.start();
    sender.drain();
    return drained.count() == 1 || drained.wait(5'000);
}

// Short enough that a test waits for no real back-off or timeout.
const SendTiming QuickTiming{
    .transferTimeoutMs = 300, .shortestDelayMs = 20, .longestDelayMs = 100};

} // namespace

class TestStation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Which deliveries are one frame and which add nothing; one request per server, its body
    // fixed from the frame's first time whichever source adds to it later.
    void mergesReceptions_data()
    {
        QTest::addColumn<QList<Reception>>("receptions");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("receptionRows");
        QTest::addColumn<int>("queued");

        const Reception listen{Frame, Noon, u"listen"_qs, 0.97, false};
        const Reception file{Frame, Noon + 3'000, u"pass.wav"_qs, std::nullopt, false};
        const Reception doubtful{Frame, Noon, u"listen"_qs, 0.42, true};
        QTest::newRow("two sources 3 s apart: one frame, two receptions")
            << QList<Reception>{listen, file} << 1 << 2 << 2;
        QTest::newRow("the same input again adds nothing")
            << QList<Reception>{listen, listen} << 1 << 1 << 2;
        QTest::newRow("11 s apart: two frames")
            << QList<Reception>{listen, {Frame, Noon + 11'000, u"pass.wav"_qs, {}, false}} << 2 << 2
            << 4;
        QTest::newRow("other digits at the same time: two frames")
            << QList<Reception>{listen, {u"5A01B6010C7201A604"_qs, Noon, u"listen"_qs, {}, false}}
            << 2 << 2 << 4;
        QTest::newRow("doubtful: logged, never queued")
            << QList<Reception>{doubtful} << 1 << 1 << 0;
        QTest::newRow("a sure copy of a doubtful frame queues it")
            << QList<Reception>{doubtful, file} << 1 << 2 << 2;
    }

    void mergesReceptions()
    {
        QFETCH(QList<Reception>, receptions);
        QFETCH(int, queued);
        StationHome home;
        StationLog log;
        QVERIFY2(log.open(home.logPath()), qPrintable(log.errorString()));
        const QueueRequest queue{{Server, u"https://db.example/t"_qs}, bodyOf};
        for (const Reception &reception : receptions)
            QVERIFY(log.log(std::span(&reception, 1), &queue));
        QTEST(int(logNumber(home.logPath(), u"SELECT count(*) FROM frames"_qs)), "frames");
        QTEST(int(logNumber(home.logPath(), u"SELECT count(*) FROM receptions"_qs)),
              "receptionRows");
        QCOMPARE(int(logNumber(home.logPath(), u"SELECT count(*) FROM outbox"_qs)), queued);
        if (queued > 0)
            QCOMPARE(log.claim(Server, Noon, 60'000)->body, bodyOf(Frame, Noon));
    }

    // Whatever order frames arrive in (a batch in order, a later one filling an earlier minute, a
    // doubtful frame made sure, a range deleted and logged again), the summaries kept along the
    // way are those a rebuild from the frames gives.
    void keepsWhatARebuildGives()
    {
        StationHome home;
        StationLog log;
        QVERIFY(log.open(home.logPath()));
        std::vector<Reception> first;
        for (int i = 0; i < 40; ++i)
            first.push_back(reception(Noon + i * 50 * SecondMs,
                                      frameDigits(3000 + (i * 37) % 200, i % 4, 0xA5, i % 5)));
        QVERIFY(log.log(first));
        QVERIFY(log.log(std::vector{reception(Noon + 25 * SecondMs, frameDigits(2500), u"b"_qs),
                                    reception(Noon - 24 * HourMs, frameDigits(3900), u"b"_qs)}));
        Reception doubtful = reception(Noon + HourMs, frameDigits(2000), u"a.wav"_qs);
        doubtful.doubtful = true;
        QVERIFY(log.log(std::vector{doubtful}));
        QVERIFY(log.log(
            std::vector{reception(Noon + HourMs + 3 * SecondMs, frameDigits(2000), u"listen"_qs)}));
        QCOMPARE(log.markDeleted(Noon + 600 * SecondMs, Noon + 1200 * SecondMs), 12);
        QVERIFY(log.log(first));
        const QStringList kept = summaryRows(log.database());
        QVERIFY(kept.size() > 40);
        QSqlDatabase database = log.database();
        QSqlQuery(database).exec(u"BEGIN"_qs);
        QString error;
        QVERIFY2(rebuildBuckets(database, Noon - 2 * 24 * HourMs, Noon + 2 * 24 * HourMs, error),
                 qPrintable(error));
        const QStringList rebuilt = summaryRows(database);
        QSqlQuery(database).exec(u"ROLLBACK"_qs);
        QCOMPARE(kept, rebuilt);
    }

    // A row is taken by one sender at a time, and again once its holder is gone.
    void claimsRowsForOneSender()
    {
        StationHome home;
        StationLog first;
        StationLog second;
        QVERIFY(first.open(home.logPath()));
        QVERIFY(second.open(home.logPath()));
        QVERIFY(first.log(OneFrame, &Queue));
        const std::optional<OutboxRow> taken = first.claim(Server, Noon, 60'000);
        QVERIFY(taken);
        QCOMPARE(taken->attempts, 1);
        QVERIFY(!second.claim(Server, Noon + 1'000, 60'000));
        QVERIFY2(second.claim(Server, Noon + 61'000, 60'000), "an expired claim is free");
        QVERIFY(second.markFailed(taken->id, Noon + 65'000, u"HTTP 500"_qs));
        QVERIFY2(!first.claim(Server, Noon + 64'000, 60'000), "not due before its next try");
        const std::optional<OutboxRow> again = first.claim(Server, Noon + 65'000, 60'000);
        QVERIFY(again);
        QCOMPARE(again->attempts, 3);
        QCOMPARE(second.queueState(Server).lastError, u"HTTP 500"_qs);
        QVERIFY(first.markAccepted(again->id, Noon + 66'000));
        QVERIFY2(!second.claim(Server, Noon + 999'000'000, 60'000), "accepted: never again");
        QCOMPARE(second.queueState(Server).accepted, 1);
        QCOMPARE(second.queueState(Server).queued, 0);
    }

    // The claim of a program that was killed is free at once; the log is its owner's alone.
    void takesTheClaimOfAKilledProgram()
    {
        StationHome home;
        StationLog log;
        QVERIFY(log.open(home.logPath()));
        QCOMPARE(QFileInfo(home.logPath()).permissions() & 0x7077,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(QFileInfo(QFileInfo(home.logPath()).absolutePath()).permissions() & 0x7077,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(log.log(OneFrame, &Queue));
        QProcess gone;
        gone.start(u"true"_qs, {});
        QVERIFY(gone.waitForFinished());
        QVERIFY(execOnLog(home.logPath(),
                          {u"UPDATE outbox SET claimed_by = '%1:0', claim_expires_ms = %2"_qs
                               .arg(gone.processId())
                               .arg(Noon + 3'600'000)}));
        QVERIFY(log.claim(Server, Noon, 60'000));
    }

    void reportsALockedLog()
    {
        StationHome home;
        StationLog log;
        QVERIFY(log.open(home.logPath(), 100));
        StationLog holder; // another program, writing
        QVERIFY(holder.open(home.logPath()));
        QSqlQuery hold(holder.database());
        QVERIFY(hold.exec(u"BEGIN IMMEDIATE"_qs));
        QVERIFY(!log.log(OneFrame));
        QVERIFY2(log.errorString().contains(u"locked"), qPrintable(log.errorString()));
        QVERIFY(hold.exec(u"ROLLBACK"_qs));
        QVERIFY2(log.log(OneFrame), "usable again once the lock is gone");
    }

    // Another program that holds a new log's write lock, as while it creates the log: SQLite
    // answers the switch of the journal busy without waiting, and the open waits for it anyway.
    void opensALogAnotherProgramCreates()
    {
        StationHome home;
        QVERIFY(QDir().mkpath(QFileInfo(home.logPath()).absolutePath()));
        QVERIFY(writeFile(home.logPath(), {}));
        QSemaphore locked;
        std::thread other([&] {
            {
                QSqlDatabase holder = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"creator"_qs);
                holder.setDatabaseName(home.logPath());
                QSqlQuery hold(holder);
                const bool held = holder.open() && hold.exec(u"BEGIN IMMEDIATE"_qs);
                locked.release();
                if (held) {
                    QThread::msleep(300);
                    hold.exec(u"ROLLBACK"_qs);
                }
            }
            QSqlDatabase::removeDatabase(u"creator"_qs);
        });
        locked.acquire();
        StationLog log;
        const bool opened = log.open(home.logPath());
        other.join();
        QVERIFY2(opened, qPrintable(log.errorString()));
        QVERIFY(log.log(OneFrame));
    }

    // Each bad value is named with its key and value (a password left out), once, and the other
    // lines still count.
    void namesBadValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("named");

        // A callsign with a space or a dash; a locator with a field past R, of 5 characters, with a
        // subsquare past X; a NORAD number with letters or zero; SHARE or LOG neither yes nor no.
        for (const char *line :
             {"CALLSIGN=DL1 ABC", "CALLSIGN=DL-1", "LOCATOR=SS12", "LOCATOR=JN58t",
              "LOCATOR=JN58TZ", "NORAD_ID=4x", "NORAD_ID=0", "SHARE=true", "LOG=1"})
            QTest::addRow("%s", line) << QByteArray(line) << QString::fromLatin1(line);
        QTest::newRow("latitude past the pole")
            << QByteArray("LATITUDE=90.5\nLONGITUDE=1") << "LATITUDE=90.5";
        QTest::newRow("longitude not a number")
            << QByteArray("LATITUDE=1\nLONGITUDE=12,5") << "LONGITUDE=12,5";
        QTest::newRow("longitude past 180")
            << QByteArray("LATITUDE=1\nLONGITUDE=-180.01") << "LONGITUDE=-180.01";
        QTest::newRow("latitude alone") << QByteArray("LATITUDE=45") << "LONGITUDE";
        // A server's address is named without its password.
        for (const char *server :
             {"db.example/t", "ftp://db.example/t", "ftp://user:secret@db.example/t"})
            QTest::addRow("%s", server) << "SIDS_URL=" + QByteArray(server)
                                        << QString::fromLatin1(server).section(u'@', -1);
    }

    void namesBadValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, named);
        const StationSettingsReading reading =
            parseStationSettings(line + "\nEXACT_PLACE=yes\n", true);
        QCOMPARE(reading.problems.size(), 1);
        QVERIFY2(reading.problems.first().contains(named) &&
                     !reading.problems.first().contains(u"secret"),
                 qPrintable(reading.problems.first()));
        QVERIFY(reading.settings.exactPlace);
    }

    void systemFileCannotTurnSharingOn()
    {
        StationHome home;
        home.applyToThisProcess();
        QVERIFY(writeFile(home.systemConfig() + u"/tovrin3/conf.ini"_qs, "SHARE=yes\n"));
        const StationSettingsReading fromSystem = loadStationSettings(home.path(u"program"_qs));
        QVERIFY(fromSystem.shareIgnored);
        QVERIFY(!fromSystem.settings.share);
        QVERIFY(home.writeConfiguration("SHARE=yes\n"));
        QVERIFY(loadStationSettings(home.path(u"program"_qs)).settings.share);
    }

    // A change is written to the file in use, privately; to the user's own in place of the
    // system's, which stays as it was; and not at all to a file too long to read whole, whose
    // lines past the read limit a rewrite would lose. A read-only conf.ini beside the program is
    // searched first: the user's file written instead does not govern, and the caller says so.
    void writesSettings_data()
    {
        QTest::addColumn<QByteArray>("user"); // empty: none
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("beside");
        QTest::addColumn<QByteArray>("written"); // the user's file then; empty: left, an error
        QTest::newRow("the file in use")
            << QByteArray("IMAGE_PATH=/x/\nCALLSIGN=OLD\n") << QByteArray() << QByteArray()
            << QByteArray("IMAGE_PATH=/x/\nCALLSIGN=NEW\n");
        QTest::newRow("the user's own instead of the system's")
            << QByteArray() << QByteArray("IMAGE_PATH=/shared/\n") << QByteArray()
            << QByteArray("IMAGE_PATH=/shared/\nCALLSIGN=NEW\n");
        QTest::newRow("a file too long to rewrite")
            << "CALLSIGN=OLD\n" + QByteArray(MaxConfigurationBytes, '#') + "\nIMAGE_PATH=/x/\n"
            << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("a read-only file beside the program")
            << QByteArray() << QByteArray() << QByteArray("CALLSIGN=OLD\n")
            << QByteArray("CALLSIGN=NEW\n");
    }

    void writesSettings()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, beside);
        QFETCH(QByteArray, written);
        if (!beside.isEmpty())
            TOVRIN3_RUN_UNPRIVILEGED();
        StationHome home;
        home.applyToThisProcess();
        QFile::remove(home.confIni());
        QVERIFY(user.isEmpty() || home.writeConfiguration(user));
        const QString systemFile = home.systemConfig() + u"/tovrin3/conf.ini"_qs;
        QVERIFY(system.isEmpty() || writeFile(systemFile, system));
        const QString besideFile = home.path(u"program/conf.ini"_qs);
        QVERIFY(beside.isEmpty() ||
                (QDir().mkpath(home.path(u"program"_qs)) && writeFile(besideFile, beside) &&
                 QFile::setPermissions(besideFile, QFileDevice::ReadOwner) &&
                 !QFileInfo(besideFile).isWritable()));
        const SettingsWrite write =
            writeStationSettings(home.path(u"program"_qs), {{u"CALLSIGN"_qs, u"NEW"_qs}});
        if (written.isEmpty()) {
            QVERIFY(write.path.isEmpty());
            QVERIFY(write.error.contains(home.confIni()));
            QCOMPARE(fileContent(home.confIni()), user);
            return;
        }
        QVERIFY2(write.error.isEmpty(), qPrintable(write.error));
        QCOMPARE(write.path, home.confIni());
        QCOMPARE(write.governs, beside.isEmpty());
        QCOMPARE(fileContent(home.confIni()), written);
        QCOMPARE(QFileInfo(home.confIni()).permissions() & 0x7077,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(system.isEmpty() || fileContent(systemFile) == system);
    }

    // The request's fields, a server's reply as a message shows it, a Retry-After; the station
    // settings as read, the place sent and a change as written.
    void writesTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("time before 1970 is no concern; a whole second")
            << sidsTimestamp(0) << "1970-01-01T00:00:00.000Z";
        QTest::newRow("west") << sidsLongitude(-0.5) << "0.500W";
        QTest::newRow("south") << sidsLatitude(-33.5) << "33.500S";
        // A server's reply, shown in a message: nothing in it may steer the terminal or the text.
        QTest::newRow("reply with a terminal escape")
            << shownReply("bad\x1b]0;owned\x07 frame") << "bad ]0;owned frame";
        QTest::newRow("reply with line breaks and tabs") << shownReply("a\r\nb\tc") << "a b c";
        QTest::newRow("reply with a bidirectional override")
            << shownReply("x\xe2\x80\xaey") << "x y";
        QTest::newRow("long reply cut")
            << shownReply(QByteArray(300, 'a')) << QString(200, u'a') + u"..."_qs;
        // Retry-After in seconds or as an HTTP date, here at 18:59; none when negative or nonsense.
        const auto retryAfter = [](const QByteArray &header, const char *expected) {
            const std::optional<qint64> delay = retryAfterMs(
                header, QDateTime(QDate(2026, 12, 6), QTime(18, 59), Qt::UTC).toMSecsSinceEpoch());
            QTest::addRow("Retry-After: '%s'", header.constData())
                << (delay ? QString::number(*delay) : u"none"_qs) << QString::fromLatin1(expected);
        };
        retryAfter(" 120 ", "120000");
        retryAfter("Sun, 06 Dec 2026 19:00:00 GMT", "60000");
        retryAfter("Sun, 06 Dec 2026 18:00:00 GMT", "0");
        retryAfter("-5", "none");
        retryAfter("soon", "none");
        retryAfter(QByteArray(), "none");
        // What the station lines say, each key's value as read; a server list left unset is
        // SatNOGS's.
        const auto read = [](const char *name, const QByteArray &content, const QString &expected) {
            const StationSettingsReading reading = parseStationSettings(content, true);
            QStringList servers;
            for (const QUrl &url : reading.settings.servers)
                servers.append(url.toString());
            QTest::addRow("read: %s", name)
                << reading.problems.join(u"; ") +
                       u"CALLSIGN=%1 NORAD_ID=%2 SIDS_URL=%3 SHARE=%4 LOG=%5"_qs.arg(
                           reading.settings.callsign, reading.settings.noradId, servers.join(u' '),
                           reading.settings.share ? u"yes"_qs : u"no"_qs,
                           reading.settings.log ? u"yes"_qs : u"no"_qs)
                << QString(expected).replace(u"SatNOGS"_qs, DefaultSidsUrl.toString());
        };
        read("nothing set: defaults", "IMAGE_PATH=/tmp/\n",
             u"CALLSIGN= NORAD_ID= SIDS_URL=SatNOGS SHARE=no LOG=yes"_qs);
        read("values keep their case, keys do not",
             "callsign = "
             "dl1Abc/P\r\nSids_Url=http://127.0.0.1:9/Api/TeleMetry/\r\nshare=YES\r\nLog=No",
             u"CALLSIGN=dl1Abc/P NORAD_ID= SIDS_URL=http://127.0.0.1:9/Api/TeleMetry/ SHARE=yes "
             u"LOG=no"_qs);
        read("the last line of a key counts",
             "NORAD_ID=11111\nSHARE=yes\nNORAD_ID=99999\nSHARE=no\n",
             u"CALLSIGN= NORAD_ID=99999 SIDS_URL=SatNOGS SHARE=no LOG=yes"_qs);
        read("several servers", "SIDS_URL=https://a.example/t/, http://127.0.0.1:8/x\n",
             u"CALLSIGN= NORAD_ID= SIDS_URL=https://a.example/t/ http://127.0.0.1:8/x SHARE=no "
             u"LOG=yes"_qs);
        read("an empty last line unsets the key",
             "CALLSIGN=N0CALL\nSIDS_URL=http://127.0.0.1:8/"
             "x\nCALLSIGN=\nSIDS_URL=\nSHARE=yes\nSHARE= \n",
             u"CALLSIGN= NORAD_ID= SIDS_URL=SatNOGS SHARE=no LOG=yes"_qs);
        read("a comment is no setting", "#SHARE=yes\nCALLSIGN=N0CALL\n",
             u"CALLSIGN=N0CALL NORAD_ID= SIDS_URL=SatNOGS SHARE=no LOG=yes"_qs);
        // The place sent: the centre of the locator square it lies in, unless the exact place was
        // chosen. Any problem reading the settings shows before it.
        const auto place = [](const char *name, const QByteArray &content, const char *expected) {
            const StationSettingsReading reading = parseStationSettings(content, true);
            const std::optional<Place> sent = sharedPlace(reading.settings);
            QTest::addRow("place: %s", name)
                << reading.problems.join(u"; ") + (sent ? u"%1 %2"_qs.arg(sent->latitude, 0, 'f', 6)
                                                              .arg(sent->longitude, 0, 'f', 6)
                                                        : u"none"_qs)
                << QString::fromLatin1(expected);
        };
        place("exact place: the square it lies in", "LATITUDE=48.1\nLONGITUDE=11.6",
              "48.500000 11.000000");
        place("chosen exact place", "LATITUDE=48.1\nLONGITUDE=11.6\nEXACT_PLACE=yes",
              "48.100000 11.600000");
        place("chosen exact: the 6-character locator's centre", "LOCATOR=JN58td\nEXACT_PLACE=yes",
              "48.145833 11.625000");
        place("south and west", "LOCATOR=FF46", "-33.500000 -71.000000");
        place("the last square before the date line", "LATITUDE=-90\nLONGITUDE=180",
              "-89.500000 179.000000");
        // A change rewrites only the changed keys' last lines; every other byte stays, line ends
        // included.
        const auto rewritten = [](const char *name, const QByteArray &content,
                                  const QByteArray &expected) {
            const SettingChanges changes{{u"SHARE"_qs, u"yes"_qs}, {u"CALLSIGN"_qs, u"DL1ABC"_qs}};
            QTest::addRow("rewritten: %s", name)
                << QString::fromLatin1(changedConfiguration(content, changes))
                << QString::fromLatin1(expected);
        };
        rewritten(
            "last occurrence replaced, CR+LF kept",
            "IMAGE_PATH=/Bilder/\r\nSHARE=no\r\n# note\r\nshare = no\r\nX\r\n",
            "IMAGE_PATH=/Bilder/\r\nSHARE=no\r\n# note\r\nSHARE=yes\r\nX\r\nCALLSIGN=DL1ABC\n");
        rewritten("no final line break", "SCREENSHOT=YES",
                  "SCREENSHOT=YES\nSHARE=yes\nCALLSIGN=DL1ABC\n");
        rewritten("empty file", "", "SHARE=yes\nCALLSIGN=DL1ABC\n");
        rewritten("Latin-1 and a commented key stay",
                  "IMAGE_PATH=/m\xe9t\xe9o/\r#CALLSIGN=OLD\rCALLSIGN=OLD\r",
                  "IMAGE_PATH=/m\xe9t\xe9o/\r#CALLSIGN=OLD\rCALLSIGN=DL1ABC\rSHARE=yes\n");
    }

    void writesTexts()
    {
        QFETCH(QString, text);
        QTEST(text, "expected");
    }

    void delaysStayWithinBounds_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("retryAfter"); // -1: none
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        QTest::newRow("first failure") << 1 << -1 << 1000 << 1500;
        QTest::newRow("fourth failure doubles thrice") << 4 << -1 << 8000 << 12000;
        QTest::newRow("many failures: an hour at most") << 40 << -1 << 3'600'000 << 3'600'000;
        QTest::newRow("Retry-After honoured") << 1 << 120'000 << 120'000 << 120'000;
        QTest::newRow("Retry-After 0: a second") << 1 << 0 << 1000 << 1000;
        QTest::newRow("Retry-After of a day: an hour") << 1 << 86'400'000 << 3'600'000 << 3'600'000;
    }

    void delaysStayWithinBounds()
    {
        QFETCH(int, attempts);
        QFETCH(int, retryAfter);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        for (int run = 0; run < 50; ++run) {
            const qint64 delay = retryDelayMs(
                attempts, retryAfter < 0 ? std::nullopt : std::optional<qint64>(retryAfter), {});
            QVERIFY2(delay >= lowest && delay <= highest, qPrintable(QString::number(delay)));
        }
    }

    // Whatever the server does first, in the end every frame is accepted exactly once, each try
    // sends the same bytes, and a frame is never sent after its 2xx; a new sender (a restart)
    // takes over between tries.
    void deliversEveryFrameOnce_data()
    {
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<int>("refusedRounds");

        QTest::newRow("429 with Retry-After")
            << QList<Answer>{{429, "Retry-After: 1\r\n"}, {429, "Retry-After: 1\r\n"}} << 0;
        QTest::newRow("a redirect is not followed")
            << QList<Answer>{{302, "Location: /login\r\n"},
                             {301, "Location: https://x.example/\r\n"}}
            << 0;
        QTest::newRow("4xx") << QList<Answer>{{400, {}, "bad frame"}, {404}} << 0;
        QTest::newRow("no answer") << QList<Answer>{{200, {}, {}, true}} << 0;
        QTest::newRow("refused connection") << QList<Answer>{} << 2;
        QTest::newRow("huge answer") << QList<Answer>{{500, {}, QByteArray(100'000, 'x')}} << 0;
    }

    void deliversEveryFrameOnce()
    {
        QFETCH(QList<Answer>, answers);
        QFETCH(int, refusedRounds);
        StationHome home;
        SidsServer server;
        QVERIFY(server.listen());
        server.script(answers);
        const QString key = SidsSender::serverKey(server.url());
        const QSet<QByteArray> bodies = queueFrames(home, key, Frames);
        QCOMPARE(bodies.size(), Frames);
        StationLog log;
        QVERIFY(log.open(home.logPath()));

        for (int round = 0; round < 40 && log.queueState(key).queued > 0; ++round) {
            if (round < refusedRounds)
                server.close();
            else
                QVERIFY(server.listen());
            SidsSender sender(home.logPath(), {server.url()}, QuickTiming);
            QVERIFY(drain(sender));
            // The next sender starts once a row is due again, after its back-off.
            QTRY_VERIFY(log.nextDue(key).value_or(0) <= QDateTime::currentMSecsSinceEpoch());
        }
        QCOMPARE(log.queueState(key).queued, 0);
        QCOMPARE(log.queueState(key).accepted, Frames);
        QList<QByteArray> accepted;
        for (qsizetype index = 0; index < server.requests.size(); ++index) {
            const SidsServer::Request &request = server.requests[index];
            QCOMPARE(request.path, QByteArray("/api/telemetry/"));
            QCOMPARE(request.method, QByteArray("POST"));
            QVERIFY(request.headers.contains("application/x-www-form-urlencoded"));
            QVERIFY2(!request.headers.toLower().contains("cookie"), request.headers.constData());
            QVERIFY2(bodies.contains(request.body), request.body.constData());
            if (index >= answers.size() ||
                (answers[index].status / 100 == 2 && !answers[index].hold))
                accepted.append(request.body);
        }
        // Each frame's body accepted once.
        QCOMPARE(accepted.size(), Frames);
        QCOMPARE(QSet<QByteArray>(accepted.cbegin(), accepted.cend()), bodies);
    }

    // One request at a time on one kept-alive connection; requests to a paced server keep
    // their distance (a server off the loopback address gets one a second; the seam paces this
    // loopback one too).
    void keepsOneConnection()
    {
        constexpr qint64 intervalMs = 150;
        StationHome home;
        SidsServer server;
        QVERIFY(server.listen());
        QCOMPARE(queueFrames(home, SidsSender::serverKey(server.url()), 8).size(), 8);
        SendTiming timing = QuickTiming;
        timing.loopbackIntervalMs = intervalMs;
        SidsSender sender(home.logPath(), {server.url()}, timing);
        QVERIFY(drain(sender));
        QCOMPARE(sender.acceptedCount(), 8);
        QCOMPARE(server.requests.size(), 8);
        QCOMPARE(server.connections, 1);
        // Over the whole run: this busy process may read any one request late.
        const qint64 span = server.requests.last().receivedMs - server.requests.first().receivedMs;
        QVERIFY2(span >= (server.requests.size() - 2) * intervalMs,
                 qPrintable(QString::number(span)));
    }

    // The reason kept for a queued row names the server without its password.
    void keepsPasswordsOutOfErrors()
    {
        StationHome home;
        SidsServer server;
        QVERIFY(server.listen());
        server.script({{500, {}, "secret-free reply"}});
        QUrl url = server.url();
        url.setUserInfo(u"station:hunter2"_qs);
        const QString key = SidsSender::serverKey(url);
        QVERIFY2(!key.contains(u"hunter2"), "the log keeps no password");
        QCOMPARE(queueFrames(home, key, 1).size(), 1);
        SidsSender sender(home.logPath(), {url}, QuickTiming);
        QSignalSpy failed(&sender, &SidsSender::rowFailed);
        QVERIFY(drain(sender));
        QCOMPARE(failed.count(), 1);
        StationLog log;
        QVERIFY(log.open(home.logPath()));
        const QString error = log.queueState(key).lastError;
        QVERIFY2(error.contains(u"HTTP 500") && error.contains(u"secret-free reply"),
                 qPrintable(error));
        QVERIFY2(!error.contains(u"hunter2"), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
