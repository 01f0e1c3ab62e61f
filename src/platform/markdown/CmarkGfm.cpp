#include "platform/markdown/CmarkGfm.h"

#include <mutex>

namespace orvanta::platform::markdown {

namespace {
// Smart punctuation and the like stay off: the model's text is shown as written.
constexpr int parseOptions = CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8;

void ensureExtensions() {
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}
} // namespace

CmarkDocument parseMarkdown(const QByteArray& utf8) {
    ensureExtensions();
    cmark_parser* parser = cmark_parser_new(parseOptions);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node* document = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    return CmarkDocument(document);
}

} // namespace orvanta::platform::markdown
