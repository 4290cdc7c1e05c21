/*
 * Filters web addresses and passes them to the opener in force. OpenWebAddress() parses the text
 * with WebAddress(), then calls CurrentLinkOpener(), which returns the installed opener or the
 * desktop one.
 */
#include "ui/link_opener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace {

LinkOpener* g_installedOpener = nullptr;

bool IsWebScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool IsWebUrl(const QUrl& url)
{
    return url.isValid() && IsWebScheme(url.scheme()) && !url.host().isEmpty();
}

} // namespace

LinkOpener::~LinkOpener() = default;

bool DesktopLinkOpener::open(const QUrl& address)
{
    // The addresses come from build settings, but this is the last stop before the desktop: a file or
    // script address must never get here.
    if (!IsWebUrl(address))
        return false;
    return QDesktopServices::openUrl(address);
}

LinkOpener& CurrentLinkOpener()
{
    static DesktopLinkOpener desktopOpener;
    return g_installedOpener ? *g_installedOpener : desktopOpener;
}

void SetLinkOpener(LinkOpener* opener)
{
    g_installedOpener = opener;
}

// The old pointer is saved before the body overwrites it, so nested scopes must end in reverse
// order.
ScopedLinkOpener::ScopedLinkOpener(LinkOpener& replacement)
    : m_previous(g_installedOpener)
{
    SetLinkOpener(&replacement);
}

ScopedLinkOpener::~ScopedLinkOpener()
{
    SetLinkOpener(m_previous);
}

std::optional<QUrl> WebAddress(const QString& address)
{
    // Strict mode rejects malformed text instead of repairing it, as the tolerant default would.
    const QUrl url(address, QUrl::StrictMode);
    if (!IsWebUrl(url))
        return std::nullopt;
    return url;
}

bool OpenWebAddress(const QString& address)
{
    const std::optional<QUrl> url = WebAddress(address);
    return url && CurrentLinkOpener().open(*url);
}
