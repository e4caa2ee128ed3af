// The Storage body: drive picker, scan progress or results, safe cleanup, duplicates and
// untouched files. Reads the App and queues actions; the only thing it changes in place is the
// armed "bin" row.
#include "screens/storage.h"

#include <algorithm>

#include "common/util.h"
#include "kit/gauges.h"
#include "kit/layout.h"
#include "kit/text.h"
#include "kit/widgets.h"
#include "screens/screen_parts.h"
#include "screens/screens.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// draw_storage calls this every frame. The two checks keep a second size scan from starting while
// one is pending or after the sizes are known.
void start_cache_sizes_if_unknown(App& app) {
    if (app.cleanup_sizes_known || app.cleanup_sizes_rx) return;
    app.start_cleanup_size_scan();
    // A worker that cannot start is reported once; "refresh sizes" tries again.
    if (!app.cleanup_sizes_rx) app.cleanup_sizes_known = true;
}

void drive_card(const VolumeInfo& drive, ActionList& actions) {
    // The usage is computed once and shared by the free text colour, the detail line and the
    // meter.
    const DriveUsage usage = drive_usage(drive);
    card([&] {
        label(Family::Display, 17, TEXT, drive.root);
        same_row(8);
        pill(drive.kind, MUTED);
        const std::string free_text = drive_free_text(drive);
        same_row(0);
        // The free text is measured in the same mono 10.5 it is drawn in, so it ends flush with
        // the card's right edge.
        push_to_right(text_size(Family::Mono, 10.5f, free_text).x);
        label(Family::Mono, 10.5f, usage.colour, free_text);
        space_y(2);
        label(Family::Mono, 10, MUTED, drive_detail_text(drive, usage));
        space_y(6);
        meter_bar(available_width(), 16, usage.share, usage.colour, drive_percent_text(usage));
        space_y(6);
        // Queues a scan rooted at the drive itself; the scan is not started here.
        if (button("Scan this drive", ButtonStyle::Secondary).clicked)
            actions.push_back(Action::ScanDrive{drive.root});
    });
}

void draw_drive_picker(const std::vector<VolumeInfo>& drives, float card_width,
                       ActionList& actions) {
    // The right edge is fixed before the loop, so each card's fit is judged against the original
    // row width.
    const float right_edge = ImGui::GetCursorScreenPos().x + available_width();
    for (std::size_t i = 0; i < drives.size(); ++i) {
        if (i > 0) {
            same_row(10);
            // After the first card each one tries the current row with a 10-pixel gap and wraps
            // when it would overrun the edge; the 0.5 absorbs float rounding.
            if (ImGui::GetCursorScreenPos().x + card_width > right_edge + 0.5f) ImGui::NewLine();
        }
        // Every card has an identical "Scan this drive" button, so the index ID keeps ImGui's IDs
        // apart.
        ImGui::PushID(static_cast<int>(i));
        column(card_width, [&] { drive_card(drives[i], actions); });
        ImGui::PopID();
    }
}

void drive_scan_progress(const DriveScanState& scan, const std::string& root, ActionList& actions) {
    card([&] {
        busy_spinner();
        same_row(8);
        label(Family::Display, 17, TEXT, "Scanning " + root);
        same_row(0);
        push_to_right(button_width("Stop"));
        if (button("Stop", ButtonStyle::Danger).clicked) actions.push_back(Action::StopDriveScan{});
        space_y(4);
        // Until progress exists the card shows zero bytes, zero files and no folder. The relaxed
        // loads only read the counters for display.
        const auto bytes = scan.progress ? scan.progress->bytes.load(std::memory_order_relaxed) : 0;
        const auto files = scan.progress ? scan.progress->files.load(std::memory_order_relaxed) : 0;
        const std::string folder = scan.progress ? scan.progress->current_folder() : std::string();
        label(Family::Mono, 10.5f, MUTED, scan_progress_text(bytes, files, folder));
    });
}

void storage_empty_state() {
    card([] {
        label(Family::Display, 15, TEXT, "Pick a drive and scan it");
        space_y(2);
        wrapped_text("The scan only reads. It lists every folder from largest to smallest, the "
                     "biggest individual files, and what file types take the space, so cleaning "
                     "is a decision instead of a guess.",
                     TEXT_DIM, 12.5f);
    });
}

