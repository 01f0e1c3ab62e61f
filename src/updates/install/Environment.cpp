/*
 * Builds a null-terminated pointer list that borrows this process's environment strings and owns
 * only the one setting.
 */
#include "updates/install/Environment.h"

#include <cstring>

extern char** environ;

namespace orvanta::updates::install {

EnvironmentWith::EnvironmentWith(const char* name, const std::string& value)
    : m_setting(std::string(name) + '=' + value) {
    const std::size_t prefix = std::strlen(name) + 1; // "NAME="
    // The compared prefix includes the '=', so setting TMP leaves TMPDIR alone.
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, m_setting.c_str(), prefix) != 0)
            m_entries.push_back(*variable);
    if (!value.empty())
        m_entries.push_back(m_setting.data());
    m_entries.push_back(nullptr);
}

} // namespace orvanta::updates::install
