#pragma once
// What a link in model text shows and where it goes. The text a model writes for a link can name one address
// while the link opens another ("[https://bank.example](https://evil.example)"): hovering shows the target, and a
// click on a link whose text shows an address of another host names the target and asks first.
#include <QString>
#include <QStringList>
#include <QTextFormat>
#include <QUrl>

namespace orvanta::platform::markdown {

// Character-format properties of a rendered link: whether a click asks first (bool), and the first few hosts its
// text shows (QStringList), which the question names. The text itself is not kept: a format's properties are
// hashed on every insertion of text with it.
inline constexpr int linkAsksProperty = QTextFormat::UserProperty + 1;
inline constexpr int linkShownHostsProperty = QTextFormat::UserProperty + 2;
inline constexpr int linkShownHostsKept = 4;

// The hosts (lower case, ACE form) of the addresses a link's text shows as a reader sees it: invisible characters
// (zero-width spaces, direction marks, soft hyphens) left out, full-width and other look-alike dots, colons and
// slashes read as those, words parted by any space and by the quotes and brackets around them, and an address
// found anywhere in a word ("Login:www.bank.example/login"): a scheme and "://", "mailto:", "www.", an e-mail
// address, or a host name followed by a path, with or without a port ("example.com/docs"). A user part that reads
// as a host ("https://bank.example@evil.example") counts as shown too. A word such as "Node.js" or "README.md" is
// a name, not an address. Each host once, in order; empty when the text shows none.
QStringList shownHosts(const QString& text);

// The hosts a link goes to: an http or https URL's host, the domains of a mailto URL's addresses.
QStringList targetHosts(const QUrl& url);

// A click must name the target and ask first: the text shows an address whose host is not the target's.
bool linkNeedsConfirmation(const QString& text, const QUrl& target);

// The target as the tooltip and the question show it: fully encoded (a host in ACE form, so look-alike letters
// show as what they are); a long one keeps its scheme, host and end in sight and drops the middle.
QString linkTargetText(const QUrl& url);

// What hovering a link shows: its target as above, as a click would read `href`, in lines of at most 80
// characters (a target that is no URL at all shows as written, shortened the same way).
QString linkToolTipText(const QString& href);

} // namespace orvanta::platform::markdown
