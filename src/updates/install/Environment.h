#pragma once
// The environment a program is started with: this process's own, with one variable set or left out. No Qt.
#include <string>
#include <vector>

namespace orvanta::updates::install {

class EnvironmentWith {
  public:
    // This process's environment with `name` set to `value`, or without `name` when `value` is empty. Read once,
    // now: it does not follow later changes.
    EnvironmentWith(const char* name, const std::string& value);
    EnvironmentWith(const EnvironmentWith&) = delete;
    EnvironmentWith& operator=(const EnvironmentWith&) = delete;

    // For execve() and posix_spawn(), while this object lives.
    char** data() { return m_entries.data(); }

  private:
    std::string m_setting;
    std::vector<char*> m_entries;
};

} // namespace orvanta::updates::install
