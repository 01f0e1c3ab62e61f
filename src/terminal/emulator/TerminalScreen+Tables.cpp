// The tables cells refer to by id: OSC 8 link targets and combining sequences. Both are bounded;
// when one fills, the ids that no line holds any more are reclaimed by one pass over the lines,
// spaced so that its cost per new entry stays small.
#include "terminal/emulator/TerminalScreen.h"

#include <QByteArray>

namespace orvanta::terminal::emulator {

namespace {
constexpr size_t minSweepSpacing = 1024;
constexpr size_t maxSweepBackoff = 64;
} // namespace

void TerminalScreen::reclaimTableEntries(bool force) {
    // A pass reads every stored line: run it at most once per this many new or refused entries, and up to
    // maxSweepBackoff times fewer after passes that freed less than half that (or half the table) - output that
    // keeps adding entries the lines still hold would otherwise have a pass over every line every few hundred
    // characters.
    const size_t spacing = std::max(minSweepSpacing, size_t(m_scrollback.size() + m_rows) / 16) * m_sweepBackoff;
    if (!force && m_links.churn() < spacing && m_combined.churn() < spacing)
        return;
    const size_t held = m_links.size() + m_combined.size();
    std::vector<bool> links(m_links.idLimit(), false);
    std::vector<bool> combined(m_combined.idLimit(), false);
    auto mark = [&](const TerminalLine& line) {
        for (const Cell& c : line.cells) {
            if (c.link == 0 && !(c.ch & combinedFlag))
                continue; // most cells: no link (id 0 is none) and one character
            if (c.link < links.size())
                links[c.link] = true;
            if (c.ch & combinedFlag) {
                const uint32_t id = c.ch & ~combinedFlag;
                if (id < combined.size())
                    combined[id] = true;
            }
        }
    };
    for (const TerminalLine& line : m_rowsOfScreen)
        mark(line);
    for (const TerminalLine& line : m_alternateRows)
        mark(line);
    for (int i = 0; i < m_scrollback.size(); ++i)
        mark(m_scrollback.at(i));
    if (m_currentLink < links.size())
        links[m_currentLink] = true; // open, though no cell may hold it yet
    m_links.sweep(links);
    m_combined.sweep(combined);
    const size_t freed = held - (m_links.size() + m_combined.size());
    m_sweepBackoff = freed * 2 < std::min(spacing, held) ? std::min(m_sweepBackoff * 4, maxSweepBackoff) : 1;
    emit cellTablesReclaimed();
}

char32_t TerminalScreen::storeCharacters(const uint32_t* chars) {
    std::u32string sequence;
    for (const uint32_t* c = chars; *c && sequence.size() < maxCellCharacters; ++c)
        sequence.push_back(char32_t(*c));
    const char32_t base = sequence.front();
    const size_t bytes = sequence.size() * sizeof(char32_t);
    std::optional<uint32_t> id = m_combined.intern(std::u32string(sequence), bytes);
    if (!id) {
        reclaimTableEntries(false);
        id = m_combined.intern(std::move(sequence), bytes);
    }
    // Table full of sequences still on screen: the base character alone.
    return id ? combinedFlag | *id : base;
}

uint16_t TerminalScreen::storeLink(QByteArrayView params, QByteArrayView uri) {
    // Cells of one link share an id; links with an explicit id= parameter are one link even
    // when they are interrupted. A cell keeps its link's target for as long as it holds the id.
    std::string key;
    for (QByteArrayView param : QByteArray::fromRawData(params.data(), params.size()).split(':')) {
        if (param.startsWith("id="))
            key.assign(param.data(), size_t(param.size()));
    }
    key.push_back('\n');
    key.append(uri.data(), size_t(uri.size()));
    const size_t bytes = key.size();
    std::optional<uint32_t> id = m_links.intern(std::string(key), bytes);
    if (!id) {
        reclaimTableEntries(false);
        id = m_links.intern(std::move(key), bytes);
    }
    // Table full of links still on screen: the text goes without one.
    return id ? uint16_t(*id) : 0;
}

QString TerminalScreen::hyperlink(uint16_t id) const {
    const std::string* key = m_links.find(id);
    if (!key)
        return {};
    const size_t url = key->find('\n') + 1;
    return QString::fromUtf8(key->data() + url, qsizetype(key->size() - url));
}

} // namespace orvanta::terminal::emulator
