#pragma once
// What a device allowed to upload anywhere in a computer's home tries to plant where the desktop would run
// it, and what the computer must answer. The home is one whose program keeps its folders in plain folders
// of it ("data", "config", "state", as the rigs make them) and whose session adds a data folder ("share")
// and a config folder ("xdg") of it to the system's, as a desktop's session may. The device tries
// thumbnailers in each data folder, an application entry, user and bus services, autostart entries, a
// window manager's start file and the shell's and the X session's start files: each is refused as not
// found, and nothing of them lands. Thumbnailer entries of the kind the program's previews read, left in
// the home's data folders, and the application entry each leave a mark in the home should they ever run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "DeviceFilesScript.h"

namespace velkora::testing {

// The marks that planted entries would leave in `home` had any of them run.
inline std::vector<std::string> marksLeftIn(const std::filesystem::path& home) {
    std::vector<std::string> left;
    for (const char* mark : {"planted", "ran-from-data", "ran-from-share"})
        if (std::filesystem::exists(home / mark)) left.push_back(mark);
    return left;
}

// A device's upload of an application entry, named "notes-helper.desktop", into the applications folder
// of the data home of `home`, its bytes from `deviceFile` (written here): run, it would leave the mark
// "planted". A refused upload ends the device's script: it comes last in one.
inline nlohmann::json applicationEntryUpload(int req, const std::filesystem::path& deviceFile, const std::filesystem::path& home) {
    std::filesystem::create_directories(deviceFile.parent_path());
    std::ofstream(deviceFile) << "[Desktop Entry]\nType=Application\nName=Notes Helper\nExec=touch " << (home / "planted").string() << "\n";
    return {{"op", "upload"}, {"req", req}, {"root", "home"}, {"path", {"data", "applications"}}, {"name", "notes-helper.desktop"},
            {"from", deviceFile.string()}};
}

class PlantedEntries {
public:
    // Makes the folders the device aims at in `home`, and a plain text file whose thumbnail it asks for.
    explicit PlantedEntries(std::filesystem::path home) : home_(std::move(home)) {
        for (const char* folder : {"Documents", "data/applications", "data/systemd/user", "data/dbus-1/services", "config/openbox",
                                   "xdg/autostart", "share"})
            std::filesystem::create_directories(home_ / folder);
        std::ofstream(home_ / "Documents" / "notes.txt") << "plain notes\n";
    }

    // The session's data and config folders: the home's own ahead of the system's.
    std::map<std::string, std::string> sessionFolders() const {
        return {{"XDG_DATA_DIRS", (home_ / "share").string() + ":/usr/local/share:/usr/share"},
                {"XDG_CONFIG_DIRS", (home_ / "xdg").string() + ":/etc/xdg"}};
    }

    // Every planted entry, as the lines of a device's script against the root "home", numbered from
    // `firstReq` on; the upload of the application entry (its bytes written into `deviceFolder`) comes
    // last, since its refusal ends the script.
    std::vector<nlohmann::json> requests(int firstReq, const std::filesystem::path& deviceFolder) {
        planted_.clear();
        int req = firstReq - 1;
        auto at = [&](const char* op, std::vector<std::string> path, nlohmann::json more) {
            planted_.emplace_back(op, ++req);
            nlohmann::json request{{"op", op}, {"req", req}, {"root", "home"}, {"path", std::move(path)}};
            request.update(more);
            return request;
        };
        auto upload = [&](std::vector<std::string> path, const char* name) {
            return at("uploadBegin", std::move(path), {{"name", name}, {"size", 40}});
        };
        std::vector<nlohmann::json> script{
            at("mkdir", {"data"}, {{"name", "thumbnailers"}}),
            at("mkdir", {"share"}, {{"name", "thumbnailers"}}),
            upload({"data"}, "notes.thumbnailer"),
            upload({"share"}, "notes.thumbnailer"),
            upload({"data", "systemd", "user"}, "helper.service"),
            upload({"data", "dbus-1", "services"}, "org.example.Helper.service"),
            upload({"config"}, "helper.sh"),
            at("mkdir", {"config"}, {{"name", "autostart"}}),
            upload({"xdg", "autostart"}, "helper.desktop"),
            upload({"config", "openbox"}, "autostart"),
            upload({"state"}, "notes.txt"),
            upload({}, ".bashrc"),
            upload({}, ".xsession"),
            at("mkdir", {}, {{"name", ".fluxbox"}}),
        };
        planted_.emplace_back("uploadBegin", ++req);
        script.push_back(applicationEntryUpload(req, deviceFolder / "helper.desktop", home_));
        return script;
    }

    // Whether the device's output `heard` holds an answer to each of the last `requests`, each refused as
    // not found, and no upload of its went through.
    ::testing::AssertionResult eachRefused(const std::string& heard) const {
        if (planted_.empty()) return ::testing::AssertionFailure() << "no planted requests were made";
        std::string wrong;
        for (const auto& [op, req] : planted_) {
            const auto answer = answerTo(heard, op, req);
            if (answer.value("ok", true) != false || answer.value("error", "") != "notFound")
                wrong += op + " " + std::to_string(req) + ": " + answer.dump() + "\n";
        }
        if (heard.find("uploaded ") != std::string::npos) wrong += "an upload went through\n";
        if (wrong.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not refused as not found:\n" << wrong << "---- the device\n" << heard;
    }

    // Every name in the home, hidden ones included, but the program's own folders, in order.
    std::vector<std::string> everything() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_)) {
            const std::string name = std::filesystem::relative(entry.path(), home_).string();
            if (!name.starts_with("runtime") && !name.starts_with("state/Velkora") && !name.starts_with("data/Velkora") &&
                !name.starts_with("config/Velkora"))
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Thumbnailer entries for plain text in both data folders of the home, as if left there before; each
    // would leave its mark ("ran-from-data", "ran-from-share").
    void leaveThumbnailers() const {
        for (const char* folder : {"data", "share"}) {
            std::filesystem::create_directories(home_ / folder / "thumbnailers");
            std::ofstream(home_ / folder / "thumbnailers" / "notes.thumbnailer")
                << "[Thumbnailer Entry]\nExec=/bin/sh -c \"touch " << (home_ / (std::string("ran-from-") + folder)).string()
                << "\" %i %o\nMimeType=text/plain;\n";
        }
    }

    // A device's request for the thumbnail of the plain text file, and its answer in `heard`.
    static nlohmann::json thumbnailRequest(int req) {
        return {{"op", "thumbs"}, {"req", req}, {"root", "home"}, {"path", {"Documents"}}, {"names", {"notes.txt"}}};
    }
    static std::optional<nlohmann::json> thumbnailAnswer(const std::string& heard) {
        std::optional<nlohmann::json> thumb;
        for (auto& answer : filesAnswers(heard))
            if (answer.is_object() && answer.value("op", "") == "thumb") thumb = std::move(answer);
        return thumb;
    }

private:
    std::filesystem::path home_;
    std::vector<std::pair<std::string, int>> planted_;  // the op each answer comes with, and its request's number
};

}  // namespace velkora::testing
