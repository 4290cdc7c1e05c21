#include "ui/link_opener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace {

LinkOpener* g_installedOpener = nullptr;

bool isWebScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool isWebUrl(const QUrl& url)
{
    return url.isValid() && isWebScheme(url.scheme()) && !url.host().isEmpty();
}

} // namespace

LinkOpener::~LinkOpener() = default;

bool DesktopLinkOpener::open(const QUrl& address)
{
    // The addresses come from build settings, but this is the last stop before the desktop: a file or
    // script address must never get here.
    if (!isWebUrl(address))
        return false;
    return QDesktopServices::openUrl(address);
}

LinkOpener& linkOpener()
{
    static DesktopLinkOpener desktopOpener;
    return g_installedOpener ? *g_installedOpener : desktopOpener;
}

void setLinkOpener(LinkOpener* opener)
{
    g_installedOpener = opener;
}

ScopedLinkOpener::ScopedLinkOpener(LinkOpener& replacement)
    : m_previous(g_installedOpener)
{
    setLinkOpener(&replacement);
}

ScopedLinkOpener::~ScopedLinkOpener()
{
    setLinkOpener(m_previous);
}

std::optional<QUrl> webAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!isWebUrl(url))
        return std::nullopt;
    return url;
}

bool openWebAddress(const QString& address)
{
    const std::optional<QUrl> url = webAddress(address);
    return url && linkOpener().open(*url);
}
