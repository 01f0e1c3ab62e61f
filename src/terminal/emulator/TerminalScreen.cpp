#include "terminal/emulator/TerminalScreen.h"

#include "platform/Logging.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>

namespace orvanta::terminal::emulator {

// libvterm's C callbacks, forwarding to the screen.
struct VtermCallbacks {
    static TerminalScreen* self(void* user) { return static_cast<TerminalScreen*>(user); }

    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        return self(user)->onPutGlyph(info->chars, info->width, info->protected_cell, pos.row, pos.col);
    }
    static int movecursor(VTermPos pos, VTermPos, int visible, void* user) {
        return self(user)->onMoveCursor(pos.row, pos.col, visible != 0);
    }
    static int scrollrect(VTermRect r, int downward, int rightward, void* user) {
        return self(user)->onScrollRect(r.start_row, r.end_row, r.start_col, r.end_col, downward, rightward);
    }
    static int moverect(VTermRect dest, VTermRect src, void* user) {
        return self(user)->onMoveRect(dest.start_row, dest.end_row, dest.start_col, dest.end_col, src.start_row,
                                      src.start_col);
    }
    static int erase(VTermRect r, int selective, void* user) {
        return self(user)->onErase(r.start_row, r.end_row, r.start_col, r.end_col, selective != 0);
    }
    static int initpen(void* user) {
        self(user)->m_pen = {};
        return 1;
    }
    static int setpenattr(VTermAttr attr, VTermValue* val, void* user);
    static int settermprop(VTermProp prop, VTermValue* val, void* user);
    static int bell(void* user) {
        emit self(user)->bell();
        return 1;
    }
    static int resize(int rows, int cols, VTermPos* delta, void* user) {
        self(user)->resizeBuffers(rows, cols, &delta->row);
        return 1;
    }
    static int setlineinfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

    static int osc(const char* command, size_t length, void* user) {
        // A split string makes libvterm report a wrapped-around length; the feeder prevents it,
        // but never trust it.
        if (length > OutputFeeder::maxStringLength)
            return 1;
        self(user)->handleOsc(QByteArrayView(command, qsizetype(length)));
        return 1;
    }
    static int dcs(const char*, size_t, void*) { return 1; }
    static int control(unsigned char, void*) { return 0; }
    static int csi(const char*, const long[], int, const char*, char, void*) { return 0; }

    static void output(const char* s, size_t length, void* user) { self(user)->m_output.append(s, qsizetype(length)); }

    static const VTermStateCallbacks stateCallbacks;
    static const VTermParserCallbacks fallbacks;
};

const VTermStateCallbacks VtermCallbacks::stateCallbacks = {
    VtermCallbacks::putglyph, VtermCallbacks::movecursor, VtermCallbacks::scrollrect,  VtermCallbacks::moverect,
    VtermCallbacks::erase,    VtermCallbacks::initpen,    VtermCallbacks::setpenattr,  VtermCallbacks::settermprop,
    VtermCallbacks::bell,     VtermCallbacks::resize,     VtermCallbacks::setlineinfo,
};

const VTermParserCallbacks VtermCallbacks::fallbacks = {
    nullptr, VtermCallbacks::control, nullptr, VtermCallbacks::csi, VtermCallbacks::osc, VtermCallbacks::dcs, nullptr,
};

