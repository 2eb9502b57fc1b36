#include "portalstandin.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QJsonDocument>

namespace {

const char s_service[] = "org.freedesktop.portal.Desktop";
const char s_path[] = "/org/freedesktop/portal/desktop";
const char s_mockInterface[] = "org.freedesktop.DBus.Mock";

QDBusInterface control()
{
    return QDBusInterface(QString::fromLatin1(s_service), QString::fromLatin1(s_path),
        QString::fromLatin1(s_mockInterface), QDBusConnection::sessionBus());
}

} // namespace

QString PortalStandIn::checkReachable()
{
    if (!QDBusConnection::sessionBus().isConnected())
        return QStringLiteral("no session bus: run this test through tests/portal/with_portal.py");
    // This probe is the same call that takeRequests() makes, and its payload is dropped.
    QDBusReply<QString> reply = control().call(QStringLiteral("TakeRequests"));
    if (!reply.isValid())
        return QStringLiteral("the stand-in portal does not answer: ") + reply.error().message();
    return QString();
}

bool PortalStandIn::setAnswer(Response response, const QStringList &uris, uint delayMs)
{
    QDBusReply<void> reply
        = control().call(QStringLiteral("SetAnswer"), uint(response), uris, delayMs);
    return reply.isValid();
}

QJsonArray PortalStandIn::takeRequests()
{
    // A failed call yields an empty string, which parses to an empty array, so an error looks the
    // same as no requests.
    QDBusReply<QString> reply = control().call(QStringLiteral("TakeRequests"));
    return QJsonDocument::fromJson(reply.value().toUtf8()).array();
}
