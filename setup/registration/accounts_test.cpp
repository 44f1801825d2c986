/*
 * Runs the account checks and the service registration against machine images built for the tests,
 * then compares return codes and the registry contents left behind. The user name and the
 * administrator flag are set in the options before a machine boots. Failing system calls are
 * produced through a fault plan, which stays in force until it is replaced or emptied.
 */
#include "setup/registration/accounts.h"

#include <gtest/gtest.h>

#include "test_machine.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

namespace qx7::setup {
namespace {

struct NameCase {
  const char* name;
  int expected;
};

// Pairs sit on either side of a rule: eight characters pass and nine fail, "USERS" is reserved but
// "USERS1" is not. "A_B" fails because the underscore is not an allowed character.
const NameCase kNames[] = {
    {"ADMIN1", 0},    {"admin1", 0},  {"1ADMIN", -1},  {"SQLUSER", -1}, {"SYSOPR", -1}, {"zorro", -1},
    {"USERS", -1},    {"USERS1", 0},  {"J#SMITH", 0},  {"$OPS", 0},     {"A_B", -1},    {"ABCDEFGHI", -1},
    {"ABCDEFGH", 0},  {"A B", -1},    {"PUBLIC", -1},  {"guests", -1},
};

class UserNames : public qx7::testing::ImageMachineTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(UserNames, KeepTheProductsNamingRules) {
  options_.userName = GetParam().name;
  BootMachine();
  EXPECT_EQ(CheckUserName(), GetParam().expected) << GetParam().name;
}

// Numbered by index, since test names may hold only letters, digits and underscores, and rows such
// as "J#SMITH" or "A B" would break that.
std::string NameOf(const ::testing::TestParamInfo<NameCase>& p) { return "Name" + std::to_string(p.index); }
INSTANTIATE_TEST_SUITE_P(Accounts, UserNames, ::testing::ValuesIn(kNames), NameOf);

class AccountTest : public qx7::testing::ImageMachineTest {};

// The name has 23 characters and the buffer takes 19, so the system's error comes back and not the
// -1 of a broken naming rule.
TEST_F(AccountTest, TooLongANameCannotBeReadIntoTheBuffer) {
  options_.userName = "AVERYLONGUSERNAME123456";
  BootMachine();
  EXPECT_EQ(CheckUserName(), static_cast<int>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(AccountTest, AdministratorsGroupDecides) {
  BootMachine();
  EXPECT_EQ(CheckAdministrator(), 0);
  machine::Machine::Shutdown();
  booted_ = false;
  qx7::testing::TempDir other;
  // A copy of the first machine's options with only the administrator flag changed, so the
  // different answer comes from the group membership alone.
  machine::CreateOptions user = options_;
  user.administrator = false;
  machine::CreateImage(other.path(), user);
  machine::Machine::Boot(other.path());
  EXPECT_EQ(CheckAdministrator(), 2000);
  machine::Machine::Shutdown();
}

// A call of the check that fails is no verdict on the membership: the check says it could
// not tell, and the caller hears of the failed call while it is still the last one.
TEST_F(AccountTest, AFailedCallOfTheCheckIsReportedNotTakenForAnAnswer) {
  // GetTokenInformation is failed on its second call because the first is the size query, which
  // fails in a normal run too. EqualSid fails on the first group, which must end the check with
  // 110 and not move on to the next group.
  struct { const char* function; uint32_t nth; int result; } rows[] = {
      {"OpenProcessToken", 1, 105}, {"GetTokenInformation", 2, 105},
      {"AllocateAndInitializeSid", 1, 110}, {"EqualSid", 1, 110},
  };
  BootMachine();
  for (const auto& r : rows) {
    machine::SetFaultPlan({{r.function, r.nth, false, 5, ""}});
    std::string failed;
    // The callback reads the record while the check is still running, before it releases its
    // handles; afterwards a later call might have taken its place.
    EXPECT_EQ(CheckAdministrator([&] { failed = machine::LastFailedCall().call; }), r.result) << r.function;
    EXPECT_EQ(failed.rfind(std::string(r.function) + "(", 0), 0u) << r.function << ": " << failed;
  }
  machine::SetFaultPlan({});
  std::string failed;
  // Without faults the size query still fails as intended, and that must not reach the callback.
  EXPECT_EQ(CheckAdministrator([&] { failed = "called"; }), 0);
  EXPECT_EQ(failed, "");
}

TEST_F(AccountTest, SecurityServiceAndItsEventSourceAreRegisteredOnce) {
  BootMachine();
  std::string error;
  // The directory ends in a backslash, yet the paths read back below have just one before "bin".
  ASSERT_EQ(RegisterSecurityService("QX7 Security Server", "C:\\ZEDEDI\\", error), 0) << error;
  const char* service = "SYSTEM\\CurrentControlSet\\Services\\QX7NTSECSERVER";
  EXPECT_EQ(machine::reg::GetString(HKEY_LOCAL_MACHINE, service, "ImagePath").value_or(""),
            "C:\\ZEDEDI\\bin\\qx7sec.exe");
  // 3 is a start on demand, and the type 0x10 below is a service running in its own process.
  EXPECT_EQ(machine::reg::GetDword(HKEY_LOCAL_MACHINE, service, "Start").value_or(0), 3u);
  EXPECT_EQ(machine::reg::GetDword(HKEY_LOCAL_MACHINE, service, "Type").value_or(0), 0x10u);
  const char* source = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\QX7NTSECSERVER";
  EXPECT_EQ(machine::reg::GetString(HKEY_LOCAL_MACHINE, source, "EventMessageFile").value_or(""),
            "C:\\ZEDEDI\\bin\\qx7wint.dll");
  EXPECT_EQ(machine::reg::GetDword(HKEY_LOCAL_MACHINE, source, "TypesSupported").value_or(0), 7u);

  // A second registration finds the service and leaves the event source as it was.
  machine::reg::SetDword(HKEY_LOCAL_MACHINE, source, "TypesSupported", 1);
  EXPECT_EQ(RegisterSecurityService("QX7 Security Server", "C:\\OTHER", error), 2);
  EXPECT_EQ(error.rfind("CreateService : ", 0), 0u) << error;
  EXPECT_EQ(error.back(), '\n');
  // Still the 1 set above: a registration that had gone on to the event source would have written
  // 7 again.
  EXPECT_EQ(machine::reg::GetDword(HKEY_LOCAL_MACHINE, source, "TypesSupported").value_or(0), 1u);
}

TEST_F(AccountTest, AProgramPathWithABlankIsQuoted) {
  BootMachine();
  std::string error;
  ASSERT_EQ(RegisterSecurityService("QX7 Security Server", "C:\\Program Files\\QX7", error), 0) << error;
  // The quotes are part of the stored ImagePath, unlike in the test above, where the path has no
  // blank.
  EXPECT_EQ(machine::reg::GetString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QX7NTSECSERVER",
                                    "ImagePath")
                .value_or(""),
            "\"C:\\Program Files\\QX7\\bin\\qx7sec.exe\"");
}

}  // namespace
}  // namespace qx7::setup
