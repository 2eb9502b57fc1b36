#ifndef PORTALSTANDIN_H
#define PORTALSTANDIN_H

#include <QJsonArray>
#include <QString>
#include <QStringList>

// Talks to the stand-in file-chooser portal that tests/portal/with_portal.py
// puts on the private session bus.
class PortalStandIn
{
public:
    enum Response : uint { Success = 0, Cancelled = 1 };

    // Empty when the stand-in answers; otherwise why it does not.
    static QString checkReachable();

    // How the next requests are answered.
    static bool setAnswer(Response response, const QStringList &uris, uint delayMs = 300);
    // The requests received since the last call, oldest first.
    static QJsonArray takeRequests();
};

#endif // PORTALSTANDIN_H