void folder_row(const UsageEntry& entry, std::uint64_t scale, ActionList& actions) {
    const float width = available_width();
    // The whole 40-pixel row is the click target, not just the name.
    const Response row = allocate({width, 40}, Sense::Click);
    ImDrawList* list = painter();
    const float x0 = row.min.x;
    const float y0 = row.min.y;
    const float x1 = row.max.x;
    if (row.hovered) {
        list->AddRectFilled(row.min, row.max, im(Rgba{11, 13, 15, 128}), 3);
        pointing_hand();
    }
    paint_text(list, Family::Body, 12, {x0 + 4, y0 + 12}, TEXT, ellipsize(entry.name, 42), 0,
               Anchor::LeftCentre);
    paint_text(list, Family::Mono, 11, {x1 - 4, y0 + 12}, TEXT_DIM, format_bytes(entry.bytes), 0,
               Anchor::RightCentre);
    // The bar lies under the text, from y + 26 to y + 30, and its length is the folder's fraction
    // of width - 8.
    const FolderBar bar = folder_bar(entry.bytes, scale);
    const float length = bar.fraction * (width - 8);
    // Bars shorter than half a pixel are not drawn.
    if (length > 0.5f)
        list->AddRectFilled({x0 + 4, y0 + 26}, {x0 + 4 + length, y0 + 30}, im(bar.colour), 2);
    // Clicking a folder queues a new scan rooted at that folder, which is how the list drills
    // down.
    if (row.clicked) actions.push_back(Action::ScanDrive{entry.path});
}

void folder_list(const std::vector<UsageEntry>& entries, ActionList& actions) {
    if (entries.empty()) {
        label(Family::Body, 12.5f, TEXT_DIM, "Nothing readable in this root.");
        return;
    }
    // One scale is shared by every row, so the bars can be compared across the list; only
    // folder_rows_shown rows are drawn.
    const std::uint64_t scale = folder_scale(entries);
    const std::size_t shown = std::min(entries.size(), folder_rows_shown);
    for (std::size_t i = 0; i < shown; ++i) {
        ImGui::PushID(static_cast<int>(i));
        folder_row(entries[i], scale, actions);
        ImGui::PopID();
    }
}

void file_row(const BigFile& file, std::optional<RecycleConfirm>& armed_file, ActionList& actions) {
    // armed_file is the caller's single confirmation slot, so arming one row disarms any other.
    // row_armed decides from it and this file's path.
    const bool armed = row_armed(armed_file, file.path);
    card([&] {
        const float inner = available_width();
        column(std::max(inner - 88, 120.0f), [&] {
            label(Family::Body, 11.5f, TEXT, ellipsize(file.name, 34));
            label(Family::Mono, 9.5f, MUTED, file_detail_text(file));
        });
        same_row(0);
        // The labels are chosen before drawing so that push_to_right can reserve the width of
        // exactly the pair that will show.
        const char* first = armed ? "keep" : "bin";
        const char* second = armed ? "bin" : "show";
        // The + 4 matches the same_row(4) gap between the two buttons.
        push_to_right(button_width(first) + 4 + button_width(second));
        if (armed) {
            // Recycling takes two clicks: the quiet "bin" arms the row, then the danger "bin"
            // queues RecyclePath. "keep" clears the slot and queues nothing.
            if (button("keep", ButtonStyle::Quiet).clicked) armed_file.reset();
            same_row(4);
            if (button("bin", ButtonStyle::Danger).clicked)
                actions.push_back(Action::RecyclePath{file.path, file.real_path});
        } else {
            if (button("bin", ButtonStyle::Quiet).clicked)
                armed_file = RecycleConfirm{file.path, file.name};
            same_row(4);
            if (button("show", ButtonStyle::Quiet).clicked)
                actions.push_back(Action::ShowInExplorer{file.path, file.real_path});
        }
    });
}

void category_row(const CategoryUsage& category, std::uint64_t total) {
    column(96, [&] { label(Family::Body, 10, TEXT_DIM, category.name); });
    same_row(4);
    // The share is taken against the total over all categories, so 2 GB out of 8 GB draws a
    // quarter-filled bar.
    const float fraction =
        static_cast<float>(static_cast<double>(category.bytes) / static_cast<double>(total));
    // About 70 pixels are kept for the size label on the right, and the bar never narrows below
    // 10.
    meter_bar(std::max(available_width() - 70, 10.0f), 12, fraction, Rgba{88, 126, 176, 204}, "");
    same_row(6);
    label(Family::Mono, 9.5f, MUTED, format_bytes(category.bytes));
}

