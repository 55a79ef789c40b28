/*
 * Tests the test harness itself. The drain test checks that TestEnv::drainQueued runs whole chains
 * of queued calls and zero-delay timers, and another test checks that the home folder and service
 * variables are isolated. The rest check that FakeHttpService records requests and serves a queued
 * reply before the route default, answers unknown routes with 404, and never answers a hanging
 * route. Each test that needs the network makes its own fake and its own QNetworkAccessManager.
 */
#include "fakes/FakeHttpService.h"
#include "support/TestEnv.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

using namespace Qt::StringLiterals;

class TestFakeHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What a check that something did not happen relies on: every reaction
    // queued on this thread, however many hops it takes, has run by then.
    void drainingRunsEveryQueuedHop_data()
    {
        QTest::addColumn<QString>("how");
        // hops is how many times hop must run in all, counting the first call.
        QTest::addColumn<int>("hops");
        QTest::newRow("one queued call") << u"call"_s << 1;
        QTest::newRow("queued calls in a chain") << u"call"_s << 30;
        QTest::newRow("one zero-delay timer") << u"timer"_s << 1;
        QTest::newRow("zero-delay timers in a chain") << u"timer"_s << 30;
        QTest::newRow("both, in turn") << u"both"_s << 30;
    }
    void drainingRunsEveryQueuedHop()
    {
        QFETCH(QString, how);
        QFETCH(int, hops);
        int ran = 0;
        // Each run reposts hop until ran reaches hops; with 30 hops that is the first call plus 29
        // reposts. In "both", odd runs use a zero-delay timer and even runs a queued call.
        std::function<void()> hop = [&] {
            if (++ran == hops)
                return;
            if (how == u"timer"_s || (how == u"both"_s && ran % 2))
                QTimer::singleShot(0, qApp, hop);
            else
                QMetaObject::invokeMethod(qApp, hop, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(qApp, hop, Qt::QueuedConnection);
        // The call is only queued, so nothing has run yet.
        QCOMPARE(ran, 0);
        // Draining must both report success and have run every hop of the chain, not only the
        // first.
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(ran, hops);
    }

    void homeAndServicesAreIsolated()
    {
        const QString home = TestEnv::home();
        QVERIFY(!home.isEmpty());
        QCOMPARE(QDir::homePath(), home);
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).startsWith(home));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).startsWith(home));
        // TestEnv has pointed the service URL at this loopback address and left no API key in the
        // environment.
        QCOMPARE(qgetenv("OMBRY_OPENROUTER_URL"), QByteArray("http://127.0.0.1:9"));
        QVERIFY(qgetenv("OPENROUTER_API_KEY").isEmpty());
    }

    void recordsRequestsAndScriptsReplies()
    {
        FakeHttpService fake;
        QVERIFY(fake.start());
        // A 200 JSON route default and, for the same key, a one-shot 503. The queued reply must
        // win first.
        fake.on("POST", QStringLiteral("/v1/listen"), ScriptedReply::json({{"ok", true}}));
        fake.enqueue("POST", QStringLiteral("/v1/listen"), ScriptedReply::text("premier", 503));

        QNetworkAccessManager nam;
        auto post = [&] {
            // The encoded %2B must reach the server unchanged, as rawQuery is later checked.
            QNetworkRequest req(QUrl(fake.url(QStringLiteral("/v1/listen?keyterm=C%2B%2B&model=nova-3"))));
            req.setRawHeader("Authorization", "Token abc");
            req.setHeader(QNetworkRequest::ContentTypeHeader, "audio/wav");
            QNetworkReply *reply = nam.post(req, QByteArray("RIFF1234"));
            TestEnv::waitForState([&] { return reply->isFinished(); });
            const auto result = qMakePair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                          reply->readAll());
            reply->deleteLater();
            return result;
        };
        // The first post takes the queued 503. The second finds the queue empty and gets the route
        // default.
        QCOMPARE(post(), qMakePair(503, QByteArray("premier")));
        QCOMPARE(post(), qMakePair(200, QByteArray(R"({"ok":true})")));

        QCOMPARE(fake.count(QStringLiteral("/v1/listen")), 2);
        // Checks the first request. Header lookups pass names in different cases to exercise the
        // lower-cased keys.
        const RecordedRequest r = fake.requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawQuery, QStringLiteral("keyterm=C%2B%2B&model=nova-3"));
        QCOMPARE(r.query.queryItemValue(QStringLiteral("model")), QStringLiteral("nova-3"));
        QCOMPARE(r.header("authorization"), QByteArray("Token abc"));
        QCOMPARE(r.header("Content-Type"), QByteArray("audio/wav"));
        QCOMPARE(r.body, QByteArray("RIFF1234"));
    }

    void unknownRouteIs404AndHangingReplyNeverAnswers()
    {
        FakeHttpService fake;
        QVERIFY(fake.start());
        fake.on("GET", QStringLiteral("/lent"), ScriptedReply::hanging());
        QNetworkAccessManager nam;
        QNetworkReply *missing = nam.get(QNetworkRequest(QUrl(fake.url(QStringLiteral("/ailleurs")))));
        QNetworkReply *slow = nam.get(QNetworkRequest(QUrl(fake.url(QStringLiteral("/lent")))));
        QVERIFY(TestEnv::waitForState([&] { return missing->isFinished(); }));
        QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        // Both requests reached the server, so the hanging one was received and not just pending
        // in the client.
        QVERIFY(fake.waitForRequests(2));
        // Gives a hanging reply 300 ms in which any answer would have arrived.
        QTest::qWait(300);
        QVERIFY(!slow->isFinished());
        slow->abort();
        delete missing;
        delete slow;
    }
};

OMBRY_TEST_MAIN(TestFakeHttp)
#include "tst_fakehttp.moc"
