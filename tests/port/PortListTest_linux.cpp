// The system's list of ports on Linux, read where it can be read and where
// it cannot.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "brennix/port/PortList.h"

namespace brennix {
namespace {

constexpr int kNoNamespace = 77;

TEST(PortListLinux, AListThatCannotBeReadSaysSoRatherThanThatThereAreNoPorts) {
    EXPECT_NE(ReadSystemPorts().read, ListRead::kNone) << "this machine's list reads";
    if (::geteuid() != 0) GTEST_SKIP() << "hiding the system's list needs root";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A mount namespace of its own, where a user can read neither the
        // kernel's terminals nor the device folder.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/sys", "tmpfs", 0, "mode=0700") != 0 ||
            ::mount("none", "/dev", "tmpfs", 0, "mode=0700") != 0)
            ::_exit(kNoNamespace);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(kNoNamespace);
        ::unsetenv("BRENNIX_EXTRA_PORTS");
        const PortListing listing = ReadSystemPorts();
        ::_exit(listing.read == ListRead::kNone && listing.ports.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the list passed for one that was read";
}

TEST(PortListLinux, PortsComeInNaturalOrderForEveryoneWhoListsThem) {
    const char* had = std::getenv("BRENNIX_EXTRA_PORTS");
    const std::string before = had ? had : "";
    // Given in neither order; as text "unit10" would come before "Unit2".
    ::setenv("BRENNIX_EXTRA_PORTS", "/nowhere/unit10:/nowhere/Unit2:/nowhere/unit1", 1);
    const std::vector<std::string> names = SystemPortNames();
    if (had) {
        ::setenv("BRENNIX_EXTRA_PORTS", before.c_str(), 1);
    } else {
        ::unsetenv("BRENNIX_EXTRA_PORTS");
    }
    std::vector<std::string> ours;
    for (const std::string& n : names) {
        if (n.rfind("/nowhere/", 0) == 0) ours.push_back(n);
    }
    EXPECT_EQ(ours,
              (std::vector<std::string>{"/nowhere/unit1", "/nowhere/Unit2", "/nowhere/unit10"}));
}

}  // namespace
}  // namespace brennix
