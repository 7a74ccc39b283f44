// SPDX-License-Identifier: GPL-3.0-or-later
#include "configurationfile.h"
#include "stationsettings.h"
#include "stationtesting.h"

#include <QFileInfo>
#include <QLocale>
#include <QTest>

using namespace tovrin3;
using namespace tovrin3::station;
using tovrin3::testing::fileContent;
using tovrin3::testing::StationHome;
using tovrin3::testing::writeFile;

class TestStationSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void readsValues_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("noradId");
        QTest::addColumn<QString>("servers");
        QTest::addColumn<bool>("share");
        QTest::addColumn<bool>("log");

        const QString satnogs = DefaultSidsUrl.toString();
        QTest::newRow("nothing set: defaults") << QByteArray("IMAGE_PATH=/tmp/\n") << QString()
                                               << QString() << satnogs << false << true;
        QTest::newRow("values keep their case, keys do not")
            << QByteArray("callsign = dl1Abc/P\r\nSids_Url=http://127.0.0.1:9/Api/TeleMetry/\r\n"
                          "share=YES\r\nLog=No")
            << "dl1Abc/P" << QString() << "http://127.0.0.1:9/Api/TeleMetry/" << true << false;
        QTest::newRow("the last line of a key counts")
            << QByteArray("NORAD_ID=11111\nSHARE=yes\nNORAD_ID=99999\nSHARE=no\n") << QString()
            << "99999" << satnogs << false << true;
        QTest::newRow("several servers")
            << QByteArray("SIDS_URL=https://a.example/t/, http://127.0.0.1:8/x\n") << QString()
            << QString() << "https://a.example/t/ http://127.0.0.1:8/x" << false << true;
        QTest::newRow("an empty last line unsets the key")
            << QByteArray("CALLSIGN=N0CALL\nSIDS_URL=http://127.0.0.1:8/x\nCALLSIGN=\nSIDS_URL=\n"
                          "SHARE=yes\nSHARE= \n")
            << QString() << QString() << satnogs << false << true;
        QTest::newRow("a comment is no setting")
            << QByteArray("#SHARE=yes\nCALLSIGN=N0CALL\n") << "N0CALL" << QString() << satnogs
            << false << true;
    }

    void readsValues()
    {
        QFETCH(QByteArray, content);
        const StationSettingsReading reading = parseStationSettings(content, true);
        QVERIFY2(reading.problems.isEmpty(), qPrintable(reading.problems.join(u"; ")));
        QTEST(reading.settings.callsign, "callsign");
        QTEST(reading.settings.noradId, "noradId");
        QStringList servers;
        for (const QUrl &url : reading.settings.servers)
            servers.append(url.toString());
        QTEST(servers.join(u' '), "servers");
        QTEST(reading.settings.share, "share");
        QTEST(reading.settings.log, "log");
    }

    // Each bad value is named with its key and value (a password left out), once, and the other
    // lines still count.
    void namesBadValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("named");

        QTest::newRow("callsign with a space")
            << QByteArray("CALLSIGN=DL1 ABC") << "CALLSIGN=DL1 ABC";
        QTest::newRow("callsign with a dash") << QByteArray("CALLSIGN=DL-1") << "CALLSIGN=DL-1";
        QTest::newRow("locator field past R") << QByteArray("LOCATOR=SS12") << "LOCATOR=SS12";
        QTest::newRow("locator of 5 characters") << QByteArray("LOCATOR=JN58t") << "LOCATOR=JN58t";
        QTest::newRow("locator subsquare past X")
            << QByteArray("LOCATOR=JN58TZ") << "LOCATOR=JN58TZ";
        QTest::newRow("latitude past the pole")
            << QByteArray("LATITUDE=90.5\nLONGITUDE=1") << "LATITUDE=90.5";
        QTest::newRow("longitude not a number")
            << QByteArray("LATITUDE=1\nLONGITUDE=12,5") << "LONGITUDE=12,5";
        QTest::newRow("longitude past 180")
            << QByteArray("LATITUDE=1\nLONGITUDE=-180.01") << "LONGITUDE=-180.01";
        QTest::newRow("latitude alone") << QByteArray("LATITUDE=45") << "LONGITUDE";
        QTest::newRow("NORAD number with letters") << QByteArray("NORAD_ID=4x") << "NORAD_ID=4x";
        QTest::newRow("NORAD number zero") << QByteArray("NORAD_ID=0") << "NORAD_ID=0";
        QTest::newRow("server without scheme")
            << QByteArray("SIDS_URL=db.example/t") << "db.example/t";
        QTest::newRow("server of another scheme")
            << QByteArray("SIDS_URL=ftp://db.example/t") << "ftp://db.example/t";
        QTest::newRow("server with a password, which is not shown")
            << QByteArray("SIDS_URL=ftp://user:secret@db.example/t") << "db.example/t";
        QTest::newRow("SHARE neither yes nor no") << QByteArray("SHARE=true") << "SHARE=true";
        QTest::newRow("LOG neither yes nor no") << QByteArray("LOG=1") << "LOG=1";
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

    void placeSent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");

        QTest::newRow("exact place: the square it lies in")
            << QByteArray("LATITUDE=48.1\nLONGITUDE=11.6") << 48.5 << 11.0;
        QTest::newRow("chosen exact place")
            << QByteArray("LATITUDE=48.1\nLONGITUDE=11.6\nEXACT_PLACE=yes") << 48.1 << 11.6;
        QTest::newRow("chosen exact: the 6-character locator's centre")
            << QByteArray("LOCATOR=JN58td\nEXACT_PLACE=yes") << 48.14583333 << 11.625;
        QTest::newRow("south and west") << QByteArray("LOCATOR=FF46") << -33.5 << -71.0;
        QTest::newRow("the last square before the date line")
            << QByteArray("LATITUDE=-90\nLONGITUDE=180") << -89.5 << 179.0;
    }

    void placeSent()
    {
        QFETCH(QByteArray, content);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        const StationSettingsReading reading = parseStationSettings(content, true);
        QVERIFY(reading.problems.isEmpty());
        const std::optional<Place> place = sharedPlace(reading.settings);
        QVERIFY(place);
        QVERIFY2(std::abs(place->latitude - latitude) < 1e-6,
                 qPrintable(QString::number(place->latitude)));
        QVERIFY2(std::abs(place->longitude - longitude) < 1e-6,
                 qPrintable(QString::number(place->longitude)));
    }

    // Only the changed keys' last lines change; every other byte stays, line ends included.
    void rewritesOnlyStationLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("last occurrence replaced, CR+LF kept")
            << QByteArray("IMAGE_PATH=/Bilder/\r\nSHARE=no\r\n# note\r\nshare = no\r\nX\r\n")
            << QByteArray("IMAGE_PATH=/Bilder/\r\nSHARE=no\r\n# note\r\nSHARE=yes\r\nX\r\n"
                          "CALLSIGN=DL1ABC\n");
        QTest::newRow("no final line break") << QByteArray("SCREENSHOT=YES")
                                             << QByteArray("SCREENSHOT=YES\nSHARE=yes\n"
                                                           "CALLSIGN=DL1ABC\n");
        QTest::newRow("empty file") << QByteArray() << QByteArray("SHARE=yes\nCALLSIGN=DL1ABC\n");
        QTest::newRow("Latin-1 and a commented key stay")
            << QByteArray("IMAGE_PATH=/m\xe9t\xe9o/\r#CALLSIGN=OLD\rCALLSIGN=OLD\r")
            << QByteArray("IMAGE_PATH=/m\xe9t\xe9o/\r#CALLSIGN=OLD\rCALLSIGN=DL1ABC\rSHARE=yes\n");
    }

    void rewritesOnlyStationLines()
    {
        QFETCH(QByteArray, content);
        const SettingChanges changes{{u"SHARE"_qs, u"yes"_qs}, {u"CALLSIGN"_qs, u"DL1ABC"_qs}};
        QTEST(changedConfiguration(content, changes), "expected");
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
};

QTEST_GUILESS_MAIN(TestStationSettings)
#include "tst_stationsettings.moc"
