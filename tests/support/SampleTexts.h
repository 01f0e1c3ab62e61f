#pragma once
// Texts a conversation with the assistant is made of, in the sizes a test asks for: terminal output and prose in
// languages whose tokens hold fewer characters than English ones.
#include <QString>

namespace orvanta::test {

// `ls -la` and `ps aux` lines as a terminal shows them; `seed` starts the numbering elsewhere.
QString shellListing(qsizetype length, int seed = 0);
// A user describing a server problem, in Chinese and in Japanese.
QString chineseParagraph();
QString japaneseParagraph();
// The paragraph repeated, each time numbered, cut to `length` characters.
QString repeatedProse(const QString& paragraph, qsizetype length);

} // namespace orvanta::test
