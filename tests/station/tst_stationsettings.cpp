// SPDX-License-Identifier: GPL-3.0-or-later
#include "configurationfile.h"
#include "stationsettings.h"
#include "stationtesting.h"

#include <QFileInfo>
#include <QLocale>
#include <QTest>

using namespace tovrin3;
using namespace tovrin3::station;
using namespace tovrin3::testing;

class TestStationSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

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

    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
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

    void texts()
    {
        QFETCH(QString, text);
        QTEST(text, "expected");
    }
};

QTEST_GUILESS_MAIN(TestStationSettings)
#include "tst_stationsettings.moc"
