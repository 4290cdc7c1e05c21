// Opening web pages of the maker's site in the desktop's default browser.
//
// Every link of the windows goes through OpenWebAddress(), which accepts only well-formed http and https
// addresses and then hands them to the process-wide LinkOpener. Tests put a recording opener in its place, so
// no test ever starts a browser or reaches the network.
#pragma once

#include <optional>

class QString;
class QUrl;

class LinkOpener
{
public:
    LinkOpener() = default;
    LinkOpener(const LinkOpener&) = delete;
    LinkOpener& operator=(const LinkOpener&) = delete;
    virtual ~LinkOpener();

    // Shows the page; true when the desktop accepted the request.
    virtual bool open(const QUrl& address) = 0;
};

// The real opener: QDesktopServices, which asks the desktop for the default browser. Never a shell command line.
class DesktopLinkOpener final : public LinkOpener
{
public:
    bool open(const QUrl& address) override;
};

// The opener in use: the one installed with SetLinkOpener(), or the desktop opener.
LinkOpener& CurrentLinkOpener();

// Installs an opener that the caller keeps alive; nullptr brings back the desktop opener.
void SetLinkOpener(LinkOpener* opener);

// Installs a replacement opener for the lifetime of this object, then restores the previous one.
class ScopedLinkOpener
{
public:
    explicit ScopedLinkOpener(LinkOpener& replacement);
    ~ScopedLinkOpener();
    ScopedLinkOpener(const ScopedLinkOpener&) = delete;
    ScopedLinkOpener& operator=(const ScopedLinkOpener&) = delete;

private:
    LinkOpener* m_previous;
};

// The address as a URL when it is a strictly well-formed http or https address with a host; nothing otherwise.
std::optional<QUrl> WebAddress(const QString& address);

// Opens a strictly well-formed http or https address through CurrentLinkOpener(); anything else is refused (false)
// without reaching the opener.
bool OpenWebAddress(const QString& address);
