/*
 * Checks the Task Scheduler definition that logon_task_xml builds, the escaping it applies to
 * outside text, the UTF-16 file bytes that task_file_bytes makes from it, and which account names
 * is_acceptable_account lets through. The XML is built as a UTF-8 std::string that declares
 * UTF-16, and task_file_bytes turns it into the bytes written to disk.
 */
#include "tweaks/logon_task.h"

#include <gtest/gtest.h>

namespace varnowlet {
namespace {

TEST(LogonTaskTest, DefinitionLayout) {
    // The account string goes into both the logon trigger's UserId and the principal's UserId, and
    // the program path becomes the Exec Command with the fixed argument --auto.
    const std::string xml = logon_task_xml("C:\\Program Files\\Varnowlet\\Varnowlet.exe",
                                           TaskAccount{"S-1-5-21-1-2-3-1001"});
    // The comparison is on the whole string, so any change to indentation, element order or a
    // setting breaks this test on purpose.
    EXPECT_EQ(xml, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                   "<Task version=\"1.2\" "
                   "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
                   "  <RegistrationInfo>\n"
                   "    <Description>Starts Varnowlet at sign-in with the rights the autopilot "
                   "needs.</Description>\n"
                   "  </RegistrationInfo>\n"
                   "  <Triggers>\n"
                   "    <LogonTrigger>\n"
                   "      <Enabled>true</Enabled>\n"
                   "      <UserId>S-1-5-21-1-2-3-1001</UserId>\n"
                   "    </LogonTrigger>\n"
                   "  </Triggers>\n"
                   "  <Principals>\n"
                   "    <Principal id=\"Author\">\n"
                   "      <UserId>S-1-5-21-1-2-3-1001</UserId>\n"
                   "      <LogonType>InteractiveToken</LogonType>\n"
                   "      <RunLevel>HighestAvailable</RunLevel>\n"
                   "    </Principal>\n"
                   "  </Principals>\n"
                   "  <Settings>\n"
                   "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
                   "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
                   "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
                   "    <AllowHardTerminate>true</AllowHardTerminate>\n"
                   "    <StartWhenAvailable>false</StartWhenAvailable>\n"
                   "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
                   "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
                   "    <Enabled>true</Enabled>\n"
                   "    <Hidden>false</Hidden>\n"
                   "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n"
                   "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
                   "    <Priority>7</Priority>\n"
                   "  </Settings>\n"
                   "  <Actions Context=\"Author\">\n"
                   "    <Exec>\n"
                   "      <Command>C:\\Program Files\\Varnowlet\\Varnowlet.exe</Command>\n"
                   "      <Arguments>--auto</Arguments>\n"
                   "    </Exec>\n"
                   "  </Actions>\n"
                   "</Task>\n");
}

TEST(LogonTaskTest, OutsideTextsAreEscaped) {
    // Only &, <, > and the double quote are replaced; the apostrophe passes through unchanged, as
    // O'Neil below shows.
    EXPECT_EQ(xml_escape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
    const std::string xml =
        logon_task_xml("C:\\Games & Co\\O'Neil\\<x>.exe", TaskAccount{"CORP\\Tom & \"Jerry\""});
    EXPECT_NE(xml.find("      <UserId>CORP\\Tom &amp; &quot;Jerry&quot;</UserId>\n"),
              std::string::npos);
    EXPECT_NE(xml.find("<Command>C:\\Games &amp; Co\\O'Neil\\&lt;x&gt;.exe</Command>"),
              std::string::npos);
}

TEST(LogonTaskTest, WithoutAnAccountTheUsersGroupIsNamed) {
    // An empty TaskAccount produces no UserId element at all.
    const std::string xml = logon_task_xml("C:\\V.exe", TaskAccount{});
    EXPECT_EQ(xml.find("<UserId>"), std::string::npos);
    EXPECT_NE(xml.find("    <LogonTrigger>\n      <Enabled>true</Enabled>\n    </LogonTrigger>"),
              std::string::npos);
    // The principal names a GroupId instead of a user, and RunLevel follows it directly, so no
    // LogonType line is written in this case.
    EXPECT_NE(xml.find("      <GroupId>S-1-5-32-545</GroupId>\n      <RunLevel>"),
              std::string::npos);
}

TEST(LogonTaskTest, FileBytesAreUtf16WithByteOrderMark) {
    const std::string bytes = task_file_bytes("<a>\xC3\xA9\xF0\x9F\x8E\xAE</a>\n");
    // The length 24 is passed explicitly because the literal has embedded zero bytes, and the
    // plain constructor would stop at the first of them. The first two bytes are the byte order
    // mark, and each ASCII character becomes itself followed by a zero byte.
    const std::string expected("\xFF\xFE<\0a\0>\0\xE9\0\x3C\xD8\xAE\xDF<\0/\0a\0>\0\n\0", 24);
    EXPECT_EQ(bytes, expected);
    const std::string file = task_file_bytes(logon_task_xml("C:\\V.exe", TaskAccount{"x"}));
    // A full definition must also start with the byte order mark and the first character.
    EXPECT_EQ(file.substr(0, 4), std::string("\xFF\xFE<\0", 4));
    // It must end with the newline as one two-byte unit.
    EXPECT_EQ(file.substr(file.size() - 2), std::string("\n\0", 2));
}

TEST(LogonTaskTest, AccountsAcceptedOnTheCommandLine) {
    struct Case {
        std::string_view account;
        bool accepted;
    };
    // Spaces and non-ASCII letters are accepted. A double quote, a domain with nothing after its
    // backslash, a line break and the empty string are all refused.
    const Case cases[] = {{"S-1-5-21-100-200-300-1001", true},
                          {"CORP\\tom", true},
                          {"Zoë Müller", true},
                          {"tom\" /TN evil", false},
                          {"CORP\\", false},
                          {"line\nbreak", false},
                          {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(is_acceptable_account(c.account), c.accepted) << c.account;
    }
}

} // namespace
} // namespace varnowlet