void biggest_files_panel(const DiskScan& scan, const std::vector<VolumeInfo>& drives,
                         std::optional<RecycleConfirm>& armed, ActionList& actions) {
    section_heading("Biggest files", "");
    space_y(4);
    const std::size_t shown = std::min(scan.biggest.size(), biggest_rows_shown);
    for (std::size_t i = 0; i < shown; ++i) {
        ImGui::PushID(static_cast<int>(i));
        file_row(scan.biggest[i], armed, actions);
        ImGui::PopID();
        space_y(6);
    }
    // While a row is armed, a confirm card follows the list. Its wording depends on whether the
    // path is on a removable drive.
    if (armed) {
        const std::string text =
            bin_confirm_text(armed->name, on_removable_drive(armed->path, drives));
        card([&] {
            kicker("confirm");
            space_y(2);
            wrapped_text(text, TEXT_DIM, 11);
        });
        space_y(6);
    }
    section_heading("By file type", "");
    space_y(4);
    // The total counts every category, not only the category_rows_shown that are drawn, so the
    // bars stay shares of the whole scan.
    const std::uint64_t total = category_total(scan.categories);
    const std::size_t categories = std::min(scan.categories.size(), category_rows_shown);
    for (std::size_t i = 0; i < categories; ++i) {
        ImGui::PushID(static_cast<int>(i));
        category_row(scan.categories[i], total);
        ImGui::PopID();
    }
}

void draw_scan_results(const DiskScan& scan, const std::vector<VolumeInfo>& drives,
                       std::optional<RecycleConfirm>& armed, ActionList& actions) {
    const ScanHeading heading = scan_heading(scan);
    space_y(2);
    section_heading(heading.title, heading.subtitle);
    space_y(4);
    // result_columns splits the width: folders on the left, then a 14-pixel gap, then files and
    // file types on the right.
    const ResultColumns widths = result_columns(available_width());
    ColumnsRow row;
    row.add(widths.left, [&] { folder_list(scan.entries, actions); });
    row.gap(14);
    row.add(widths.right, [&] { biggest_files_panel(scan, drives, armed, actions); });
    row.finish();
}

void cleanup_card(const CleanupTarget& target, bool busy, ActionList& actions) {
    card([&] {
        const float inner = available_width();
        column(std::max(inner - 210, 200.0f), [&] {
            label(Family::Body, 13, TEXT, target.title);
            same_row(8);
            pill(format_bytes(target.bytes), cleanup_size_colour(target.bytes));
            // A target that is not a cache gets an amber warning pill next to its size.
            if (!target.cleanable) {
                same_row(6);
                pill("not a cache", AMBER);
            }
            space_y(2);
            wrapped_text(target.description, MUTED, 11);
            label(Family::Mono, 9, MUTED, ellipsize(target.path, 78));
        });
        same_row(0);
        // clean_offer decides from the target and busy whether to show a Clean button, a BUSY
        // kicker or neither; "show" is always there.
        const CleanOffer offer = clean_offer(target, busy);
        float width = button_width("show");
        if (offer == CleanOffer::Clean) width += 6 + button_width("Clean");
        // BUSY is measured as uppercase mono 9.5 with 1.2 spacing, the same measure this file uses
        // for kicker text. Each + 6 matches a same_row(6) gap.
        if (offer == CleanOffer::Busy) width += 6 + text_size(Family::Mono, 9.5f, "BUSY", 1.2f).x;
        push_to_right(width);
        if (offer == CleanOffer::Clean) {
            if (button("Clean", ButtonStyle::Secondary).clicked)
                actions.push_back(Action::CleanTarget{target.id});
            same_row(6);
        } else if (offer == CleanOffer::Busy) {
            kicker("busy");
            same_row(6);
        }
        if (button("show", ButtonStyle::Quiet).clicked)
            actions.push_back(Action::ShowInExplorer{target.path, target.real_path});
    });
}

