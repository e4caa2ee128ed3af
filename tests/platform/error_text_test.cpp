// System error texts as the user reads them.
#include <gtest/gtest.h>

#include "platform/api.h"

namespace varnowlet {
namespace {

// Every numbered insert is filled with the subject: "%1" and "%1!s!" are replaced, and "%12" is
// taken whole, so "%12 more" becomes "a.dll more". An empty subject reads "the file", capitalised
// at the start of a sentence. A "%" with no digit after it stays as written.
TEST(ErrorText, InsertsAreFilledNeverShownRaw) {
    struct Case {
        const char* text;
        const char* subject;
        const char* shown;
    };
    const Case cases[] = {
        {"Bad EXE format for %1.", "game.exe", "Bad EXE format for game.exe."},
        {"%1 is not a valid Win32 application.", "game.exe",
         "game.exe is not a valid Win32 application."},
        {"%1 is not a valid Win32 application.", "", "The file is not a valid Win32 application."},
        {"Bad EXE format for %1.", "", "Bad EXE format for the file."},
        {"The %1!s! file and %12 more", "a.dll", "The a.dll file and a.dll more"},
        {"100% done, no insert here.", "x", "100% done, no insert here."},
        {"ends with a lone %", "x", "ends with a lone %"},
        {"Access is denied.", "x", "Access is denied."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fill_message_inserts(c.text, c.subject), c.shown) << c.text;
}

TEST(ErrorText, AnErrorAboutAFileKeepsItsCode) {
    // A file_not_found error with a subject keeps its code, and its text has no "%" left unfilled.
    const OsError error = os_error(os_code::file_not_found, "game.exe");
    EXPECT_EQ(error.code, os_code::file_not_found);
    EXPECT_EQ(error.text.find('%'), std::string::npos);
}

} // namespace
} // namespace varnowlet
