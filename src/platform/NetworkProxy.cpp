/*
 * Turns the operator's proxy choice and the environment's variables into one decision per
 * destination: a proxy address or a direct connection. ProxyRules reads the variables once, in its
 * constructor, so later changes to them have no effect. proxyFor then weighs local addresses, the
 * chosen mode, the bypass list and the scheme, in that order. RulesProxyFactory turns Qt's queries
 * into such a destination and the result back into Qt's proxy type.
 */
#include "NetworkProxy.h"

#include <QHostAddress>
#include <QNetworkProxy>

namespace larkboard {
namespace {

QString variable(const QProcessEnvironment &env, const QString &lowerName)
{
    // A lower-case variable that is unset or holds only blanks gives way to its upper-case twin.
    const QString lower = env.value(lowerName).trimmed();
    return lower.isEmpty() ? env.value(lowerName.toUpper()).trimmed() : lower;
}

// A proxy address as curl takes it: "host:port" means http://host:port, and 1080 is curl's
// default port for a proxy named without one.
std::optional<QUrl> proxyAddress(const QString &text, QString &problem, const QString &name)
{
    if (text.isEmpty())
        return std::nullopt;
    // The scheme is added before parsing because QUrl would read "proxy.lan:3128" as a URL whose
    // scheme is "proxy.lan".
    QUrl url(text.contains(QStringLiteral("://")) ? text : QStringLiteral("http://") + text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme() != u"http") {
        problem = QStringLiteral("%1 is not an http://host:port proxy; connecting directly").arg(name);
        return std::nullopt;
    }
    if (url.port() < 0)
        url.setPort(1080);
    return QUrl(QStringLiteral("http://%1:%2").arg(url.host()).arg(url.port()));
}

} // namespace

std::optional<ProxySetting> ProxySetting::parse(const QString &text)
{
    const QString value = text.trimmed();
    if (value.isEmpty() || value == u"system")
        return ProxySetting{};
    if (value == u"none")
        return ProxySetting{Mode::None, {}};
    const QUrl url(value, QUrl::StrictMode);
    const QString path = url.path();
    // Unlike an environment variable, this setting must name its port: QUrl reports -1 for a
    // missing one, so the test refuses that as well as 0. A lone "/" after the port is accepted
    // and dropped from the rebuilt address.
    if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty() || url.port() < 1
        || (!path.isEmpty() && path != u"/") || url.hasQuery() || !url.userInfo().isEmpty())
        return std::nullopt;
    return ProxySetting{Mode::Fixed, QUrl(QStringLiteral("http://%1:%2").arg(url.host()).arg(url.port()))};
}

ProxyRules::ProxyRules(ProxySetting setting, const QProcessEnvironment &env)
    : m_setting(std::move(setting))
{
    if (m_setting.mode != ProxySetting::Mode::System)
        return;
    const auto all = proxyAddress(variable(env, QStringLiteral("all_proxy")), m_problem, QStringLiteral("all_proxy"));
    m_http = proxyAddress(variable(env, QStringLiteral("http_proxy")), m_problem, QStringLiteral("http_proxy"));
    m_https = proxyAddress(variable(env, QStringLiteral("https_proxy")), m_problem, QStringLiteral("https_proxy"));
    // The scheme's own variable wins; all_proxy fills in where that one gave no address.
    if (!m_http)
        m_http = all;
    if (!m_https)
        m_https = all;
    for (const QString &entry : variable(env, QStringLiteral("no_proxy")).split(u',', Qt::SkipEmptyParts)) {
        QString host = entry.trimmed().toLower();
        // A port or a leading dot changes nothing: a name covers its subdomains either way.
        if (host.startsWith(u'[')) {
            host = host.mid(1, host.indexOf(u']') - 1);
        } else if (host.count(u':') == 1) {
            // Exactly one colon means a name and a port, so ".shop.lan:8080" loses its port here
            // and its dot below, leaving "shop.lan". A bare IPv6 address has at least two colons
            // and stays whole.
            host = host.section(u':', 0, 0);
        }
        while (host.startsWith(u'.'))
            host.remove(0, 1);
        if (!host.isEmpty())
            m_noProxy << host;
    }
}

bool ProxyRules::bypassed(const QString &host) const
{
    const QString name = host.toLower();
    for (const QString &entry : m_noProxy) {
        if (entry == u"*" || name == entry || name.endsWith(u'.' + entry))
            return true;
        // An address range written with a prefix length, as curl accepts it.
        if (entry.contains(u'/')) {
            // Names are not resolved: a host name gives a null address here, so a range matches
            // only destinations written as addresses.
            const QHostAddress address(name);
            const auto subnet = QHostAddress::parseSubnet(entry);
            if (!address.isNull() && subnet.first.protocol() == address.protocol() && address.isInSubnet(subnet))
                return true;
        }
    }
    return false;
}

bool ProxyRules::isThisMachine(const QString &host)
{
    const QString name = host.toLower();
    const QHostAddress address(name.startsWith(u'[') ? name.mid(1, name.size() - 2) : name);
    return name == u"localhost" || name.endsWith(u".localhost") || address.isLoopback();
}

std::optional<QUrl> ProxyRules::proxyFor(const QUrl &destination) const
{
    // This machine's own addresses would mean the proxy's machine to the proxy; Qt's requests
    // never go there through a proxy either, and the stream keeps to the same rule.
    if (isThisMachine(destination.host()))
        return std::nullopt;
    switch (m_setting.mode) {
    case ProxySetting::Mode::None:
        return std::nullopt;
    // A fixed proxy applies without consulting no_proxy.
    case ProxySetting::Mode::Fixed:
        return m_setting.proxy;
    case ProxySetting::Mode::System:
        break;
    }
    if (bypassed(destination.host()))
        return std::nullopt;
    return destination.scheme() == u"https" ? m_https : m_http;
}

RulesProxyFactory::RulesProxyFactory(ProxyRules rules)
    : m_rules(std::move(rules))
{
}

QList<QNetworkProxy> RulesProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    QUrl destination = query.url();
    // A query may carry only a host and a protocol tag instead of a URL; the port is left out
    // because no rule looks at it.
    if (destination.isEmpty()) {
        destination.setScheme(query.protocolTag().isEmpty() ? QStringLiteral("http") : query.protocolTag());
        destination.setHost(query.peerHostName());
    }
    const auto proxy = m_rules.proxyFor(destination);
    if (!proxy)
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return {QNetworkProxy(QNetworkProxy::HttpProxy, proxy->host(), static_cast<quint16>(proxy->port()))};
}

} // namespace larkboard