void safe_cleanup(App& app, ActionList& actions) {
    heading_row("Safe cleanup", "Recycle Bin, always", button_width("refresh sizes"), [&] {
        if (button("refresh sizes", ButtonStyle::Quiet).clicked)
            actions.push_back(Action::RefreshCleanupSizes{});
    });
    space_y(4);
    // While a recycle run is active, a status card is drawn and busy is passed to every cleanup
    // card's offer.
    const bool busy = app.recycle_run.has_value();
    if (busy) {
        card([&] {
            busy_spinner();
            same_row(8);
            label(Family::Body, 12.5f, TEXT_DIM, cleanup_status_text(app.recycle_run->label));
        });
        space_y(8);
    }
    // The list state comes from whether the sizes are known, whether a size scan is pending and
    // how long the list is. It selects the measuring card, the nothing-found card or the list.
    const CleanupListState state = cleanup_list_state(
        app.cleanup_sizes_known, app.cleanup_sizes_rx.has_value(), app.cleanup_list.size());
    if (state == CleanupListState::Measuring) {
        card([] {
            busy_spinner();
            same_row(8);
            label(Family::Body, 12.5f, TEXT_DIM, "Measuring caches and temporary folders...");
        });
        space_y(8);
    } else if (state == CleanupListState::NothingFound) {
        card([] { label(Family::Body, 12.5f, TEXT_DIM, nothing_to_clean_text); });
        space_y(8);
    } else {
        for (std::size_t i = 0; i < app.cleanup_list.size(); ++i) {
            // Each card has its own "Clean" and "show" buttons, so the index ID keeps them apart.
            ImGui::PushID(static_cast<int>(i));
            cleanup_card(app.cleanup_list[i], busy, actions);
            ImGui::PopID();
            space_y(8);
        }
    }
    wrapped_text("Everything here is moved to the Recycle Bin through Windows itself. Varnowlet "
                 "never formats a volume, never deletes a system file, and refuses protected "
                 "paths even if something asks it to.",
                 MUTED, 10.5f);
    // Extra space separates this section from the duplicates finder below it.
    space_y(18);
}

// A finder's header: the button when idle, a spinner and its caption while it runs.
void finder_header(std::string_view title, std::string_view subtitle, bool running,
                   std::string_view button_label, std::string_view running_caption, Action action,
                   ActionList& actions) {
    if (running) {
        // The reserved width is the uppercase caption plus an 8-pixel gap plus a spinner taken as
        // one text line high.
        const float width = text_size(Family::Mono, 9.5f, upper_text(running_caption), 1.2f).x + 8 +
                            ImGui::GetTextLineHeight();
        heading_row(title, subtitle, width, [&] {
            kicker(running_caption);
            same_row(8);
            busy_spinner();
        });
    } else {
        heading_row(title, subtitle, button_width(button_label), [&] {
            if (button(button_label, ButtonStyle::Secondary).clicked)
                actions.push_back(std::move(action));
        });
    }
}

void duplicate_card(const DupGroup& group, ActionList& actions) {
    card([&] {
        const std::string copies = upper_text(std::to_string(group.count) + " copies");
        // The right-hand group is the "show first" button, an 8-pixel gap and the uppercase copies
        // count. The name column gets what remains, but never less than 120.
        const float right =
            button_width("show first") + 8 + text_size(Family::Mono, 9.5f, copies, 1.2f).x;
        column(std::max(available_width() - right - 8, 120.0f), [&] {
            label(Family::Body, 12, TEXT, ellipsize(duplicate_title(group), 46));
            kicker(dup_group_summary(group));
        });
        same_row(0);
        push_to_right(right);
        kicker(copies);
        same_row(8);
        // The button does nothing for a group with no paths. A group without real paths passes an
        // empty real path.
        if (button("show first", ButtonStyle::Quiet).clicked && !group.paths.empty())
            actions.push_back(Action::ShowInExplorer{
                group.paths.front(),
                group.real_paths.empty() ? std::filesystem::path() : group.real_paths.front()});
        // Every line from duplicate_path_lines is listed under the header inside the same card.
        for (const auto& line : duplicate_path_lines(group))
            label(Family::Mono, 9.5f, MUTED, line);
    });
}

