// The end of a Windows folder listing: only "no more files" makes it complete.
#include <gtest/gtest.h>

#include <vector>

#include "storage/listing_win32.h"

namespace varnowlet {
namespace {

// Steps through `names`, then fails with `final_error`.
struct FakeListing {
    std::vector<const wchar_t*> names;
    DWORD final_error;
    // next starts at 1 because read_all puts names[0] into the find data as the first entry before
    // the listing is stepped.
    std::size_t next = 1;

    // Each call hands out the next name; when names run out it sets the last error to final_error
    // and returns false, as a find-next call that stops would.
    bool operator()(WIN32_FIND_DATAW& data) {
        if (next >= names.size()) {
            SetLastError(final_error);
            return false;
        }
        wcscpy(data.cFileName, names[next++]);
        return true;
    }
};

// Collects every name that read_listing reports, or returns the error code it fails with.
std::expected<std::vector<std::wstring>, std::uint32_t> read_all(FakeListing listing) {
    WIN32_FIND_DATAW data{};
    wcscpy(data.cFileName, listing.names.front());
    std::vector<std::wstring> seen;
    const auto read = platform::detail::read_listing(
        data, listing, [&](const WIN32_FIND_DATAW& found) { seen.emplace_back(found.cFileName); });
    if (!read) {
        return std::unexpected(read.error());
    }
    return seen;
}

TEST(FolderListing, NoMoreFilesEndsAComplete) {
    const auto seen = read_all({{L"a", L"b", L"c"}, ERROR_NO_MORE_FILES});
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, (std::vector<std::wstring>{L"a", L"b", L"c"}));
}

TEST(FolderListing, AnyOtherFailureCutsItShortAndIsAnError) {
    // Each of these errors must come back unchanged instead of counting as a complete listing.
    for (const DWORD error : {DWORD(ERROR_NETNAME_DELETED), DWORD(ERROR_ACCESS_DENIED),
                              DWORD(ERROR_FILE_CORRUPT), DWORD(ERROR_NOT_ENOUGH_MEMORY)}) {
        const auto seen = read_all({{L"a", L"b"}, error});
        ASSERT_FALSE(seen) << error;
        EXPECT_EQ(seen.error(), error);
    }
}

} // namespace
} // namespace varnowlet
