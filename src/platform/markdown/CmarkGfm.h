#pragma once
// cmark-gfm, the GitHub-flavoured Markdown parser, with the table, strikethrough, autolink and task-list
// extensions. Raw HTML is never let through: parsing runs in the library's safe mode, and our renderer
// shows HTML nodes as the text they are.
#include <QByteArray>

#include <memory>
#include <vector>

extern "C" {
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
}

// Node types of the extensions: exported by the library, but left out of Debian's headers. Valid only once the
// extensions are registered (parseMarkdown() sees to it).
extern "C" {
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace orvanta::platform::markdown {

struct CmarkNodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using CmarkDocument = std::unique_ptr<cmark_node, CmarkNodeDeleter>;

// A table wider than this shows its first columns as a table and the rest of each row as text in its last column:
// the parser's work for one row grows with the square of its cells.
inline constexpr int maxTableColumns = 20;

// Parses UTF-8 Markdown into a document node (never null). Tables wider than maxTableColumns are narrowed first
// (narrowWideTables).
CmarkDocument parseMarkdown(const QByteArray& utf8);

// The text with every table of more than maxTableColumns columns narrowed to that many: its delimiter row cut
// there, and in its other rows the pipes past the last column's start escaped, so that what stood in the cells
// beyond shows as text in the last one. A row of more cells than that in a narrower table is cut the same way (the
// parser drops a row's cells past its table's columns). Lines keep their number and order.
QByteArray narrowWideTables(const QByteArray& utf8);

// A node's type that can be compared with the extension types above.
inline bool isType(cmark_node* node, cmark_node_type type) {
    return cmark_node_get_type(node) == type;
}

// The node's literal text as UTF-8 (empty when it has none).
inline QByteArray literalOf(cmark_node* node) {
    const char* text = cmark_node_get_literal(node);
    return text ? QByteArray(text) : QByteArray();
}

} // namespace orvanta::platform::markdown
