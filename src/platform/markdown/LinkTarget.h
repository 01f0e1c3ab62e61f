#pragma once
// What a link in model text shows and where it goes. The text a model writes for a link can name one address
// while the link opens another ("[https://bank.example](https://evil.example)"): hovering shows the target, and a
// click opens at once only a link whose text is plainly harmless; any other asks first, naming the target.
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

// How a click on a link goes.
struct LinkReading {
    bool asks = false;
    // The hosts its text shows as a reader takes them, each once, in order: ASCII (IDN hosts in ACE form), only
    // letters, digits, dots and hyphens. Never any other word of the text.
    QStringList shownHosts;
};

// A paragraph (a heading, a table cell) as it is drawn, read for the links in it.
//
// A link opens at once only when its text is plainly harmless: assigned letters, marks on them, digits, ordinary
// spaces and ordinary punctuation, nothing else (no format, direction, invisible, unassigned, private-use or
// unusual space character, no symbol), and no punctuation at all beside right-to-left letters (they reorder what
// stands around them); when every word of it, and the word it stands in (a host split by markup:
// "[bank](…).example"; the word ends only at a plain space, a tab or a line break, as any other space and what
// draws as nothing join what stands around them for a reader, and where Japanese or Chinese meets other letters,
// as ICU's word rules end it: "[Node.js](…)のドキュメント" is "Node.js"), stays within Unicode's highly restrictive
// level (characters allowed in names, one script or an allowed mix: "www۰bank۰com" mixes Latin with Arabic
// digits); and when nothing there reads as an address
// other than the target's own: a scheme, "//", a dotted host with or without what follows it, a host with a port,
// an e-mail address or a path, read after compatibility folding with the characters whose confusable skeleton is
// an address's punctuation taken for it ("∕", and among ASCII letters "ノ" as "/"). A host the text shows in
// Unicode is the target's own only when a browser would show it in Unicode too (showsAsUnicodeHost). A paragraph
// that holds a direction control asks for every link in it: the order its text is drawn in is not the order it is
// written in. A mailto link also asks when it goes to more recipients than its text shows, or carries headers or
// line breaks its text does not show.
class LinkParagraph {
  public:
    explicit LinkParagraph(QString text);
    // The link whose text is characters [from, to) of the paragraph and that opens `target`.
    LinkReading read(qsizetype from, qsizetype to, const QUrl& target) const;

  private:
    QString m_text;
    bool m_reordered = false;
};

// The hosts a link goes to (ACE form, lower case): an http or https URL's host, the domains of a mailto URL's
// recipients (parted at commas, semicolons and line breaks), each once.
QStringList targetHosts(const QUrl& url);

// The target as the tooltip and the question show it: fully encoded (a host in ACE form, so look-alike letters
// show as what they are); a long one keeps its scheme, host and end in sight and drops the middle, a long mailto
// URL every recipient.
QString linkTargetText(const QUrl& url);

// What hovering a link shows: its target as above, as a click would read `href`, in lines of at most 80
// characters (a target that is no URL at all shows as written, shortened the same way).
QString linkToolTipText(const QString& href);

} // namespace orvanta::platform::markdown