namespace {
uint32_t packColor(const VTermColor& c) {
    if (c.type & (VTERM_COLOR_DEFAULT_FG | VTERM_COLOR_DEFAULT_BG))
        return CellColor::defaultColor;
    if (VTERM_COLOR_IS_INDEXED(&c))
        return CellColor::indexed(c.indexed.idx);
    return CellColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

void setFlag(uint16_t& attrs, uint16_t flag, bool on) {
    attrs = on ? uint16_t(attrs | flag) : uint16_t(attrs & ~flag);
}
} // namespace

int VtermCallbacks::setpenattr(VTermAttr attr, VTermValue* val, void* user) {
    auto& pen = self(user)->m_pen;
    switch (attr) {
    case VTERM_ATTR_BOLD:
        setFlag(pen.attrs, attrBold, val->boolean);
        break;
    case VTERM_ATTR_UNDERLINE:
        pen.attrs &= uint16_t(~(attrUnderline | attrDoubleUnderline | attrCurlyUnderline));
        if (val->number == VTERM_UNDERLINE_SINGLE)
            pen.attrs |= attrUnderline;
        else if (val->number == VTERM_UNDERLINE_DOUBLE)
            pen.attrs |= attrDoubleUnderline;
        else if (val->number == VTERM_UNDERLINE_CURLY)
            pen.attrs |= attrCurlyUnderline;
        break;
    case VTERM_ATTR_ITALIC:
        setFlag(pen.attrs, attrItalic, val->boolean);
        break;
    case VTERM_ATTR_BLINK:
        setFlag(pen.attrs, attrBlink, val->boolean);
        break;
    case VTERM_ATTR_REVERSE:
        setFlag(pen.attrs, attrReverse, val->boolean);
        break;
    case VTERM_ATTR_STRIKE:
        setFlag(pen.attrs, attrStrike, val->boolean);
        break;
    case VTERM_ATTR_FOREGROUND:
        pen.fg = packColor(val->color);
        break;
    case VTERM_ATTR_BACKGROUND:
        pen.bg = packColor(val->color);
        break;
    default:
        break;
    }
    return 1;
}

int VtermCallbacks::settermprop(VTermProp prop, VTermValue* val, void* user) {
    TerminalScreen* s = self(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        s->m_cursorVisible = val->boolean;
        break;
    case VTERM_PROP_CURSORBLINK:
        s->m_cursorBlink = val->boolean;
        break;
    case VTERM_PROP_CURSORSHAPE:
        s->m_cursorShape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? TerminalScreen::CursorShape::underline
                           : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? TerminalScreen::CursorShape::bar
                                                                            : TerminalScreen::CursorShape::block;
        break;
    case VTERM_PROP_ALTSCREEN: {
        const bool on = val->boolean;
        if (on == s->m_alternateActive)
            return 1;
        if (on) {
            s->m_savedNormalCursor = s->m_cursor;
            const bool shaped = s->m_alternateRows.size() == size_t(s->m_rows);
            const bool keep = s->m_keepAlternateContent && shaped;
            // Rows that are there already may keep what they showed when a read may not clear any more.
            if (!keep && (!shaped || s->spendCells(qint64(s->m_rows) * s->m_columns))) {
                s->m_alternateRows.resize(size_t(s->m_rows));
                for (auto& line : s->m_alternateRows)
                    s->fillBlank(line, s->m_columns);
            }
        }
        s->m_alternateActive = on;
        s->m_wrap.valid = false;
        s->m_lastGlyph.valid = false;
        s->m_changed = true;
        emit s->alternateScreenChanged(on);
        return 1;
    }
    case VTERM_PROP_TITLE: {
        QString title = QString::fromUtf8(val->string).left(1024);
        title.removeIf([](QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0); });
        if (title != s->m_title) {
            s->m_title = title;
            emit s->titleChanged(title);
        }
        return 1;
    }
    case VTERM_PROP_REVERSE:
        s->m_reverseVideo = val->boolean;
        break;
    case VTERM_PROP_MOUSE: {
        const auto mode = val->number == VTERM_PROP_MOUSE_CLICK  ? TerminalScreen::MouseMode::click
                          : val->number == VTERM_PROP_MOUSE_DRAG ? TerminalScreen::MouseMode::drag
                          : val->number == VTERM_PROP_MOUSE_MOVE ? TerminalScreen::MouseMode::move
                                                                 : TerminalScreen::MouseMode::off;
        if (mode != s->m_mouseMode) {
            s->m_mouseMode = mode;
            emit s->mouseModeChanged(mode);
        }
        return 1;
    }
    default:
        return 1;
    }
    s->m_changed = true;
    emit s->cursorStyleChanged();
    return 1;
}

TerminalScreen::TerminalScreen(int rows, int columns, QObject* parent)
    : QObject(parent), m_rows(std::max(rows, 1)), m_columns(std::max(columns, minColumns)) {
    m_rowsOfScreen.resize(size_t(m_rows));
    for (auto& line : m_rowsOfScreen)
        fillBlank(line, m_columns);
    m_vt = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vt, 1);
    m_state = vterm_obtain_state(m_vt);
    vterm_state_set_callbacks(m_state, &VtermCallbacks::stateCallbacks, this);
    vterm_state_set_unrecognised_fallbacks(m_state, &VtermCallbacks::fallbacks, this);
    vterm_output_set_callback(m_vt, &VtermCallbacks::output, this);
    vterm_state_reset(m_state, 1);
    m_output.clear();
    m_changed = false;
}

TerminalScreen::~TerminalScreen() {
    vterm_free(m_vt);
}

