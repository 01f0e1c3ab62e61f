/*
 * Builds a fixed table of terminal colour schemes in code and hands it out by name. The first call
 * of schemes() runs buildSchemes(), which sends each scheme through add(); later calls return the
 * same constant table. getScheme() looks a name up there and copies the entry out, so a caller can
 * change its copy without touching the table. The background is the same black throughout, since
 * add() supplies it and takes no argument for it.
 */
#include "settings/TerminalColorScheme.h"

namespace orvanta::settings {
namespace {

// Components are fractions from 0 to 1, not 0 to 255: 0.8 stands for 204 of 255. Alpha defaults to
// opaque; the table passes it only for selection colours, as 0.5.
QColor rgb(float r, float g, float b, float a = 1.0f) {
    return QColor::fromRgbF(r, g, b, a);
}

// The platform's named black and white, which the table uses beside mixed colours.
QColor black() {
    return QColor(Qt::black);
}
QColor white() {
    return QColor(Qt::white);
}

// Fills the entry in the field order of TerminalColorScheme, so a reordering there must be
// followed here: several fields are QColor and the compiler would not notice a swap. One key
// serves as map key and as the name field, so a scheme's name finds that same scheme again.
// insert() replaces an entry with an equal key, so a repeated name would silently drop the earlier
// scheme.
void add(QMap<QString, TerminalColorScheme>& table, const char* name, const char* displayName, QColor foreground,
         QColor cursor, QColor selection, std::array<QColor, 16> ansi) {
    const QString key = QString::fromLatin1(name);
    table.insert(
        key, TerminalColorScheme{key, QString::fromLatin1(displayName), foreground, black(), cursor, selection, ansi});
}

// Each call gives name, display name, foreground, cursor, selection and then the palette by ANSI
// index. A list with fewer than sixteen colours still compiles and leaves invalid colours at its
// end, so count them when editing. The order of the calls is free because QMap sorts by key:
// "catppuccin-mocha" is added last and comes first.
QMap<QString, TerminalColorScheme> buildSchemes() {
    QMap<QString, TerminalColorScheme> t;
    add(t, "default", "Default", rgb(0.85f, 0.85f, 0.85f), rgb(0.85f, 0.85f, 0.85f), rgb(0.25f, 0.35f, 0.55f, 0.5f),
        {rgb(0.18f, 0.18f, 0.18f), rgb(0.8f, 0, 0), rgb(0, 0.8f, 0), rgb(0.8f, 0.8f, 0), rgb(0, 0, 0.8f),
         rgb(0.8f, 0, 0.8f), rgb(0, 0.8f, 0.8f), rgb(0.8f, 0.8f, 0.8f), rgb(0.5f, 0.5f, 0.5f), rgb(1, 0, 0),
         rgb(0, 1, 0), rgb(1, 1, 0), rgb(0, 0, 1), rgb(1, 0, 1), rgb(0, 1, 1), rgb(1, 1, 1)});
    // Slots 9 to 14 repeat slots 1 to 6, so those bright colours look like the normal ones;
    // several schemes below do likewise.
    add(t, "dracula", "Dracula", rgb(0.945f, 0.98f, 0.549f), rgb(0.945f, 0.98f, 0.549f),
        rgb(0.282f, 0.294f, 0.376f, 0.5f),
        {rgb(0.157f, 0.165f, 0.212f), rgb(1, 0.333f, 0.333f), rgb(0.314f, 0.98f, 0.482f), rgb(0.945f, 0.98f, 0.549f),
         rgb(0.741f, 0.576f, 0.976f), rgb(1, 0.475f, 0.776f), rgb(0.557f, 0.902f, 0.988f), rgb(0.741f, 0.741f, 0.741f),
         rgb(0.639f, 0.647f, 0.694f), rgb(1, 0.333f, 0.333f), rgb(0.314f, 0.98f, 0.482f), rgb(0.945f, 0.98f, 0.549f),
         rgb(0.741f, 0.576f, 0.976f), rgb(1, 0.475f, 0.776f), rgb(0.557f, 0.902f, 0.988f), white()});
    add(t, "monokai", "Monokai", rgb(0.973f, 0.973f, 0.949f), rgb(0.973f, 0.973f, 0.949f),
        rgb(0.255f, 0.255f, 0.227f, 0.5f),
        {rgb(0.157f, 0.157f, 0.137f), rgb(0.976f, 0.149f, 0.447f), rgb(0.651f, 0.886f, 0.18f),
         rgb(0.976f, 0.592f, 0.102f), rgb(0.4f, 0.851f, 0.937f), rgb(0.682f, 0.506f, 1), rgb(0.161f, 0.831f, 0.784f),
         rgb(0.973f, 0.973f, 0.949f), rgb(0.467f, 0.467f, 0.447f), rgb(0.976f, 0.149f, 0.447f),
         rgb(0.651f, 0.886f, 0.18f), rgb(0.976f, 0.592f, 0.102f), rgb(0.4f, 0.851f, 0.937f), rgb(0.682f, 0.506f, 1),
         rgb(0.161f, 0.831f, 0.784f), rgb(0.973f, 0.973f, 0.949f)});
    // The upper half is no brighter copy of the lower one here: slot 8 is darker than slot 0, and
    // slot 12 is the foreground colour. The selection is slot 0 at half opacity.
    add(t, "solarized-dark", "Solarized Dark", rgb(0.514f, 0.58f, 0.588f), rgb(0.514f, 0.58f, 0.588f),
        rgb(0.027f, 0.212f, 0.259f, 0.5f),
        {rgb(0.027f, 0.212f, 0.259f), rgb(0.863f, 0.196f, 0.184f), rgb(0.522f, 0.6f, 0), rgb(0.71f, 0.537f, 0),
         rgb(0.149f, 0.545f, 0.824f), rgb(0.827f, 0.212f, 0.51f), rgb(0.165f, 0.631f, 0.596f),
         rgb(0.933f, 0.91f, 0.835f), black(), rgb(0.796f, 0.294f, 0.086f), rgb(0.345f, 0.431f, 0.459f),
         rgb(0.396f, 0.482f, 0.514f), rgb(0.514f, 0.58f, 0.588f), rgb(0.424f, 0.443f, 0.769f),
         rgb(0.576f, 0.631f, 0.631f), rgb(0.992f, 0.965f, 0.89f)});
    add(t, "nord", "Nord", rgb(0.847f, 0.871f, 0.914f), rgb(0.847f, 0.871f, 0.914f), rgb(0.263f, 0.298f, 0.369f, 0.5f),
        {rgb(0.231f, 0.259f, 0.322f), rgb(0.749f, 0.38f, 0.416f), rgb(0.639f, 0.745f, 0.549f),
         rgb(0.922f, 0.796f, 0.545f), rgb(0.506f, 0.631f, 0.757f), rgb(0.706f, 0.557f, 0.678f),
         rgb(0.549f, 0.737f, 0.757f), rgb(0.898f, 0.914f, 0.941f), rgb(0.298f, 0.337f, 0.416f),
         rgb(0.749f, 0.38f, 0.416f), rgb(0.639f, 0.745f, 0.549f), rgb(0.922f, 0.796f, 0.545f),
         rgb(0.506f, 0.631f, 0.757f), rgb(0.706f, 0.557f, 0.678f), rgb(0.549f, 0.737f, 0.757f),
         rgb(0.925f, 0.937f, 0.957f)});
    add(t, "gruvbox-dark", "Gruvbox Dark", rgb(0.922f, 0.859f, 0.698f), rgb(0.922f, 0.859f, 0.698f),
        rgb(0.235f, 0.22f, 0.173f, 0.5f),
        {rgb(0.157f, 0.149f, 0.129f), rgb(0.8f, 0.141f, 0.114f), rgb(0.596f, 0.592f, 0.102f), rgb(0.843f, 0.6f, 0.129f),
         rgb(0.271f, 0.522f, 0.533f), rgb(0.694f, 0.384f, 0.525f), rgb(0.408f, 0.616f, 0.416f),
         rgb(0.659f, 0.6f, 0.525f), rgb(0.573f, 0.514f, 0.455f), rgb(0.984f, 0.286f, 0.204f),
         rgb(0.722f, 0.733f, 0.149f), rgb(0.98f, 0.741f, 0.184f), rgb(0.514f, 0.647f, 0.596f),
         rgb(0.827f, 0.525f, 0.608f), rgb(0.557f, 0.753f, 0.486f), rgb(0.922f, 0.859f, 0.698f)});
    add(t, "tokyo-night", "Tokyo Night", rgb(0.658f, 0.733f, 0.804f), rgb(0.658f, 0.733f, 0.804f),
        rgb(0.18f, 0.196f, 0.251f, 0.5f),
        {rgb(0.094f, 0.102f, 0.145f), rgb(0.973f, 0.455f, 0.529f), rgb(0.608f, 0.875f, 0.573f),
         rgb(0.906f, 0.796f, 0.471f), rgb(0.486f, 0.651f, 0.992f), rgb(0.733f, 0.549f, 0.91f),
         rgb(0.467f, 0.8f, 0.886f), rgb(0.659f, 0.733f, 0.804f), rgb(0.282f, 0.318f, 0.408f),
         rgb(0.973f, 0.455f, 0.529f), rgb(0.608f, 0.875f, 0.573f), rgb(0.906f, 0.796f, 0.471f),
         rgb(0.486f, 0.651f, 0.992f), rgb(0.733f, 0.549f, 0.91f), rgb(0.467f, 0.8f, 0.886f),
         rgb(0.788f, 0.843f, 0.898f)});
    add(t, "one-dark", "One Dark", rgb(0.671f, 0.682f, 0.706f), rgb(0.671f, 0.682f, 0.706f),
        rgb(0.224f, 0.247f, 0.29f, 0.5f),
        {rgb(0.161f, 0.176f, 0.204f), rgb(0.878f, 0.38f, 0.443f), rgb(0.596f, 0.765f, 0.475f),
         rgb(0.843f, 0.686f, 0.42f), rgb(0.38f, 0.678f, 0.914f), rgb(0.776f, 0.447f, 0.867f),
         rgb(0.337f, 0.749f, 0.757f), rgb(0.671f, 0.682f, 0.706f), rgb(0.357f, 0.373f, 0.404f),
         rgb(0.878f, 0.38f, 0.443f), rgb(0.596f, 0.765f, 0.475f), rgb(0.843f, 0.686f, 0.42f),
         rgb(0.38f, 0.678f, 0.914f), rgb(0.776f, 0.447f, 0.867f), rgb(0.337f, 0.749f, 0.757f), white()});
    // The one scheme whose cursor differs from its foreground: it takes the yellow of slots 3 and
    // 11.
    add(t, "catppuccin-mocha", "Catppuccin Mocha", rgb(0.804f, 0.816f, 0.867f), rgb(0.957f, 0.871f, 0.702f),
        rgb(0.184f, 0.192f, 0.255f, 0.5f),
        {rgb(0.239f, 0.251f, 0.337f), rgb(0.953f, 0.486f, 0.525f), rgb(0.647f, 0.89f, 0.635f),
         rgb(0.957f, 0.871f, 0.702f), rgb(0.533f, 0.663f, 0.976f), rgb(0.957f, 0.69f, 0.984f),
         rgb(0.569f, 0.886f, 0.902f), rgb(0.804f, 0.816f, 0.867f), rgb(0.353f, 0.369f, 0.486f),
         rgb(0.953f, 0.486f, 0.525f), rgb(0.647f, 0.89f, 0.635f), rgb(0.957f, 0.871f, 0.702f),
         rgb(0.533f, 0.663f, 0.976f), rgb(0.957f, 0.69f, 0.984f), rgb(0.569f, 0.886f, 0.902f),
         rgb(0.902f, 0.91f, 0.945f)});
    return t;
}

} // namespace

const QMap<QString, TerminalColorScheme>& TerminalColorScheme::schemes() {
    // A function-local static is initialised once even when threads race for the first call, and
    // is ready for callers that run during static initialisation.
    static const QMap<QString, TerminalColorScheme> table = buildSchemes();
    return table;
}

// The match is case-sensitive: "nord" is found, "Nord" gives the default scheme. The "default"
// entry must stay in the table, or value() would return an empty scheme with invalid colours.
TerminalColorScheme TerminalColorScheme::getScheme(const QString& named) {
    const auto& table = schemes();
    const auto it = table.constFind(named);
    return it != table.cend() ? *it : table.value(QStringLiteral("default"));
}

} // namespace orvanta::settings
