/*
 * Gives every process operation a result that does nothing: sampling and table building return no
 * rows, trimming reports zero bytes, closing fails with "not available", and the protected and
 * shell-hosted checks answer false.
 */
#include "processes.h"

namespace varnowlet {

std::vector<ProcessRow> sample_processes(ProcessCpuHistory &) {
    return {};
}
std::uint64_t trim_working_set(std::uint32_t) {
    return 0;
}
std::pair<std::uint64_t, std::uint64_t> trim_working_sets(const std::vector<ProcessRow> &) {
    return {0, 0};
}
std::expected<void, std::string> close_process(const ProcessRow &) {
    return std::unexpected(std::string("not available"));
}
std::vector<ProcessRow> build_process_table(const std::vector<ProcessSample> &, ProcessCpuHistory &,
                                            MonotonicTime, std::uint32_t) {
    return {};
}
bool is_protected_process(std::uint32_t, std::string_view, std::uint32_t) {
    return false;
}
bool is_shell_hosted(std::string_view) {
    return false;
}
std::uint64_t trimmed_bytes(std::optional<std::uint64_t>, std::optional<std::uint64_t>) {
    return 0;
}

} // namespace varnowlet