void TerminalScreen::feed(QByteArrayView bytes) {
    m_inFeed = true;
    m_cellsLeft = bulkCellsPerRead;
    m_repeatsLeft = repeatedCharactersPerRead;
    m_feeder.feed(bytes.data(), size_t(bytes.size()), *this);
    m_cellsLeft = unlimited;
    m_repeatsLeft = unlimited;
    m_inFeed = false;
    flushOutput();
    if (m_changed) {
        m_changed = false;
        emit contentChanged();
    }
}

void TerminalScreen::vtWrite(const char* bytes, size_t length, bool continuesText) {
    if (continuesText) {
        const size_t joined = joinMarksToLastGlyph(bytes, length);
        bytes += joined;
        length -= joined;
    }
    if (length > 0)
        vterm_input_write(m_vt, bytes, length);
    // Whatever a write did, libvterm's cursor stays on the screen and ours where libvterm has it.
    keepCursorOnScreen();
}

void TerminalScreen::vtEvent(OutputFeeder::Event event, int argument) {
    switch (event) {
    case OutputFeeder::Event::fullReset:
        fullReset();
        break;
    case OutputFeeder::Event::columnMode:
        emit terminalReset(ResetKind::columnMode);
        break;
    case OutputFeeder::Event::alternateScreenOn:
    case OutputFeeder::Event::alternateScreenOff:
        switchAlternateScreenKeepingContent(event == OutputFeeder::Event::alternateScreenOn);
        break;
    case OutputFeeder::Event::cursorRestored:
        keepCursorOnScreen();
        break;
    case OutputFeeder::Event::repeat:
        repeatLastCharacter(argument);
        break;
    case OutputFeeder::Event::alignmentTest:
        fillWithAlignmentPattern();
        break;
    case OutputFeeder::Event::topMargin:
        m_marginTop = argument - 1;
        break;
    case OutputFeeder::Event::leftMargin:
        m_marginLeft = argument - 1;
        break;
    case OutputFeeder::Event::unreportedStatusRequest:
        // xterm's answer to a request it does not know; the request itself is never echoed back as input.
        m_output.append("\x1bP0$r\x1b\\");
        break;
    }
}

void TerminalScreen::repeatLastCharacter(int count) {
    // As xterm: the base character of the glyph printed right before (the feeder sees to that), without its marks,
    // printed `count` times as text is, wrapping and scrolling. Only a character that takes cells: nothing came
    // before (libvterm itself would loop for ever here), a mark printed alone has no width, and a control would move
    // the cursor back.
    const char32_t base = m_lastGraphic.empty() ? 0 : m_lastGraphic.front();
    if (base < 0x20 || (base >= 0x7f && base < 0xa0) || m_lastGlyph.width < 1 || m_lastGlyph.width > 2)
        return;
    const qint64 allowed = std::min<qint64>(count, m_repeatsLeft);
    if (allowed < count)
        leaveUndone(count - allowed);
    if (allowed <= 0)
        return;
    if (m_repeatsLeft != unlimited)
        m_repeatsLeft -= allowed;
    const QByteArray glyph = QString::fromUcs4(&base, 1).toUtf8();
    // In writes no longer than the feeder's: libvterm sizes a stack buffer by the length of each.
    const qint64 perWrite = qint64(OutputFeeder::maxWrite) / glyph.size();
    const QByteArray text = glyph.repeated(qsizetype(std::min(allowed, perWrite)));
    for (qint64 left = allowed; left > 0; left -= perWrite)
        vterm_input_write(m_vt, text.constData(), size_t(std::min(left, perWrite) * glyph.size()));
    keepCursorOnScreen();
}

void TerminalScreen::fillWithAlignmentPattern() {
    // As xterm: every cell an E of the default rendition, then the scrolling region is the whole screen again and
    // the cursor home (libvterm's own DECALN keeps both).
    if (spendCells(qint64(m_rows) * m_columns)) {
        Cell e;
        e.ch = U'E';
        for (TerminalLine& line : activeRows()) {
            line.cells.assign(size_t(m_columns), e);
            line.wrapped = false;
        }
        m_changed = true;
    }
    m_wrap.valid = false;
    m_lastGlyph.valid = false;
    static constexpr char wholeScreen[] = "\x1b[r";
    vterm_input_write(m_vt, wholeScreen, sizeof wholeScreen - 1);
    m_marginTop = 0;
    keepCursorOnScreen();
}

