#include "shell/process_order.h"

#include <algorithm>
#include <cmath>

namespace varnowlet::gui {

namespace {

// Byte order on the UTF-8 bytes; std::string compares char, which may be signed.
bool name_before(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// A share that is not a number counts as 0: "equal to every share" would not be an order at all
// (a > nan ties, nan ties b, yet a > b), and sorting needs one.
float share(const ProcessRow& row) { return std::isnan(row.cpu) ? 0.0f : row.cpu; }

template <class Before>
void order(std::vector<std::size_t>& positions, const std::vector<ProcessRow>& rows,
           Before before) {
    if (positions.size() < 2) return;
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::size_t a, std::size_t b) { return before(rows[a], rows[b]); });
}

} // namespace

void sort_processes_by_cpu(std::vector<std::size_t>& positions,
                           const std::vector<ProcessRow>& rows) {
    order(positions, rows, [](const ProcessRow& a, const ProcessRow& b) {
        if (share(a) != share(b)) return share(a) > share(b);
        if (a.working_set != b.working_set) return a.working_set > b.working_set;
        return name_before(a.name, b.name);
    });
}

void sort_processes_by_memory(std::vector<std::size_t>& positions,
                              const std::vector<ProcessRow>& rows) {
    order(positions, rows,
          [](const ProcessRow& a, const ProcessRow& b) { return a.working_set > b.working_set; });
}

void sort_processes_by_name(std::vector<std::size_t>& positions,
                            const std::vector<ProcessRow>& rows) {
    order(positions, rows,
          [](const ProcessRow& a, const ProcessRow& b) { return name_before(a.name, b.name); });
}

void sort_processes(ProcessSortMode mode, std::vector<std::size_t>& positions,
                    const std::vector<ProcessRow>& rows) {
    switch (mode) {
    case 0:
        sort_processes_by_cpu(positions, rows);
        break;
    case 1:
        sort_processes_by_memory(positions, rows);
        break;
    default:
        sort_processes_by_name(positions, rows);
        break;
    }
}

} // namespace varnowlet::gui
