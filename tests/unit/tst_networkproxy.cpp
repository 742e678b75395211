/*
 * Checks which proxy, if any, is chosen for a destination from the user's setting and the
 * environment variables. Each table row gives a setting, an environment and a destination, and the
 * chosen proxy is compared as text, with empty text standing for a direct connection. The same
 * rules are then put behind Qt's proxy factory, so that both routes must agree. Two smaller tests
 * cover the forms the setting may take and the message about a variable that cannot be used. No
 * network connection is made.
 */
#include "platform/NetworkProxy.h"

#include <QNetworkProxy>
#include <QtTest>

using namespace larkboard;

class TestNetworkProxy : public QObject
{
    Q_OBJECT

private slots:
    void readsTheSettingAndTheEnvironmentAsCurlDoes_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("proxy"); // empty: direct

        const QStringList both{QStringLiteral("http_proxy=http://proxy.corp:3128"),
                               QStringLiteral("https_proxy=http://secure.corp:8080")};
        // The list is taken by value, so adding an entry leaves the shared one unchanged for the
        // following rows.
        const auto with = [](QStringList list, const QString &entry) {
            list << entry;
            return list;
        };
        QTest::newRow("nothing set") << "system" << QStringList() << "https://firestore.googleapis.com:443"
                                     << "";
        QTest::newRow("http destination") << "system" << both << "http://auth.corp:9099/x"
                                          << "http://proxy.corp:3128";
        // The variable is picked by the scheme of the destination, not of the proxy: both proxies
        // here are http ones.
        QTest::newRow("https destination") << "system" << both << "https://identitytoolkit.googleapis.com/v1"
                                           << "http://secure.corp:8080";
        QTest::newRow("upper case") << "system" << QStringList{QStringLiteral("HTTPS_PROXY=http://up.corp:1")}
                                    << "https://a.example.com"
                                    << "http://up.corp:1";
        // With both spellings set, the lower-case one wins.
        QTest::newRow("lower case first") << "system"
                                          << QStringList{QStringLiteral("HTTPS_PROXY=http://up.corp:1"),
                                                         QStringLiteral("https_proxy=http://low.corp:2")}
                                          << "https://a.example.com"
                                          << "http://low.corp:2";
        QTest::newRow("all_proxy for either")
            << "system" << QStringList{QStringLiteral("all_proxy=http://all.corp:9")} << "http://sales.example.com:8080"
            << "http://all.corp:9";
        // A bare host in a variable is read as an http proxy on port 1080, curl's default. The
        // setting itself is stricter and needs both scheme and port.
        QTest::newRow("no scheme, no port")
            << "system" << QStringList{QStringLiteral("http_proxy=proxy.corp")} << "http://a.example.com"
            << "http://proxy.corp:1080";
        // Through a proxy, this machine's addresses would mean the proxy's machine.
        QTest::newRow("localhost direct") << "system" << both << "http://localhost:8080"
                                          << "";
        QTest::newRow("loopback range direct") << "system" << both << "http://127.0.0.2:8181"
                                               << "";
        QTest::newRow("IPv6 loopback direct") << "system" << both << "https://[::1]:8443"
                                              << "";
        QTest::newRow("no_proxy host") << "system" << with(both, QStringLiteral("no_proxy=sales.corp,10.0.0.7"))
                                       << "http://10.0.0.7:8080"
                                       << "";
        // The leading dot does not stop the entry from matching sales.example.com, and the
        // upper-case name is read as well.
        QTest::newRow("no_proxy domain covers subdomains")
            << "system" << with(both, QStringLiteral("NO_PROXY=.example.com")) << "https://sales.example.com"
            << "";
        // The text badexample.com ends in example.com, but the match must start at a dot or at the
        // beginning of the name. The request therefore still goes through the https proxy.
        QTest::newRow("no_proxy is no suffix match")
            << "system" << with(both, QStringLiteral("no_proxy=example.com")) << "https://badexample.com"
            << "http://secure.corp:8080";
        QTest::newRow("no_proxy star") << "system" << with(both, QStringLiteral("no_proxy=*"))
                                       << "https://a.example.com"
                                       << "";
        QTest::newRow("no_proxy range") << "system" << with(both, QStringLiteral("no_proxy=10.0.0.0/8"))
                                        << "http://10.1.2.3:8080"
                                        << "";
        // The loopback exception holds for a fixed proxy too, though no_proxy does not, as the row
        // with the star shows.
        QTest::newRow("fixed, loopback direct") << "http://fixed.corp:3128" << QStringList() << "http://127.0.0.1:9099"
                                                << "";
        QTest::newRow("none") << "none" << both << "https://a.example.com"
                              << "";
        QTest::newRow("fixed proxy wins over the environment")
            << "http://fixed.corp:3128" << with(both, QStringLiteral("no_proxy=*")) << "http://sales.example.com:9099"
            << "http://fixed.corp:3128";
        // A proxy of an unsupported kind leaves the connection direct. The last test checks that
        // this does not pass silently.
        QTest::newRow("socks is not spoken")
            << "system" << QStringList{QStringLiteral("https_proxy=socks5://s:1080")} << "https://a.example.com"
            << "";
    }

    void readsTheSettingAndTheEnvironmentAsCurlDoes()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, environment);
        QFETCH(QString, destination);
        QFETCH(QString, proxy);

        QProcessEnvironment env;
        for (const QString &entry : environment)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        const auto parsed = ProxySetting::parse(setting);
        QVERIFY(parsed);
        const ProxyRules rules(*parsed, env);
        const auto chosen = rules.proxyFor(QUrl(destination));
        // No choice and an empty column both become an empty string, so one comparison serves
        // direct and proxied rows.
        QCOMPARE(chosen ? chosen->toString() : QString(), proxy);

        // Qt's requests are asked the same question and get the same answer.
        RulesProxyFactory factory(rules);
        const QNetworkProxy qt = factory.queryProxy(QNetworkProxyQuery(QUrl(destination))).constFirst();
        if (proxy.isEmpty()) {
            QCOMPARE(qt.type(), QNetworkProxy::NoProxy);
        } else {
            QCOMPARE(qt.type(), QNetworkProxy::HttpProxy);
            // Rebuilds the text from Qt's host and port, so a port filled in by default, such as
            // 1080, has to reach Qt as well.
            QCOMPARE(QStringLiteral("http://%1:%2").arg(qt.hostName()).arg(qt.port()), proxy);
        }
    }

    void settingForms()
    {
        // A lone trailing slash is accepted, whereas a real path is among the refused forms below.
        for (const char *good : {"system", "none", "http://proxy.corp:3128", "http://10.0.0.1:8080/", ""})
            QVERIFY2(ProxySetting::parse(QString::fromLatin1(good)), good);
        // Refused are other schemes, a missing scheme or port, a user name with password, a path
        // and an unknown word.
        for (const char *bad : {"https://proxy.corp:3128", "socks5://p:1", "proxy.corp:3128", "http://proxy.corp",
                                "http://user:pw@proxy.corp:3128", "http://p:3128/path", "direct"})
            QVERIFY2(!ProxySetting::parse(QString::fromLatin1(bad)), bad);
    }

    // A default setting follows the environment, and the message must name the variable so that
    // the user knows which one to correct.
    void unusableVariableIsSaid()
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("https_proxy"), QStringLiteral("socks5://s:1080"));
        const ProxyRules rules(ProxySetting{}, env);
        QVERIFY(rules.problem().contains(QStringLiteral("https_proxy")));
    }
};

QTEST_GUILESS_MAIN(TestNetworkProxy)
#include "tst_networkproxy.moc"
