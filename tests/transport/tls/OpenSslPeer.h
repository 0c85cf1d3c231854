#pragma once
// A real foreign TLS peer for tests: the `openssl` command line tool (s_server or s_client) started on
// loopback with files the test wrote, its output kept in a file, stopped when the object goes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velkora::testing {

class OpenSslPeer {
public:
    // `output` names a file that does not exist yet.
    OpenSslPeer(std::vector<std::string> args, std::filesystem::path output) : output_(std::move(output)) {
        std::ofstream(output_).flush();  // exists, empty, before the child starts writing
        args.insert(args.begin(), "openssl");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Standard input stays open until the peer is stopped: s_server ends a session at its end.
        int input[2];
        if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int spawned = posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) throw std::runtime_error("could not start openssl");
        close(input[0]);
        input_ = input[1];
    }
    ~OpenSslPeer() {
        close(input_);
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::string output() const {
        std::ifstream in(output_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits until the output contains `text`; false after `limit`.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits for the process to end; its exit status, or -1 when it was still running after `limit`.
    int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
    int input_ = -1;
    bool exited_ = false;
};

}  // namespace velkora::testing