bool TerminalScreen::spendCells(qint64 cells) {
    if (cells > m_cellsLeft) {
        leaveUndone(cells);
        return false;
    }
    if (m_cellsLeft != unlimited)
        m_cellsLeft -= cells;
    return true;
}

void TerminalScreen::leaveUndone(qint64 cells) {
    if (m_cellWritesLeftUndone == 0)
        qCWarning(lcNotchTerminal, "Output asks for more repeats, erases and scrolls in one read than a read may do: "
                                   "what is past that is left undone");
    m_cellWritesLeftUndone += cells;
}

void TerminalScreen::switchAlternateScreenKeepingContent(bool on) {
    if (on == m_alternateActive)
        return;
    // libvterm erases the alternate screen when it is switched on; mode 47 keeps what it showed.
    m_keepAlternateContent = true;
    VTermValue value{};
    value.boolean = on;
    vterm_state_set_termprop(m_state, VTERM_PROP_ALTSCREEN, &value);
    m_keepAlternateContent = false;
}

QPoint TerminalScreen::engineCursorPosition() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(m_state, &pos);
    return {pos.col, pos.row};
}

void TerminalScreen::keepCursorOnScreen() {
    VTermPos pos{};
    vterm_state_get_cursorpos(m_state, &pos);
    if (pos.row < 0 || pos.row >= m_rows || pos.col < 0 || pos.col >= m_columns) {
        // A cursor position is clamped to the screen by libvterm itself (in origin mode to the
        // scrolling region, which is on the screen too).
        char move[32];
        const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", std::clamp(pos.row, 0, m_rows - 1) + 1,
                                    std::clamp(pos.col, 0, m_columns - 1) + 1);
        vterm_input_write(m_vt, move, size_t(n));
        vterm_state_get_cursorpos(m_state, &pos);
    }
    // A cursor restored onto a double-width line past its half is reported there, then put back on
    // the line by libvterm without telling.
    if (QPoint(pos.col, pos.row) != m_cursor)
        onMoveCursor(pos.row, pos.col, m_cursorVisible);
}

void TerminalScreen::clearMarginsOffTheScreen() {
    if (m_marginTop < m_rows && m_marginLeft < m_columns)
        return;
    // Setting the margins homes the cursor: put it back. CAN first, in case libvterm's parser is still
    // inside a sequence the feeder has ended.
    VTermPos pos{};
    vterm_state_get_cursorpos(m_state, &pos);
    char reset[48];
    const int n = std::snprintf(reset, sizeof reset, "\x18\x1b[r\x1b[s\x1b[%d;%dH",
                                std::clamp(pos.row, 0, m_rows - 1) + 1, std::clamp(pos.col, 0, m_columns - 1) + 1);
    vterm_input_write(m_vt, reset, size_t(n));
    m_marginTop = 0;
    m_marginLeft = 0;
}

void TerminalScreen::fullReset() {
    // libvterm's reset walks every row and column, and ours blanks the screen: a read asks for it in two bytes.
    if (!spendCells(qint64(m_rows) * m_columns))
        return;
    static constexpr char ris[] = "\x1b"
                                  "c";
    vterm_input_write(m_vt, ris, sizeof ris - 1);
    completeFullReset();
    emit terminalReset(ResetKind::fullReset);
}

void TerminalScreen::completeFullReset() {
    // libvterm resets its own modes but tells nothing about the alternate screen, mouse tracking
    // or reverse video: bring ours in line with a real terminal's RIS.
    const bool wasAlternate = m_alternateActive;
    m_alternateActive = false;
    for (auto& line : m_rowsOfScreen)
        fillBlank(line, m_columns);
    VTermValue off{};
    vterm_state_set_termprop(m_state, VTERM_PROP_MOUSE, &off);
    vterm_state_set_termprop(m_state, VTERM_PROP_REVERSE, &off);
    if (wasAlternate)
        emit alternateScreenChanged(false);
    m_currentLink = 0;
    m_lastGraphic.clear();
    m_wrap.valid = false;
    m_lastGlyph.valid = false;
    m_marginTop = 0; // libvterm's reset clears the margins
    m_marginLeft = 0;
    m_changed = true;
    // What was on the screen holds no link or sequence any more.
    reclaimTableEntries(false);
}

