#include <cstdlib>
#include <string>

#include "platform/standin.h"
#include "support/support.h"

namespace varnowlet::testing {

void set_env(std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unset_env(std::string_view name) { ::unsetenv(std::string(name).c_str()); }

void reset_machine() { standin::machine().reset(); }

void remove_registry_tree(Hive, std::string_view) {
    // The stand-in machine is reset between tests instead.
}

} // namespace varnowlet::testing