void duplicates_section(App& app, ActionList& actions) {
    const bool running = app.duplicates_rx.has_value();
    finder_header("Duplicates", "the same bytes, kept more than once", running,
                  "Find copies over 50 MB", "hashing, this can take a minute",
                  Action::FindDuplicates{}, actions);
    space_y(4);
    // When there are no groups, the text depends on whether hashing is running: it explains the
    // wait while running, and invites a scan when idle.
    if (app.duplicate_groups.empty()) {
        card([&] {
            wrapped_text(running ? "Reading files that share an exact size, then comparing what "
                                   "is inside them."
                                 : "Run the scan to see where the same large file exists twice. "
                                   "Nothing is deleted - every row opens Explorer so you can look "
                                   "first.",
                         TEXT_DIM, 12.5f);
        });
    } else {
        // A note is drawn only when duplicate_caps_text returns one, in amber above the cards.
        if (const auto cut = duplicate_caps_text(app.duplicate_caps)) {
            wrapped_text(*cut, AMBER, 11);
            space_y(4);
        }
        const std::size_t shown = std::min(app.duplicate_groups.size(), duplicate_cards_shown);
        for (std::size_t i = 0; i < shown; ++i) {
            ImGui::PushID(static_cast<int>(i));
            duplicate_card(app.duplicate_groups[i], actions);
            ImGui::PopID();
            space_y(6);
        }
    }
    space_y(10);
}

void stale_card(const StaleFile& file, ActionList& actions) {
    card([&] {
        const float inner = available_width();
        column(std::max(inner - 190, 160.0f), [&] {
            label(Family::Body, 12, TEXT, ellipsize(file.name, 46));
            label(Family::Mono, 9, MUTED, ellipsize(file.path, 88));
        });
        same_row(0);
        const std::string age = stale_age_caption(file.age_days);
        const std::string size = format_bytes(file.size);
        // The reserved width is the age caption, the size pill and the "show" button, with the two
        // 6-pixel gaps between them.
        push_to_right(text_size(Family::Mono, 9.5f, age, 1.2f).x + 6 + pill_width(size) + 6 +
                      button_width("show"));
        caption(age);
        same_row(6);
        pill(size, AMBER);
        same_row(6);
        if (button("show", ButtonStyle::Quiet).clicked)
            actions.push_back(Action::ShowInExplorer{file.path, file.real_path});
    });
}

void stale_section(App& app, ActionList& actions) {
    const bool running = app.stale_rx.has_value();
    finder_header("Left alone", "nothing opened it in a year", running,
                  "Find untouched over 100 MB", "walking the drive", Action::FindStaleFiles{},
                  actions);
    space_y(4);
    // With no files the card explains the search and returns before the list. This section is
    // last, so it adds no trailing space.
    if (app.stale_files.empty()) {
        card([&] {
            wrapped_text(running ? "Reading folder after folder and asking Windows when each file "
                                   "was last opened."
                                 : "Large files nothing has opened in a year: the honest first "
                                   "place to look when a drive is full. Access times can be "
                                   "switched off on some volumes, and then this reads as \"not "
                                   "modified in a year\" instead.",
                         TEXT_DIM, 12.5f);
        });
        return;
    }
    const std::size_t shown = std::min(app.stale_files.size(), stale_cards_shown);
    for (std::size_t i = 0; i < shown; ++i) {
        ImGui::PushID(static_cast<int>(i));
        stale_card(app.stale_files[i], actions);
        ImGui::PopID();
        space_y(6);
    }
}

} // namespace

void draw_storage(App& app, ActionList& actions) {
    // This runs first so a size scan that starts this frame already shows the measuring card
    // below.
    start_cache_sizes_if_unknown(app);
    draw_drive_picker(app.drives, drive_card_width(available_width(), app.drives.size()), actions);
    space_y(4);
    // A scan in progress takes priority over earlier results; the empty prompt appears only when
    // neither exists.
    if (app.drive_scan) {
        drive_scan_progress(*app.drive_scan, app.scan_root, actions);
    } else if (app.scan_result) {
        draw_scan_results(*app.scan_result, app.drives, app.recycle_confirm, actions);
    } else {
        storage_empty_state();
    }
    space_y(14);
    // Each section draws buttons with the same labels, such as "show", so these ID scopes keep
    // their ImGui IDs apart.
    ImGui::PushID("cleanup");
    safe_cleanup(app, actions);
    ImGui::PopID();
    ImGui::PushID("duplicates");
    duplicates_section(app, actions);
    ImGui::PopID();
    ImGui::PushID("stale");
    stale_section(app, actions);
    ImGui::PopID();
}

} // namespace varnowlet::gui