void TerminalScreen::resetToInitialState() {
    const bool bracketedPaste = isBracketedPasteEnabled();
    m_feeder.reset();
    m_inFeed = true;
    // libvterm's reset leaves its parser as it is: were it inside a sequence, it would go on with it in the
    // next output.
    const char cancel = 0x18;
    vterm_input_write(m_vt, &cancel, 1);
    vterm_state_reset(m_state, 1);
    if (bracketedPaste) {
        static constexpr char enable[] = "\x1b[?2004h";
        vterm_input_write(m_vt, enable, sizeof enable - 1);
    }
    completeFullReset();
    m_inFeed = false;
    m_cursor = QPoint(0, 0); // libvterm homes the cursor without telling
    m_droppedLines += m_scrollback.size();
    m_scrollback.clear();
    m_alternateRows.clear();
    m_alternateRows.shrink_to_fit();
    clearLinkState();
    m_combined.clear();
    m_title.clear();
    m_output.clear();
    emit terminalReset(ResetKind::initialState);
    m_changed = false;
    emit contentChanged();
}

void TerminalScreen::clearLinkState() {
    m_currentLink = 0;
    m_links.clear();
}

void TerminalScreen::resize(int rows, int columns) {
    rows = std::clamp(rows, 1, 1000);
    columns = std::clamp(columns, minColumns, 2000);
    if (rows == m_rows && columns == m_columns)
        return;
    m_inFeed = true;
    vterm_set_size(m_vt, rows, columns);
    clearMarginsOffTheScreen();
    keepCursorOnScreen();
    m_inFeed = false;
    flushOutput();
    m_changed = false;
    emit contentChanged();
}

void TerminalScreen::setScrollbackCapacity(int lines) {
    const int dropped = m_scrollback.setCapacity(lines);
    if (dropped > 0) {
        m_droppedLines += dropped;
        markChanged();
    }
}

void TerminalScreen::markChanged() {
    m_changed = true;
    if (!m_inFeed) {
        m_changed = false;
        emit contentChanged();
    }
}

void TerminalScreen::flushOutput(InputKind kind) {
    if (!m_output.isEmpty())
        emit sendToProcess(std::exchange(m_output, QByteArray()), kind);
}

int TerminalScreen::lineCount(Buffer buffer) const {
    if (buffer == Buffer::active && m_alternateActive)
        return m_rows;
    return m_scrollback.size() + m_rows;
}

int TerminalScreen::scrollBase(Buffer buffer) const {
    if (buffer == Buffer::active && m_alternateActive)
        return 0;
    return m_scrollback.size();
}

TerminalLine* TerminalScreen::mutableLine(int bufferRow, Buffer buffer) {
    if (bufferRow < 0)
        return nullptr;
    if (buffer == Buffer::active && m_alternateActive)
        return bufferRow < m_rows ? &m_alternateRows[size_t(bufferRow)] : nullptr;
    if (bufferRow < m_scrollback.size())
        return &m_scrollback.at(bufferRow);
    bufferRow -= m_scrollback.size();
    return bufferRow < m_rows ? &m_rowsOfScreen[size_t(bufferRow)] : nullptr;
}

const TerminalLine* TerminalScreen::line(int bufferRow, Buffer buffer) const {
    return const_cast<TerminalScreen*>(this)->mutableLine(bufferRow, buffer);
}

const std::string* TerminalScreen::asciiLowerText(int bufferRow, Buffer buffer) const {
    if (buffer == Buffer::active && m_alternateActive)
        return nullptr;
    return m_scrollback.asciiLowerText(bufferRow);
}

const LineFields* TerminalScreen::lineFields(int bufferRow, Buffer buffer) const {
    const TerminalLine* l = line(bufferRow, buffer);
    return l ? &l->fields : nullptr;
}

bool TerminalScreen::setLineFields(int bufferRow, const LineFields& fields, Buffer buffer) {
    TerminalLine* l = mutableLine(bufferRow, buffer);
    if (!l)
        return false;
    if (l->fields != fields) {
        l->fields = fields;
        markChanged();
    }
    return true;
}

Cell TerminalScreen::blankCell() const {
    // Erased cells take the current background, as xterm does (background colour erase).
    Cell c;
    c.fg = m_pen.fg;
    c.bg = m_pen.bg;
    return c;
}

void TerminalScreen::fillBlank(TerminalLine& line, int columns) const {
    line.cells.assign(size_t(columns), blankCell());
    line.fields = {};
    line.wrapped = false;
}

void TerminalScreen::pushToScrollback(TerminalLine&& line, TerminalLine& reuse) {
    if (m_scrollback.push(std::move(line), reuse))
        ++m_droppedLines;
}

} // namespace orvanta::terminal::emulator
