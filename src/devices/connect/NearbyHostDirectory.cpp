#include "devices/connect/NearbyHostDirectory.h"

#include <QCollator>
#include <QString>

#include <algorithm>
#include <cctype>
#include <set>

#include "foundation/text/TextTrim.h"
#include "foundation/text/UUIDText.h"

namespace velkora {
namespace {

std::string lowered(std::string text) {
    const QString lower = QString::fromStdString(text).toLower();
    return lower.toStdString();
}

}  // namespace

std::string NearbyHostSession::id() const { return installID ? *installID : "service:" + serviceName; }

std::vector<NearbyHostGroup> NearbyHostDirectory::groups(const std::vector<Entry>& entries) {
    std::set<std::string> seen;
    std::map<std::string, NearbyHostGroup> byKey;
    std::vector<std::string> keys;
    for (const Entry& entry : entries) {
        NearbyHostSession session;
        session.serviceName = entry.serviceName;
        if (auto id = entry.txt.find("id"); id != entry.txt.end() && isUUIDText(id->second)) session.installID = id->second;
        if (!seen.insert(session.id()).second) continue;
        const auto record = session.installID ? SenderSessionAdvertisement::parse(entry.txt) : std::nullopt;
        std::string key, title;
        if (record) {
            session.sessionLabel = record->sessionLabel;
            session.rowTitle = record->sessionLabel;
            session.availability = record->availability;
            key = "hg:" + record->hostGroup + "|" + lowered(record->hostName);
            title = record->hostName;
        } else {
            session.rowTitle = entry.serviceName;
            key = session.installID ? *session.installID : "service:" + entry.serviceName;
            title = entry.serviceName;
        }
        const auto blocked = entry.txt.find("lnd");
        session.localNetworkBlocked = blocked != entry.txt.end() && trimmedView(blocked->second, TrimSet::spacesAndTab) == "1";
        auto [at, created] = byKey.try_emplace(key, NearbyHostGroup{key, title, {}});
        if (created) keys.push_back(key);
        at->second.sessions.push_back(std::move(session));
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto compare = [&collator](const std::string& a, const std::string& b) {
        return collator.compare(QString::fromStdString(a), QString::fromStdString(b));
    };
    std::vector<NearbyHostGroup> groups;
    for (const std::string& key : keys) {
        NearbyHostGroup group = std::move(byKey.at(key));
        auto& sessions = group.sessions;
        std::sort(sessions.begin(), sessions.end(), [&](const NearbyHostSession& a, const NearbyHostSession& b) {
            const int order = compare(a.rowTitle, b.rowTitle);
            return order != 0 ? order < 0 : a.id() < b.id();
        });
        std::map<std::string, int> counts;
        for (auto& session : sessions) {
            const int n = ++counts[lowered(session.rowTitle)];
            if (n > 1) session.rowTitle += " (" + std::to_string(n) + ")";
        }
        if (sessions.size() == 1 && sessions.front().sessionLabel) {
            group.title = SenderSessionAdvertisement::serviceName(group.title, *sessions.front().sessionLabel);
            sessions.front().rowTitle = group.title;
        }
        groups.push_back(std::move(group));
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const NearbyHostGroup& a, const NearbyHostGroup& b) { return compare(a.title, b.title) < 0; });
    return groups;
}

NearbyHostDirectory::Listing NearbyHostDirectory::listing(const std::string& serviceName,
                                                          const std::map<std::string, std::string>& txt) {
    const auto found = groups({Entry{serviceName, txt}});
    if (found.empty() || found.front().sessions.empty()) return {serviceName, false};
    return {found.front().title, found.front().sessions.front().availability == LoginSessionAvailability::switchedOut};
}

}  // namespace velkora
