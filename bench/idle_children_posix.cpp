/*
 * Spawns /bin/sleep 120 with this process's environment and keeps the pids of the spawns that
 * succeeded. The destructor sends SIGKILL to each child and waits for it, so none is left
 * unreaped.
 */
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include "idle_children.h"

extern char** environ;

namespace varnowlet::bench {

void IdleChildren::add(std::size_t count) {
    char program[] = "/bin/sleep";
    char seconds[] = "120";
    char* argv[] = {program, seconds, nullptr};
    for (std::size_t i = 0; i < count; ++i) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0) {
            children_.push_back(pid);
        }
    }
}

IdleChildren::~IdleChildren() {
    for (const auto child : children_) {
        const auto pid = static_cast<pid_t>(child);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

} // namespace varnowlet::bench
