/*
 * Closes leftover processes that show no visible window, in two rounds. First it sends a polite
 * close request, then it waits up to the grace time, checking every 50 ms, and finally it
 * terminates whatever is still running. Before a process is touched, it is matched by pid,
 * creation time and name, so a reused pid is not closed. Every leftover ends up counted in exactly
 * one of closed, refused_rights or other.
 */
#include "shell/leftovers.h"

#include <algorithm>
#include <thread>

#include "platform/api.h"
#include "platform/process_probe.h"
#include "platform/processes.h"

namespace varnowlet::gui {
namespace {

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Lowercasing covers ASCII letters only, and std::equal with four iterators also requires
        // equal lengths.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

bool still_listed(std::uint32_t pid) {
    const auto list = platform::list_processes();
    return std::any_of(list.begin(), list.end(),
                       [pid](const ProcessInfo& info) { return info.pid == pid; });
}

// The pid still names the process that was confirmed.
bool still_running(const Leftover& leftover) {
    const auto process =
        platform::open_process(leftover.pid, process_access::query_limited_information);
    if (!process) return false;
    // The creation time tells the confirmed process apart from a later one that reuses its pid.
    const auto who = process_probe::identity(*process);
    return who && who->creation_time == leftover.creation_time &&
           same_name(who->name, leftover.name);
}

// Fills only the pid, name and creation time of a ProcessRow for close_process.
ProcessRow row_for(const Leftover& leftover) {
    ProcessRow row;
    row.pid = leftover.pid;
    row.name = leftover.name;
    row.creation_time = leftover.creation_time;
    return row;
}

} // namespace

std::vector<Leftover> closable_leftovers(const std::vector<ProcessRow>& rows) {
    auto leftovers = leftover_processes(rows);
    std::erase_if(leftovers, [](const Leftover& leftover) {
        // Processes that show a window are left for the user to close.
        return platform::has_visible_window(leftover.pid);
    });
    return leftovers;
}

LeftoverClosing close_leftovers(const std::vector<Leftover>& leftovers,
                                std::chrono::milliseconds grace) {
    LeftoverClosing result;
    std::vector<Leftover> asked;
    for (const auto& leftover : leftovers) {
        if (!still_running(leftover)) {
            // Gone, or the pid was reused; either way not ours to close. An unreadable process
            // that is still listed is one this account may not touch.
            if (still_listed(leftover.pid) &&
                !platform::open_process(leftover.pid, process_access::query_limited_information))
                ++result.refused_rights;
            else
                ++result.other;
            continue;
        }
        platform::request_polite_close(leftover.pid);
        asked.push_back(leftover);
    }
    // The grace period starts only after every close request has been sent.
    const auto until = std::chrono::steady_clock::now() + grace;
    while (!asked.empty()) {
        std::erase_if(asked, [&](const Leftover& leftover) {
            if (still_running(leftover)) return false;
            ++result.closed;
            return true;
        });
        // The deadline is checked before sleeping, so a zero grace gives one check and no wait.
        if (asked.empty() || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const auto& leftover : asked) {
        // Opening with terminate access first separates a refusal of rights from other failures.
        if (!platform::open_process(leftover.pid, process_access::terminate)) {
            ++result.refused_rights;
        } else if (close_process(row_for(leftover))) {
            ++result.closed;
        } else {
            ++result.other;
        }
    }
    return result;
}

} // namespace varnowlet::gui
