// The Tailscale tool run for its status: stand-in tools (shell scripts) in a folder of the test's own. The
// tests run as root, so a folder made beside the test program (root's, writable by root alone, like every
// folder above it) holds tools that may be run; /tmp, which anyone may write, never does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "discovery/TailscaleCLI.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = TailscaleCLI::Outcome::Kind;

constexpr const char* kRunning = R"({"BackendState":"Running","Self":{"HostName":"desk","DNSName":"desk.example.ts.net.","TailscaleIPs":["100.64.0.1"],"OS":"linux","Online":true},"Peer":{"a":{"HostName":"tab","TailscaleIPs":["100.64.0.2"],"OS":"android","Online":true}}})";

fs::path makeFolder(const fs::path& under) {
    std::string pattern = (under / "tailscale-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TailscaleTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the tool's ownership rule is tested as root";
        // Beside the test program when every folder above it is root's alone, else in /var/lib (a clone of
        // the project under /tmp is under a folder anyone may write to).
        for (const fs::path& under : {fs::canonical("/proc/self/exe").parent_path(), fs::path("/var/lib")}) {
            trusted = makeFolder(under);
            if (trusted.empty()) continue;
            const fs::path probe = trusted / "probe";
            std::ofstream(probe) << "#!/bin/sh\n";
            chmod(probe.c_str(), 0755);
            const bool usable = TailscaleCLI::isTrusted(probe);
            fs::remove(probe);
            if (usable) break;
            fs::remove_all(trusted);
            trusted.clear();
        }
        open = makeFolder(fs::temp_directory_path());
        ASSERT_FALSE(trusted.empty());
        ASSERT_FALSE(open.empty());
        ASSERT_TRUE(TailscaleCLI::isTrusted(fs::canonical(trusted) / "none") == false);
    }
    void TearDown() override {
        fs::remove_all(trusted);
        fs::remove_all(open);
    }
    // A tool that notes that it ran, what it was given and what it has, then runs `body`.
    fs::path tool(const fs::path& folder, const std::string& name, const std::string& body, mode_t mode = 0755) {
        const fs::path path = folder / name;
        const fs::path note = folder / (name + ".ran");
        std::ofstream(path) << "#!/bin/sh\n"
                            << "echo \"$$ $*\" > " << note << "\n"
                            << "/bin/cat /proc/$$/environ | /usr/bin/wc -c >> " << note << "\n"
                            << "/bin/readlink /proc/$$/fd/0 /proc/$$/fd/2 >> " << note << "\n"
                            << body << "\n";
        chmod(path.c_str(), mode);
        return path;
    }
    bool ran(const fs::path& tool) const { return fs::exists(tool.string() + ".ran"); }

    fs::path trusted, open;
};

TEST_F(TailscaleTool, ARunningTailnetGivesItsStatusFromAToolGivenNothingButItsArguments) {
    auto path = tool(trusted, "tailscale", std::string("echo '") + kRunning + "'");
    ASSERT_TRUE(TailscaleCLI::isTrusted(path)) << path;
    auto outcome = TailscaleCLI::status(3s, {open / "absent", path});
    ASSERT_EQ(outcome.kind, Kind::status);
    ASSERT_TRUE(outcome.status && outcome.status->selfNode);
    EXPECT_EQ(outcome.status->selfNode->dnsName, "desk.example.ts.net");
    ASSERT_EQ(outcome.status->peers.size(), 1u);
    EXPECT_EQ(outcome.status->peers[0].hostName, "tab");
    // Its arguments, an empty environment, standard input and error on the null device.
    std::istringstream note(contents(path.string() + ".ran"));
    std::string pid, arguments, environment, input, error;
    note >> pid;
    std::getline(note, arguments);
    note >> environment >> input >> error;
    EXPECT_EQ(arguments, " status --json");
    EXPECT_EQ(environment, "0");
    EXPECT_EQ(input, "/dev/null");
    EXPECT_EQ(error, "/dev/null");
}

