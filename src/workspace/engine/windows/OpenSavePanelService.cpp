#include "workspace/engine/windows/OpenSavePanelService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "foundation/text/Utf8Text.h"
#include "workspace/engine/input/WorkspaceInputCover.h"

namespace velkora {

namespace {

constexpr size_t kMostVerdicts = 64;

struct Verdicts {
    std::mutex lock;
    std::map<ProcessInstance, bool> byRun;
};
Verdicts& verdicts() {
    static Verdicts made;
    return made;
}

std::string executablePath(int32_t pid) {
    char buffer[4096] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return repairedUtf8(std::string_view(buffer, size_t(length)));
}

// Owned by root and writable by nobody else.
bool rootOwned(const std::string& path) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return false;
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<ProcessInstance> processInstance(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold anything; the fields after its last ")" are plain.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // State is field 3 and the start time field 22: the 20th after the name.
    for (int i = 0; i < 20 && fields >> field; ++i) {}
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return std::nullopt;
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (perSecond <= 0) return std::nullopt;
    return ProcessInstance{pid, ticks / uint64_t(perSecond), (ticks % uint64_t(perSecond)) * 1000000 / uint64_t(perSecond)};
}

void storeOpenSavePanelVerdict(const ProcessInstance& instance, bool verdict) {
    auto& kept = verdicts();
    std::lock_guard guard(kept.lock);
    if (kept.byRun.size() > kMostVerdicts && !kept.byRun.contains(instance)) kept.byRun.clear();
    kept.byRun[instance] = verdict;
}

size_t openSavePanelVerdictCount() {
    auto& kept = verdicts();
    std::lock_guard guard(kept.lock);
    return kept.byRun.size();
}

bool isVerifiedOpenSavePanelService(int32_t pid, const std::function<void(std::string_view)>& log) {
    const auto before = processInstance(pid);
    if (!before) return false;
    {
        auto& kept = verdicts();
        std::lock_guard guard(kept.lock);
        if (const auto known = kept.byRun.find(*before); known != kept.byRun.end()) return known->second;
    }
    const std::string path = executablePath(pid);
    const bool verdict = WorkspaceInputCover::isOpenSavePanelService(path) && rootOwned(path);
    // A process that ended or was replaced meanwhile proves nothing.
    if (processInstance(pid) != before) return false;
    storeOpenSavePanelVerdict(*before, verdict);
    if (verdict && log) log("workspace: pid " + std::to_string(pid) + " verified as the system Open/Save panel service");
    return verdict;
}

bool isMinimizedWindowMatching(const ListedWindow& window, const std::string& title) {
    if (!window.minimised) return false;
    return title.empty() || window.title == title;
}

}  // namespace velkora
