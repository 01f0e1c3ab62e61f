#pragma once
// Unicode's security mechanisms for names (UTS #39) as ICU implements them: which characters a name may hold,
// which mixes of scripts are safe in one, and which characters look like which (confusable skeletons). Which
// character passes for which is ICU's data, never a list of our own.
#include <QString>
#include <QStringView>

namespace orvanta::platform::markdown {

// Whether a name (letters, marks and digits) stays within the highly restrictive level: only characters allowed
// in identifiers, of one script or of one of the mixes that level allows (Latin with Han and Japanese kana, with
// Han and Bopomofo, with Han and Hangul), digits of one system, and no mark repeated where it would not show.
bool staysHighlyRestrictive(QStringView name);

// The confusable skeleton: the text as the prototypes of the characters it can be taken for. Two texts that
// look alike have the same skeleton.
QString skeletonOf(QStringView text);

// Whether a host may stand in Unicode as its own name, by the test browsers apply before they show a host in
// Unicode rather than in ACE form: every label that is not ASCII stays highly restrictive and
// is confusable with no ASCII label (its skeleton is not plain ASCII, as "аpple" or "ѕсоре" would be).
bool showsAsUnicodeHost(const QString& host);

// Characters that draw as nothing where they are not supported (Default_Ignorable_Code_Point), and the marks,
// embeddings, overrides and isolates that change the order the text around them is drawn in (Bidi_Control).
bool isDefaultIgnorable(char32_t c);
bool isBidiControl(char32_t c);

} // namespace orvanta::platform::markdown