TEST_F(TailscaleTool, WhatTheToolSaysDecidesTheOutcome) {
    struct Case {
        const char* what;
        std::string body;
        Kind expected;
    };
    const Case cases[] = {
        {"stopped", R"(echo '{"BackendState":"Stopped","Peer":{}}')", Kind::unavailable},
        {"no state", R"(echo '{"Peer":{}}')", Kind::unavailable},
        {"not JSON", "echo 'Tailscale is stopped.'", Kind::unavailable},
        {"an array", "echo '[]'", Kind::unavailable},
        {"running, then a failing exit", std::string("echo '") + kRunning + "'; exit 1", Kind::status},
        // A running status padded with spaces (still JSON): over the cap it is cut off, under it it counts.
        {"more than 4 MiB", std::string("echo '") + kRunning + "'; /usr/bin/head -c 4194304 /dev/zero | /usr/bin/tr '\\0' ' '",
         Kind::unavailable},
        {"just under 4 MiB", std::string("echo '") + kRunning + "'; /usr/bin/head -c 4000000 /dev/zero | /usr/bin/tr '\\0' ' '",
         Kind::status},
        {"a tool that cannot start", "", Kind::unavailable},
    };
    for (const auto& c : cases) {
        auto path = tool(trusted, "tailscale", c.body);
        if (std::string(c.what) == "a tool that cannot start") std::ofstream(path) << "#!/nonexistent/interpreter\n";
        EXPECT_EQ(TailscaleCLI::status(3s, {path}).kind, c.expected) << c.what;
    }
}

// The tool hangs: at the time limit it is killed, and the outcome is unavailable.
TEST_F(TailscaleTool, AToolThatHangsIsKilledAtTheTimeLimit) {
    auto path = tool(trusted, "tailscale", "exec /bin/sleep 5");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TailscaleCLI::status(3s, {path}).kind, Kind::unavailable);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 5s) << "the tool was waited for to its end";
    const pid_t pid = std::stoi(contents(path.string() + ".ran"));
    EXPECT_EQ(kill(pid, 0), -1) << "the tool is still running";
    EXPECT_EQ(errno, ESRCH);
}

// Only a tool nobody but root could have placed or changed is run; everything else is never started.
TEST_F(TailscaleTool, AToolOthersCouldChangeIsUntrustedAndNeverRun) {
    const std::string prints = std::string("echo '") + kRunning + "'";
    struct Case {
        const char* what;
        fs::path tool;
    };
    const fs::path groupFolder = trusted / "group";
    fs::create_directory(groupFolder);
    chmod(groupFolder.c_str(), 0775);
    const fs::path otherOwner = tool(trusted, "owned-by-another", prints);
    ASSERT_EQ(chown(otherOwner.c_str(), 65534, 0), 0);
    const Case cases[] = {
        {"writable by anyone", tool(trusted, "world", prints, 0777)},
        {"writable by its group", tool(trusted, "group-writable", prints, 0775)},
        {"in a folder its group may write", tool(groupFolder, "tailscale", prints)},
        {"in /tmp", tool(open, "tailscale", prints)},
        {"owned by another user", otherOwner},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TailscaleCLI::status(3s, {c.tool}).kind, Kind::untrusted) << c.what;
        EXPECT_FALSE(ran(c.tool)) << c.what;
    }
    // A link is judged, and run, by what it resolves to: one in /tmp to a trusted tool runs it, one beside
    // the trusted tool to a tool in /tmp does not.
    const fs::path good = tool(trusted, "tailscale", prints), bad = tool(open, "bad", prints);
    fs::create_symlink(good, open / "link");
    fs::create_symlink(bad, trusted / "link");
    EXPECT_EQ(TailscaleCLI::status(3s, {open / "link"}).kind, Kind::status);
    EXPECT_TRUE(ran(good));
    EXPECT_EQ(TailscaleCLI::status(3s, {trusted / "link"}).kind, Kind::untrusted);
    EXPECT_FALSE(ran(bad));
    // An untrusted candidate does not stop the search.
    fs::remove(good.string() + ".ran");
    EXPECT_EQ(TailscaleCLI::status(3s, {bad, good}).kind, Kind::status);
    EXPECT_TRUE(ran(good));
}

TEST_F(TailscaleTool, NoExecutableCandidateMeansNotInstalled) {
    const fs::path plain = tool(trusted, "not-executable", "", 0644);
    fs::create_directory(trusted / "folder");
    EXPECT_EQ(TailscaleCLI::status(3s, {trusted / "absent", plain, trusted / "folder"}).kind, Kind::notInstalled);
    EXPECT_EQ(TailscaleCLI::status(3s, {}).kind, Kind::notInstalled);
    EXPECT_EQ(TailscaleCLI::standardCandidates(),
              (std::vector<fs::path>{"/usr/bin/tailscale", "/usr/sbin/tailscale", "/usr/local/bin/tailscale"}));
}

}  // namespace
}  // namespace velkora
